/*
 * Test support for the end-to-end tests: it starts the server on a loopback port, connects clients
 * that speak the request protocol, and writes fixture records straight into the database. Each add
 * helper copies its texts into keep, points the record's text fields at those copies, and inserts
 * inside seed, which locks the database, runs the body and commits. After the insert it reopens
 * the record by its reference and writes the returned oid into the record's own oid field. The
 * read helpers run under inspect and return copies of what they find.
 */
#include "running_server.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "engine286/cursor.h"
#include "engine286/schema.h"
#include "engine286/tarvo_cursor.h"
#include "server/operations/password_hash.h"

namespace varnel::test {

TestClient::TestClient(int port) {
  std::string address = "127.0.0.1:" + std::to_string(port);
  sock = socket_t::connect(address.c_str(), socket_t::sock_global_domain, 1, 0);
  EXPECT_TRUE(sock->is_ok()) << sock->get_error_text();
  c.sock = sock.get();
  // Replies are read with a 20 second limit, matching the server's request timeout set in
  // testServerOptions.
  c.readLimitSeconds = 20;
}

// The payload must already be built in c. It sends the request code, then reads the reply into c
// for getInt or recvBuf. The result is false if either the send or the receive fails.
bool TestClient::call(int32_t code) {
  if (!c.sendRequest(code)) return false;
  return c.receive();
}

bool TestClient::endsWithoutReply(int32_t code) {
  // A send that fails counts as the connection ending without a reply.
  if (!c.sendRequest(code)) return true;
  char byte;
  // True only when a one-byte read returns a negative value, meaning no reply byte came back.
  return sock->read(&byte, 1, 1, 20) < 0;
}

int32_t TestClient::login(const std::string& id, const std::string& password, int32_t version, int32_t serial) {
  c.reset();
  // The login payload order is version, serial, id, password, sent as request 1. It returns 0 if
  // there is no reply; otherwise it returns the first int of the reply, which callers expect to be
  // positive.
  c.putInt(version);
  c.putInt(serial);
  c.putString(id.c_str());
  c.putString(password.c_str());
  if (!call(1)) return 0;
  return c.getInt();
}

void expectLoginsAnsweredWithin(int port, const std::string& id, const std::string& password, double boundSeconds,
                                int tries) {
  using Clock = std::chrono::steady_clock;
  for (int attempt = 0; attempt < tries; attempt++) {
    Clock::time_point start = Clock::now();
    // Each attempt opens a fresh connection, so the timing covers both connecting and logging in.
    TestClient colleague(port);
    int32_t answer = colleague.login(id, password);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("login %d answered in %.3f s\n", attempt, seconds);
    EXPECT_GT(answer, 0) << "attempt " << attempt;
    EXPECT_LT(seconds, boundSeconds) << "attempt " << attempt;
    // A 100 ms pause separates the attempts.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

namespace {

ServerStartOptions testServerOptions(int port, int maxClient) {
  // The 20 second request timeout keeps a stuck request from hanging the test.
  ServerStartOptions options;
  options.port = port;
  options.listenHost = "127.0.0.1";
  options.requestTimeout = 20;
  options.maxClient = maxClient;
  options.companyName = "Varnel Test";
  return options;
}

}  // namespace

void RunningServer::SetUp() {
  // The iteration count is lowered before the server starts so that logins hash quickly. TearDown
  // restores kDefaultPasswordIterations.
  setPasswordIterations(1000);
  // Port 0 lets the system pick a free port, which is read back through listeningPort.
  ServerStartOptions options = testServerOptions(0, maxClient);
  if (adjustOptions) adjustOptions(options);
  server = std::make_unique<ServerStartup>(options, log);
  ASSERT_EQ(server->start(), ServerStartup::Started);
  port = server->listeningPort();
  ASSERT_NE(port, 0);
}

void RunningServer::restartOnSamePort() {
  // The old server is destroyed first so that the new one can bind the same port number. The final
  // check fails the test if it landed elsewhere.
  server.reset();
  ServerStartOptions options = testServerOptions(port, maxClient);
  if (adjustOptions) adjustOptions(options);
  server = std::make_unique<ServerStartup>(options, log);
  ASSERT_EQ(server->start(), ServerStartup::Started);
  ASSERT_EQ(server->listeningPort(), port);
}

void RunningServer::TearDown() {
  server.reset();
  setPasswordIterations(kDefaultPasswordIterations);
}

void RunningServer::seed(const std::function<void()>& f) {
  // All seeded writes happen between lock and commit, so a body that returns early through an
  // ASSERT still gets committed.
  db().lock();
  f();
  db().commit();
}

int32_t RunningServer::addEmployee(const std::string& id, const std::string& storedPassword, int32_t permission,
                                   int32_t rights, int32_t hdsn, const std::string& name) {
  keep.push_back(id);
  const char* idText = keep.back().c_str();
  keep.push_back(storedPassword);
  const char* passwordText = keep.back().c_str();
  // An empty name defaults to the id.
  keep.push_back(name.empty() ? id : name);
  const char* nameText = keep.back().c_str();
  int32_t oid = 0;
  seed([&] {
    Employee e;
    e.id = idText;
    e.name = nameText;
    e.password = passwordText;
    e.permission = permission;
    e.insertPermission = e.updatePermission = e.deletePermission = rights;
    e.hdsn = hdsn;
    dbReference<Employee> ref = insert(e);
    dbCursor<Employee> cursor(dbCursorForUpdate);
    // The insert only yields a reference. The record is reopened through a cursor so that its oid
    // field can be set to that reference's oid.
    cursor.at(ref);
    cursor->oid = oid = int32_t(ref.getOid());
    cursor.update();
  });
  return oid;
}

int32_t RunningServer::addBranch(const std::string& name, const std::string& prefix, int32_t counter) {
  keep.push_back(name);
  const char* nameText = keep.back().c_str();
  keep.push_back(prefix);
  const char* prefixText = keep.back().c_str();
  int32_t oid = 0;
  seed([&] {
    Branch b;
    b.name = nameText;
    b.id = nameText;
    // All three prefixes share one text and all three counters share one value. ReportScenario
    // later overrides the prefixes per branch.
    b.po = b.so = b.shift = prefixText;
    b.poId = b.soId = b.shiftId = counter;
    dbReference<Branch> ref = insert(b);
    dbCursor<Branch> cursor(dbCursorForUpdate);
    cursor.at(ref);
    cursor->oid = oid = int32_t(ref.getOid());
    cursor.update();
  });
  return oid;
}

int32_t RunningServer::addCategory(const std::string& name, const std::string& id) {
  keep.push_back(name);
  const char* nameText = keep.back().c_str();
  keep.push_back(id);
  const char* idText = keep.back().c_str();
  int32_t oid = 0;
  seed([&] {
    ProductCategory category;
    category.name = nameText;
    category.id = idText;
    dbReference<ProductCategory> ref = insert(category);
    dbCursor<ProductCategory> cursor(dbCursorForUpdate);
    cursor.at(ref);
    cursor->oid = oid = int32_t(ref.getOid());
    cursor.update();
  });
  return oid;
}

int32_t RunningServer::addProduct(const std::string& id, int32_t category, int32_t total,
                                  const std::vector<Line>& lines, const std::string& barcode,
                                  const std::string& name) {
  keep.push_back(id);
  const char* idText = keep.back().c_str();
  keep.push_back(barcode);
  const char* barcodeText = keep.back().c_str();
  // An empty name becomes "product " followed by the id, for example "product P1".
  keep.push_back(name.empty() ? "product " + id : name);
  const char* nameText = keep.back().c_str();
  int32_t oid = 0;
  seed([&] {
    Product p;
    p.id = idText;
    p.barcode = barcodeText;
    p.name = nameText;
    p.category = dbReference<ProductCategory>(oid_t(category));
    p.quantity = total;
    // Each branch line is inserted as its own BranchInfo record, and its reference is appended
    // before the product itself is inserted.
    for (const Line& line : lines) {
      BranchInfo info;
      info.branch = dbReference<Branch>(oid_t(line.branch));
      info.quantity = line.quantity;
      info.bound = line.bound;
      p.branchInfos.append(insert(info));
    }
    dbReference<Product> ref = insert(p);
    dbCursor<Product> cursor(dbCursorForUpdate);
    cursor.at(ref);
    cursor->oid = oid = int32_t(ref.getOid());
    cursor.update();
  });
  return oid;
}

std::unique_ptr<TestClient> RunningServer::loggedIn(const std::string& id, const std::string& password) {
  auto client = connect();
  int32_t oid = client->login(id, password);
  EXPECT_GT(oid, 0) << "login of " << id;
  return client;
}

Branch RunningServer::branch(int32_t oid) {
  Branch copy;
  inspect([&] {
    tarvoCursor<Branch> cursor(dbCursorForUpdate);
    Branch* b = cursor.at(dbReference<Branch>(oid_t(oid)));
    EXPECT_NE(b, nullptr);
    if (b == nullptr) return;
    copy = *b;
    // Texts are not needed by the callers; keep them from dangling.
    copy.id = copy.name = copy.po = copy.so = copy.shift = "";
  });
  return copy;
}

int32_t RunningServer::productTotal(int32_t oid) {
  int32_t total = 0;
  inspect([&] {
    tarvoCursor<Product> cursor(dbCursorForUpdate);
    Product* p = cursor.at(dbReference<Product>(oid_t(oid)));
    EXPECT_NE(p, nullptr);
    if (p != nullptr) total = p->quantity;
  });
  return total;
}

std::vector<RunningServer::Line> RunningServer::productLines(int32_t oid) {
  std::vector<Line> lines;
  inspect([&] {
    tarvoCursor<Product> products(dbCursorForUpdate);
    Product* p = products.at(dbReference<Product>(oid_t(oid)));
    EXPECT_NE(p, nullptr);
    if (p == nullptr) return;
    tarvoCursor<BranchInfo> infos(dbCursorForUpdate);
    // Lines are returned in their stored order, and each entry holds the branch oid, the quantity
    // and the bound.
    for (int32_t i = 0; i < p->branchInfos.length(); i++) {
      BranchInfo* info = infos.at(p->branchInfos[i]);
      EXPECT_NE(info, nullptr);
      if (info != nullptr) lines.push_back({int32_t(info->branch.getOid()), info->quantity, info->bound});
    }
  });
  return lines;
}

int32_t RunningServer::countOf(const char* table) {
  int32_t n = 0;
  inspect([&] {
    // Counts every row of the table registered under the given name.
    dbAnyCursor cursor(dbTableDescriptor::findRegistered(table), dbCursorForUpdate, nullptr);
    n = cursor.selectAll();
  });
  return n;
}

}  // namespace varnel::test
