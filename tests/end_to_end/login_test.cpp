// Login, logout and the session registry, end to end over loopback.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "connection_records.h"
#include "engine286/cursor.h"
#include "engine286/tarvo_cursor.h"
#include "platform/big5_text.h"
#include "running_server.h"
#include "server/operations/password_hash.h"

namespace varnel::test {
namespace {

class Login : public RunningServer {
 protected:
  int loginFailureLines() {
    int n = 0;
    for (const std::string& line : log.lines()) n += line.find(big5(" 登入失敗: ")) != std::string::npos;
    return n;
  }
  std::string storedPassword(int32_t oid) {
    std::string stored;
    inspect([&] {
      tarvoCursor<Employee> employees(dbCursorForUpdate);
      Employee* e = employees.at(dbReference<Employee>(oid_t(oid)));
      ASSERT_NE(e, nullptr);
      stored = e->password;
    });
    return stored;
  }
};

TEST_F(Login, VersionsAndConditionsGiveTheirReplyAndLogLine) {
  int32_t bound = addEmployee("BOUND", hashPassword("pw"), 1, 0, 1234);
  addEmployee("ANY", hashPassword("pw"), 1, 0, 0);
  addEmployee("NORIGHT", hashPassword("pw"), kAll & ~1, kAll, 0);
  struct Case {
    int32_t version;
    const char* id;
    const char* password;
    int32_t serial;
    bool accepted;  // else -2 (or -3 for a version other than 3)
    bool logged;
  };
  const std::vector<Case> cases = {
      {3, "ANY", "pw", 99, true, false},       // hdsn 0: any PC
      {3, "BOUND", "pw", 1234, true, false},   // the bound PC
      {3, "BOUND", "pw", 1235, false, true},   // another PC
      {3, "ANY", "PW", 0, false, true},        // wrong password
      {3, "NOBODY", "pw", 0, false, false},    // unknown id: no line
      {3, "NORIGHT", "pw", 0, false, true},    // no login right
      {3, "x' or 1=1 or id='", "pw", 0, false, false},
      {3, "x' or password='pw", "pw", 0, false, false},
      {2, "ANY", "pw", 0, false, false},
      {4, "ANY", "pw", 0, false, false},
  };
  for (const Case& k : cases) {
    int before = loginFailureLines();
    auto client = connect();
    int32_t reply = client->login(k.id, k.password, k.version, k.serial);
    SCOPED_TRACE(std::string(k.id) + " v" + std::to_string(k.version));
    if (k.accepted) {
      EXPECT_GT(reply, 0);
    } else {
      EXPECT_EQ(reply, k.version == 3 ? -2 : -3);
      EXPECT_EQ(client->c.recvLength, 4u);  // the status alone
    }
    EXPECT_EQ(loginFailureLines() - before, k.logged ? 1 : 0);
  }
  auto client = connect();
  EXPECT_EQ(client->login("BOUND", "pw", 3, 1234), bound);
}

// The hash is checked with the lock released: a login that takes long
// (a costly stored hash) holds up no other client.
TEST_F(Login, APasswordCheckHoldsUpNoOtherClient) {
  addEmployee("SLOW", hashPassword("pw", 3000000), 1, 0);
  std::unique_ptr<TestClient> bystander = loggedIn("ADMIN", "QUILT");
  std::atomic<bool> loginDone{false};
  int32_t slowOid = 0;
  std::thread slow([&] {
    std::unique_ptr<TestClient> c = connect();
    slowOid = c->login("SLOW", "pw");
    loginDone = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  bystander->c.reset();
  bystander->c.putString("EmpMsgCheck");
  bystander->c.putInt(0);
  ASSERT_TRUE(bystander->call(5));
  EXPECT_FALSE(loginDone) << "the bystander waited for the password check";
  slow.join();
  EXPECT_GT(slowOid, 0);
}

// An unknown id costs the same work as a known one with a wrong password, so
// its answer tells nothing by its time.
// The work is counted, not timed: the same hashing for an unknown id as for
// a known one with a wrong password, so the answer's time tells nothing.
TEST_F(Login, AnUnknownIdTakesAsLongAsAKnownOne) {
  addEmployee("KNOWN", hashPassword("pw"), 1, 0);
  auto workOf = [&](const std::string& id) {
    std::unique_ptr<TestClient> c = connect();
    const uint64_t before = passwordWorkDone();
    EXPECT_EQ(c->login(id, "wrong"), -2);
    return passwordWorkDone() - before;
  };
  workOf("NOBODY");  // the first decoy is made on demand
  const uint64_t known = workOf("KNOWN");
  EXPECT_EQ(known, uint64_t(passwordIterations()));
  EXPECT_EQ(workOf("NOBODY"), known) << "an unknown id answered without the work";
}

TEST_F(Login, ReplyCarriesOidEmployeeWithoutPasswordAndCompanyName) {
  int32_t oid = addEmployee("CLERK", hashPassword("pw"), 3, 5, 0, "\xB1\x69\xA4\x54");
  auto client = connect();
  ASSERT_EQ(client->login("CLERK", "pw"), oid);
  Employee e;
  getRecord(client->c, e);
  EXPECT_STREQ(e.id, "CLERK");
  EXPECT_STREQ(e.name, "\xB1\x69\xA4\x54");
  EXPECT_STREQ(e.password, "");
  EXPECT_EQ(e.permission, 3);
  EXPECT_EQ(e.insertPermission, 5);
  EXPECT_STREQ(client->c.getString(), "Varnel Test");
  EXPECT_EQ(client->c.recvPos, client->c.recvLength);
}

TEST_F(Login, FirstRunAdministratorLogsInWithTheSettingAndIsHashed) {
  auto client = connect();
  int32_t oid = client->login("ADMIN", "QUILT");
  ASSERT_GT(oid, 0);
  EXPECT_TRUE(isPasswordHash(storedPassword(oid)));
  Employee e;
  getRecord(client->c, e);
  EXPECT_EQ(e.permission, kAll);
  EXPECT_EQ(e.deletePermission, kAll);
}

TEST_F(Login, LegacyClearTextIsUpgradedToAHashAtLogin) {
  int32_t oid = addEmployee("OLD", "secret");
  auto wrong = connect();
  EXPECT_EQ(wrong->login("OLD", "Secret"), -2);
  EXPECT_EQ(storedPassword(oid), "secret");
  auto right = connect();
  EXPECT_EQ(right->login("OLD", "secret"), oid);
  std::string stored = storedPassword(oid);
  EXPECT_TRUE(isPasswordHash(stored)) << stored;
  auto again = connect();
  EXPECT_EQ(again->login("OLD", "secret"), oid);
  EXPECT_EQ(connect()->login("OLD", stored), -2);  // the hash itself is no password
}

TEST_F(Login, FailedLoginLineShowsTheIdWithoutControlCharacters) {
  addEmployee("A\nB", hashPassword("pw"));
  auto client = connect();
  EXPECT_EQ(client->login("A\nB", "wrong"), -2);
  std::vector<std::string> lines = log.lines();
  ASSERT_FALSE(lines.empty());
  const std::string& last = lines.back();
  EXPECT_NE(last.find(big5(" 登入失敗: ") + "A?B IP: 127.0.0.1"), std::string::npos) << last;
  EXPECT_EQ(last.find('\n'), std::string::npos);
}

TEST_F(Login, RegistryAfterThreeLoginsAndOneLogout) {
  addEmployee("E1", hashPassword("pw"));
  addEmployee("E2", hashPassword("pw"));
  auto a = loggedIn("E1");
  auto b = loggedIn("E2");
  auto c = loggedIn("E1");
  EXPECT_EQ(ops().sessions().count(), 3);
  a->c.reset();
  EXPECT_TRUE(a->endsWithoutReply(11));
  // The logout ran before the connection closed.
  std::vector<SessionRow> rows = ops().sessions().rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "E2");
  EXPECT_EQ(rows[1].name, "E1");
  EXPECT_EQ(rows[1].peer, "127.0.0.1");
  EXPECT_EQ(ops().sessions().counterText(), big5("總登入: ") + "2");
}

TEST_F(Login, SecondLoginOnOneConnectionReplacesItsRowAndBrokenSessionsLeaveNone) {
  addEmployee("E1", hashPassword("pw"));
  addEmployee("E2", hashPassword("pw"));
  {
    auto client = loggedIn("E1");
    EXPECT_GT(client->login("E2", "pw"), 0);
    std::vector<SessionRow> rows = ops().sessions().rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "E2");
    // A failed login keeps the session it had.
    EXPECT_EQ(client->login("E1", "nope"), -2);
    EXPECT_EQ(ops().sessions().count(), 1);
  }
  // The client went away without a logout: the session end removes the row.
  // The server sees the close when its worker next reads, which on a loaded
  // machine can take a while; the wait ends as soon as the row is gone.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ops().sessions().count() != 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ops().sessions().count(), 0);
}

TEST_F(Login, LogoutWithoutSessionKeepsTheConnection) {
  addEmployee("E1", hashPassword("pw"));
  auto client = connect();
  // No reply is ever written for a logout; the next request still works.
  ASSERT_TRUE(client->c.sendRequest(11));
  EXPECT_GT(client->login("E1", "pw"), 0);
}

TEST_F(Login, AnonymousRequestsBeyondLoginEndTheSessionAndAreLoggedByName) {
  const struct {
    int32_t code;
    const char* name;
  } cases[] = {{2, "下載備份檔"}, {5, "讀取"}, {6, "新增"}, {7, "修改"}, {8, "刪除或作廢"}, {9, "列表"}, {10, "報表"}};
  for (const auto& c : cases) {
    auto client = connect();
    client->c.putString("Product");
    client->c.putInt(1);
    EXPECT_TRUE(client->endsWithoutReply(c.code)) << c.code;
    std::vector<std::string> lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(big5(" 未登入的請求: ") + big5(c.name) + " IP: 127.0.0.1"), std::string::npos)
        << lines.back();
  }
}

}  // namespace
}  // namespace varnel::test
