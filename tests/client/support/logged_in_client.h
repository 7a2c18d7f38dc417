#pragma once
// The client as staff see it after login, against a real server in this
// process, for offscreen form tests:
// - a RunningServer on a free 127.0.0.1 port (its first-run administrator
//   ADMIN with the password kAdminPassword);
// - "clientLogin.cfg" in the test's working directory naming that port;
// - a TMainForm that ran its login loop as the employee loginAs() names
//   (ADMIN by default), so MainForm, currentEmployee, branchOids and the other
//   program-wide values are those of a real login, and MainForm->connection
//   is logged in;
// - seeding through the client's own requests (an administrator's session of
//   its own), so the server's rules apply (a new branch gives every product a
//   stock line).
//
// Use:
//   class MyFormTest : public test::LoggedInClient {
//     void seed() override { shop = addBranchByRequest("門市", "S"); }  // optional
//   };
//   TEST_F(MyFormTest, ...) { MyForm form(MainForm, &MainForm->connection); ... }
//
// Waits are bounded; every read of the client uses a short read limit.

#include <QCoreApplication>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/forms/main_form.h"
#include "client/session/client_session.h"
#include "records/employee.h"
#include "running_server.h"

namespace varnel::test {

// Runs the application's events until the condition holds; false after 30 s.
bool pumpUntil(const std::function<bool()>& condition, int timeoutSeconds = 30);
// Runs the application's events for a while (ms).
void pumpFor(int milliseconds);

// Where a screenshot goes: VARNEL_SHOTS when set, else the test's folder.
std::string shotPath(const std::string& name);

// Writes "clientLogin.cfg" in the working directory: 127.0.0.1, no domain,
// the port.
void writeLoginFileFor(int port);

// The four rights words of an employee.
struct Rights {
  int32_t permission = 0x1FFFF, insert = 0x1FFFF, update = 0x1FFFF, remove = 0x1FFFF;
};

// Seconds a client read waits in these tests.
inline constexpr int kClientReadLimitSeconds = 8;

class LoggedInClient : public RunningServer {
 protected:
  static constexpr const char* kAdminId = "ADMIN";
  static constexpr const char* kAdminPassword = "QUILT";

  void SetUp() override;
  void TearDown() override;

  // Runs before the main window logs in: add branches, products, employees.
  virtual void seed() {}
  // Who the main window logs in as (Big5 id and password).
  virtual std::pair<std::string, std::string> loginAs() { return {kAdminId, kAdminPassword}; }
  // False: SetUp makes no main window (the test drives its own login).
  virtual bool logInAtSetUp() { return true; }
  // A known time instead of the wall clock (0 keeps the wall clock): the
  // server stamps what it stores from this time on, one second later at each
  // stamp, and the client's "now" is an hour after it. So documents and
  // messages are ordered by the order they were stored, never by the second
  // a loaded machine happened to reach, and the lists' date ranges hold them.
  virtual time_t knownTime() { return 0; }

  // Seeding through requests, as an administrator on a session of its own.
  // Each returns the new object id (asserting it was accepted). Texts Big5.
  int32_t addBranchByRequest(const std::string& name, const std::string& prefix);
  int32_t addCategoryByRequest(const std::string& name);
  struct StockLine {
    int32_t branch, quantity, bound;
  };
  // The total is the sum of the lines.
  int32_t addProductByRequest(const std::string& id, const std::string& name, int32_t category,
                              const std::vector<StockLine>& lines, const std::string& barcode = "");
  int32_t addEmployeeByRequest(const std::string& id, const std::string& password, const std::string& name,
                               Rights rights = Rights{}, int32_t branch = 0);

  // A main window that ran its login loop unattended as id/password; null
  // (with a failure recorded) when the login did not succeed.
  std::unique_ptr<TMainForm> logIn(const std::string& id, const std::string& password);

  std::unique_ptr<TMainForm> mainForm;   // the one SetUp logged in
  std::unique_ptr<ClientSession> admin;  // the seeding session
  std::optional<int> endedWith;          // exit code a main window asked to end with
};

}  // namespace varnel::test
