#pragma once
// A real server for end-to-end tests: the start-up the program runs, in a
// fresh directory, listening on a free 127.0.0.1 port with short limits, and
// clients that talk to it with the client's own connection code.
//
// The test thread opened the database, so it can seed and inspect records
// directly between requests; seed() and inspect() commit at the end, so the
// lock is never held while a request runs.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channel/connection.h"
#include "channel/socket.h"
#include "engine286/tarvo_database.h"
#include "records/branch.h"
#include "records/documents.h"
#include "records/employee.h"
#include "records/product.h"
#include "server/operations/server_operations.h"
#include "server/operations/session_registry.h"
#include "server/server_startup.h"
#include "support/temp_dir.h"

namespace varnel::test {

// One client connection to the server.
class TestClient {
 public:
  explicit TestClient(int port);
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  WWWconnection c;  // write the payload with c.put*, then call()
  // Sends the request with the payload written so far; true when a reply
  // arrived (read it from c).
  bool call(int32_t code);
  // Sends a request and expects the server to end the session with no reply.
  bool endsWithoutReply(int32_t code);
  // Login: the first int32 of the reply (oid, -2 or -3); the reply stays in c.
  int32_t login(const std::string& id, const std::string& password, int32_t version = 3, int32_t serial = 0);
  socket_t& socket() { return *sock; }

 private:
  std::unique_ptr<socket_t> sock;  // owned; c borrows it
};

// Logs `id` in from 127.0.0.1 on a connection of its own, `tries` times, a
// little apart; each login must be answered with the employee within the
// bound, measured from the connect to the answer (printed).
void expectLoginsAnsweredWithin(int port, const std::string& id, const std::string& password, double boundSeconds,
                                int tries);

class RunningServer : public ::testing::Test {
 protected:
  static constexpr int32_t kAll = 0x1FFFF;

  void SetUp() override;
  void TearDown() override;

  tarvoDatabase& db() { return server->database(); }
  ServerOperations& ops() { return server->operations(); }
  std::unique_ptr<TestClient> connect() { return std::make_unique<TestClient>(port); }
  // Stops the server (every session ends) and starts it again on the same
  // port with the same database.
  void restartOnSamePort();

  // Runs f with the exclusive lock (taken by the cursors or insert), then
  // commits.
  void seed(const std::function<void()>& f);
  void inspect(const std::function<void()>& f) { seed(f); }

  // Seeding helpers; each stores one record with its oid set and commits.
  int32_t addEmployee(const std::string& id, const std::string& storedPassword, int32_t permission = kAll,
                      int32_t rights = kAll, int32_t hdsn = 0, const std::string& name = "");
  int32_t addBranch(const std::string& name, const std::string& prefix, int32_t counter = 1);
  int32_t addCategory(const std::string& name, const std::string& id = "");
  struct Line {
    int32_t branch, quantity, bound;
  };
  int32_t addProduct(const std::string& id, int32_t category, int32_t total, const std::vector<Line>& lines,
                     const std::string& barcode = "", const std::string& name = "");

  // Logs in a new client as `id` (password "pw" unless given); asserts.
  std::unique_ptr<TestClient> loggedIn(const std::string& id, const std::string& password = "pw");

  // Snapshots of stored records (texts copied).
  Branch branch(int32_t oid);
  int32_t productTotal(int32_t oid);
  std::vector<Line> productLines(int32_t oid);
  int32_t countOf(const char* table);

  TempDir dir;
  ServerLog log;
  std::unique_ptr<ServerStartup> server;
  int port = 0;
  int maxClient = 8;  // simultaneous sessions; set before SetUp runs
  // Settings a test may change before SetUp runs (the port and sessions are the fixture's).
  std::function<void(ServerStartOptions&)> adjustOptions;
  std::deque<std::string> keep;  // texts seeded records point at (stable: a deque)
};

}  // namespace varnel::test
