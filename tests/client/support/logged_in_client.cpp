/*
 * Gives client tests a running server with seeded data and, when wanted, a main window logged in
 * through its real login path. SetUp builds on RunningServer, can pin the clocks, logs an admin
 * session in, runs seed(), writes the client login file for the server's port and then opens the
 * main window; TearDown undoes these before stopping the server. The add...ByRequest helpers send
 * insert requests over that admin session, so they need it open. pumpUntil and pumpFor keep the Qt
 * event loop turning while a test waits.
 */
#include "logged_in_client.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "client/client_screens.h"
#include "client/forms/client_globals.h"
#include "client/requests/insert_request.h"
#include "client/requests/login_request.h"
#include "client/session/client_login_file.h"
#include "platform/forms/desktop.h"
#include "protocol/record_kinds.h"
#include "protocol/record_layouts.h"

namespace varnel::test {

bool pumpUntil(const std::function<bool()>& condition, int timeoutSeconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  // The condition is checked before the deadline, so one that is already true returns at once;
  // each pass handles events for up to 20 ms.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void pumpFor(int milliseconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // Unlike pumpUntil there is no early exit: events run for the whole time.
  while (std::chrono::steady_clock::now() < until) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::string shotPath(const std::string& name) {
  const char* dir = std::getenv("VARNEL_SHOTS");
  // Without VARNEL_SHOTS the bare name is returned, relative to the working directory.
  return (dir ? std::string(dir) + "/" : std::string()) + name;
}

void writeLoginFileFor(int port) {
  ClientLoginSettings settings;
  settings.serverPort = port;
  // An ASSERT in a void helper returns only from the helper, so a caller has to check
  // HasFatalFailure itself.
  ASSERT_TRUE(writeClientLoginFile(kClientLoginFile, settings));
}

void LoggedInClient::SetUp() {
  RunningServer::SetUp();
  // A fatal failure in the base setup returns only from it, so this check is what stops SetUp.
  if (HasFatalFailure()) return;
  if (const time_t start = knownTime()) {
    auto stamps = std::make_shared<std::atomic<time_t>>(start);
    // fetch_add returns the old value, so the clock given to ops() reads start, start+1, start+2
    // and so on, one second per read.
    ops().setClock([stamps] { return stamps->fetch_add(1); });
    // Forms see a time one hour past start.
    forms::setCurrentTimeForTests(start + 3600);
  }
  installClientScreens();
  admin = std::make_unique<ClientSession>();
  admin->setReadLimitSeconds(kClientReadLimitSeconds);
  ASSERT_TRUE(admin->connect("127.0.0.1:" + std::to_string(port)));
  ASSERT_EQ(login(*admin, 0, kAdminId, kAdminPassword).outcome, LoginAnswer::accepted);
  seed();
  if (HasFatalFailure()) return;
  writeLoginFileFor(port);
  // When logInAtSetUp() returns false, no window is opened, and a test can call logIn() itself.
  if (!logInAtSetUp()) return;
  auto [id, password] = loginAs();
  mainForm = logIn(id, password);
  ASSERT_NE(mainForm, nullptr);
}

void LoggedInClient::TearDown() {
  if (knownTime()) forms::setCurrentTimeForTests(std::nullopt);
  if (mainForm) mainForm->close();
  mainForm.reset();
  if (admin) admin->logout();
  admin.reset();
  // The server stops last, after the window has closed and the admin has logged out.
  RunningServer::TearDown();
}

std::unique_ptr<TMainForm> LoggedInClient::logIn(const std::string& id, const std::string& password) {
  auto window = std::make_unique<TMainForm>();
  window->connection.setReadLimitSeconds(kClientReadLimitSeconds);
  window->unattendedLogin = TMainForm::UnattendedLogin{id, password};
  // endedWith records the exit code, so a login that ends the program stops the wait instead of
  // running to the timeout.
  window->endProgram = [this](int code) { endedWith = code; };
  window->show();
  // raw serves the wait condition, while window keeps ownership and is returned afterwards.
  TMainForm* raw = window.get();
  bool done = pumpUntil([&] { return raw->loggedIn() || endedWith.has_value(); });
  // A timeout and an ended program both fail here; the failure is not fatal, so callers check for
  // nullptr.
  if (!done || !raw->loggedIn()) {
    ADD_FAILURE() << "the main window did not log in as " << id;
    return nullptr;
  }
  // Later requests of the tests run without the unattended rules.
  window->unattendedLogin.reset();
  return window;
}

namespace {

int32_t acceptedOid(const InsertAnswer& answer, const char* what) {
  EXPECT_TRUE(answer.accepted()) << what << " was refused (" << answer.first << ")";
  // The oid is returned even on refusal, and the failure message shows that same value.
  return answer.first;
}

}  // namespace

int32_t LoggedInClient::addBranchByRequest(const std::string& name, const std::string& prefix) {
  Branch b;
  b.name = name.c_str();
  // One prefix serves all three number series, and each counter starts at 1.
  b.po = b.so = b.shift = prefix.c_str();
  b.poId = b.soId = b.shiftId = 1;
  PayloadWriter body;
  writeRecord(b, body);
  return acceptedOid(requestInsert(*admin, kinds::kBranch, body), "branch");
}

int32_t LoggedInClient::addCategoryByRequest(const std::string& name) {
  ProductCategory category;
  category.name = name.c_str();
  PayloadWriter body;
  writeRecord(category, body);
  return acceptedOid(requestInsert(*admin, kinds::kProductCategory, body), "category");
}

int32_t LoggedInClient::addProductByRequest(const std::string& id, const std::string& name, int32_t category,
                                            const std::vector<StockLine>& lines, const std::string& barcode) {
  Product p;
  p.id = id.c_str();
  p.name = name.c_str();
  p.barcode = barcode.c_str();
  p.category = dbReference<ProductCategory>(oid_t(category));
  // The product's quantity is the sum of its lines: lines of 3 and 4 give 7.
  for (const StockLine& line : lines) p.quantity += line.quantity;
  PayloadWriter body;
  writeRecord(p, body);
  // The body is the product record, then the line count, then one BranchInfo per line in the
  // lines' order.
  body.putInt(static_cast<int32_t>(lines.size()));
  for (const StockLine& line : lines) {
    BranchInfo info;
    info.branch = dbReference<Branch>(oid_t(line.branch));
    info.quantity = line.quantity;
    info.bound = line.bound;
    writeRecord(info, body);
  }
  return acceptedOid(requestInsert(*admin, kinds::kProduct, body), "product");
}

int32_t LoggedInClient::addEmployeeByRequest(const std::string& id, const std::string& password,
                                             const std::string& name, Rights rights, int32_t branch) {
  Employee e;
  e.id = id.c_str();
  e.name = name.c_str();
  e.password = password.c_str();
  // The four rights map one to one onto the employee's permission fields.
  e.permission = rights.permission;
  e.insertPermission = rights.insert;
  e.updatePermission = rights.update;
  e.deletePermission = rights.remove;
  e.branch = dbReference<Branch>(oid_t(branch));
  PayloadWriter body;
  writeRecord(e, body);
  return acceptedOid(requestInsert(*admin, kinds::kEmployee, body), "employee");
}

}  // namespace varnel::test
