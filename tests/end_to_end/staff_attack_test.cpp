// What an employee with no more than the login right tries against the
// server, end to end: each attack fails and the server stays sound.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "engine286/evaluation_budget.h"
#include "record_fixture.h"
#include "server/operations/list_refusals.h"

namespace varnel::test {
namespace {

// Requests a login-only employee can make, and what the server does with them; each helper writes
// one request onto a client's connection and reads the first int of the reply.
class StaffAttack : public RecordRequests {
 protected:
  // Sends a get of kind + key on the client.
  static void startGet(TestClient& client, const char* kind, int32_t key) {
    // Only writes the request; the caller sends it, with call(5) for a get or endsWithoutReply(5)
    // when the session should already be gone.
    begin(client, kind);
    client.c.putInt(key);
  }
  bool logged(const std::string& part) {
    // Scans every line the fixture's server log holds for the substring, so a check passes if any
    // earlier request in the test logged it.
    for (const std::string& line : log.lines()) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
  // The message list of the client's own messages with the staff's filter;
  // the count, or -1 when the session ended.
  static int32_t messageCount(TestClient& client, const std::string& filter) {
    begin(client, "EmpMsg");
    // The three ints and the trailing 0 frame the filter as the list request expects; the cases
    // pass filters that begin with " and".
    client.c.putInt(1);
    client.c.putInt(0);
    client.c.putInt(2000000000);
    client.c.putString(filter.c_str());
    client.c.putInt(0);
    // List requests go out as code 9; -1 stands for no reply, apart from -2 (refused, with its
    // text left in c) and a count of zero or more.
    if (!client.call(9)) return -1;
    return client.c.getInt();
  }
  // Sends a staff message to everybody; the reply's first int, the reply
  // left in c.
  static int32_t sendMessage(TestClient& client, const std::string& text) {
    EmpMsg m;
    // The record points into text's buffer, which stays alive until putRecord has written it.
    m.message = text.c_str();
    begin(client, "EmpMsg");
    putRecord(client.c, m);
    // 0 when no reply came, which the callers' checks for -2 or a positive oid both reject.
    if (!client.call(6)) return 0;
    return client.c.getInt();
  }
  void setPermission(int32_t employee, int32_t permission) {
    // The change goes straight into the database under the lock and is committed, so the next
    // request the session makes meets the new permission.
    seed([&] {
      tarvoCursor<Employee> cursor(dbCursorForUpdate);
      cursor.at(dbReference<Employee>(oid_t(employee)))->permission = permission;
      cursor.update();
    });
  }
};

TEST_F(StaffAttack, DeletedEmployeesSessionDoesNotBecomeTheNextEmployee) {
  int32_t low = addEmployee("LOW", hashPassword("pw"), 1, 0);
  std::unique_ptr<TestClient> lowClient = loggedIn("LOW");
  // Two sessions: the fixture's administrator and LOW.
  ASSERT_EQ(ops().sessions().count(), 2);

  begin(*admin, "Employee");
  admin->c.putInt(low);
  ASSERT_TRUE(admin->call(8));
  ASSERT_EQ(admin->c.getInt(), -1);
  // A successful delete answers -1, as a successful get does in these tests; the session row of
  // the deleted employee must go too.
  EXPECT_EQ(ops().sessions().count(), 1) << "the deleted employee's session row goes with it";

  // A new administrator, likely on the freed object id.
  int32_t boss = addEmployee("BOSS", hashPassword("pw"), kAll, kAll);
  (void)boss;
  startGet(*lowClient, "Branch", a);
  // LOW's next request is answered by ending the session, not by serving it as whoever now holds
  // the oid.
  EXPECT_TRUE(lowClient->endsWithoutReply(5));
  begin(*lowClient, "Branch");
  // A further call on the same connection finds no reply.
  EXPECT_FALSE(lowClient->call(5)) << "the session has ended";
  EXPECT_TRUE(logged(big5("登入已失效")));

  // The administrator's own session is untouched.
  startGet(*admin, "Branch", a);
  ASSERT_TRUE(admin->call(5));
  EXPECT_EQ(admin->c.getInt(), -1);
}

TEST_F(StaffAttack, ClearedLoginRightEndsAnOpenSession) {
  int32_t clerk = addEmployee("CLERK", hashPassword("pw"), kAll, kAll);
  std::unique_ptr<TestClient> clerkClient = loggedIn("CLERK");
  startGet(*clerkClient, "Branch", a);
  ASSERT_TRUE(clerkClient->call(5));
  ASSERT_EQ(clerkClient->c.getInt(), -1);

  // 0x1FFFF & ~1 gives 0x1FFFE: every right but bit 0, the login right, per the test's name.
  setPermission(clerk, kAll & ~1);
  startGet(*clerkClient, "Branch", a);
  EXPECT_TRUE(clerkClient->endsWithoutReply(5));
  // Only the administrator's session is left.
  EXPECT_EQ(ops().sessions().count(), 1);
  EXPECT_TRUE(logged(big5("登入已失效")));
}

TEST_F(StaffAttack, AColleaguesRightsAndPcBindingAreShownOnlyToThoseWhoMaintainEmployees) {
  // BOUND is bound to PC 1234 and has 0x7F rights; LOW may only log in and is bound to 555, so it
  // logs in with serial 555.
  int32_t bound = addEmployee("BOUND", hashPassword("pw"), kAll, 0x7F, 1234, "Bound");
  int32_t low = addEmployee("LOW", hashPassword("pw"), 1 | 2, 0, 555, "Low");
  std::unique_ptr<TestClient> lowClient = connect();
  ASSERT_EQ(lowClient->login("LOW", "pw", 3, 555), low);
  struct Seen {
    int32_t hdsn, permission, insertPermission, updatePermission, deletePermission;
    std::string name;
    bool operator==(const Seen&) const = default;
  };
  // Fetches a record by get and keeps the fields that may be hidden, along with the name, which is
  // always shown.
  auto seen = [&](TestClient& client, int32_t oid) {
    startGet(client, "Employee", oid);
    EXPECT_TRUE(client.call(5));
    EXPECT_EQ(client.c.getInt(), -1);
    Employee e;
    getRecord(client.c, e);
    return Seen{e.hdsn, e.permission, e.insertPermission, e.updatePermission, e.deletePermission, e.name};
  };
  struct Case {
    const char* name;
    TestClient* client;
    int32_t oid;
    Seen expected;
  } cases[] = {
      {"a colleague, to a login-only employee", lowClient.get(), bound, {0, 0, 0, 0, 0, "Bound"}},
      {"one's own record", lowClient.get(), low, {555, 1 | 2, 0, 0, 0, "Low"}},
      {"a colleague, to the administrator", admin.get(), bound, {1234, kAll, 0x7F, 0x7F, 0x7F, "Bound"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(seen(*c.client, c.oid), c.expected) << c.name;
  }
}

TEST_F(StaffAttack, MessagesCannotFillTheFile) {
  addEmployee("LOW", hashPassword("pw"), 1, 0);
  std::unique_ptr<TestClient> lowClient = loggedIn("LOW");
  int32_t before = countOf("EmpMsg");
  // The limit is 32 KiB counted inclusively: 1 MiB and 32,769 bytes are refused with -2, and
  // exactly 32,768 is stored.
  EXPECT_EQ(sendMessage(*lowClient, std::string(1024 * 1024, 'm')), -2);
  EXPECT_EQ(std::string(lowClient->c.getString()), big5("訊息太長 (最多 32 KB)."));
  EXPECT_EQ(sendMessage(*lowClient, std::string(32 * 1024 + 1, 'm')), -2);
  // Refused messages store nothing.
  EXPECT_EQ(countOf("EmpMsg"), before);
  EXPECT_GT(sendMessage(*lowClient, std::string(32 * 1024, 'm')), 0) << "a memo of the longest length";

  // The file at the size where what is left is kept for documents.
  ops().messageSpaceLimit = 0;
  // With messageSpaceLimit at 0 any further message is refused, while the goods-in document below
  // must still be stored.
  EXPECT_EQ(sendMessage(*lowClient, "hello"), -2);
  EXPECT_EQ(std::string(lowClient->c.getString()), big5("資料庫空間不足, 無法儲存."));
  // Only the 32 KiB memo from above was added.
  EXPECT_EQ(countOf("EmpMsg"), before + 1);
  EXPECT_GT(insertGoodsIn(a, {{p, 1}}), 0) << "documents are still stored";
  EXPECT_EQ(countOf("TarvoException"), 0);
}

TEST_F(StaffAttack, AFilterCannotReachPastItsOwnConditionOrReadAHash) {
  int32_t low = addEmployee("LOW", hashPassword("pw"), 1, 0);
  addMessage(other, adminOid, 1000, "private to the administrator");
  addMessage(other, low, 2000, "to low");
  std::unique_ptr<TestClient> lowClient = loggedIn("LOW");
  struct Case {
    const char* name;
    std::string filter;
    int32_t count;
  } cases[] = {
      {"a plain filter", " and message like 'to%'", 1},
      {"a comment hiding a quote",
       " and message like 'x' -- '\n) or (from.password like '%' or 1=1) and (1=1 -- '", 0},
      {"a comment alone", " and 1=1 -- ", 0},
      {"an order of its own", " and 1=1 order by message", 0},
      {"a start of its own", " and start from first", 0},
      {"the hash by a probe", " and from.password like '%'", 0},
      {"not a condition", " and message", 0},
  };
  // Every attack is expected to count 0: no extra rows, and no ended session (-1).
  for (const Case& c : cases) {
    EXPECT_EQ(messageCount(*lowClient, c.filter), c.count) << c.name;
  }
}

TEST_F(StaffAttack, AnExpensiveFilterSpendsItsBudgetAndABystanderIsAnsweredMeanwhile) {
  int32_t low = addEmployee("LOW", hashPassword("pw"), 1, 0);
  // Over a 256 KiB message this took more than a minute under the lock.
  addMessage(low, low, 1000, std::string(256 * 1024, 'a'));
  std::unique_ptr<TestClient> lowClient = loggedIn("LOW");
  // With a 300 ms budget the filter over the 256 KiB message must be stopped quickly instead of
  // holding the lock.
  db().setEvaluationBudget(std::chrono::milliseconds(300));

  using Clock = std::chrono::steady_clock;
  int32_t attackCount = 0;
  std::string attackText;
  Clock::duration attackTook{};
  std::thread attack([&] {
    Clock::time_point t0 = Clock::now();
    // The message is all 'a' and the pattern ends in 'b', so the filter over the doubled text
    // cannot match and has to do all of its work.
    attackCount = messageCount(*lowClient, " and message + message like '%' + message + 'b'");
    // The refusal text is read only on -2, from the reply left in c.
    if (attackCount == -2) attackText = lowClient->c.getString();
    attackTook = Clock::now() - t0;
  });
  // The pause gives the attack time to start before the bystander's get, which must be answered
  // within 5 seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Clock::time_point t0 = Clock::now();
  startGet(*admin, "Branch", a);
  ASSERT_TRUE(admin->call(5));
  EXPECT_EQ(admin->c.getInt(), -1);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5)) << "the bystander waited for the filter";
  attack.join();
  EXPECT_EQ(attackCount, -2) << "refused with a reason, the session kept";
  EXPECT_EQ(attackText, big5(kFilterOverBudgetText)) << "never an empty list that reads as nothing found";
  EXPECT_LT(attackTook, std::chrono::seconds(5));
  EXPECT_TRUE(logged(big5("篩選條件超過運算時限")));
  EXPECT_EQ(messageCount(*lowClient, ""), 1) << "the session goes on";
  EXPECT_EQ(countOf("TarvoException"), 0);
}

// Every list a filter runs on, with a budget clock of the test's that moves a
// second at each look: the filter is stopped at its first look, and the
// list says so with a text instead of answering no rows.
TEST_F(StaffAttack, AFilterThatRunsOutOfItsBudgetIsToldSoInEveryList) {
  // One record of each kind with a long text, so that the filter takes
  // thousands of steps and looks at the clock.
  const std::string longText(64 * 1024, 'a');
  addProduct("LONG", category, 0, {}, "", longText);
  addEmployee("LONG", hashPassword("pw"), 1, 0, 0, longText);
  addMessage(adminOid, 0, 1000, longText);
  seed([&] {
    PO doc;
    doc.branch = dbReference<Branch>(oid_t(a));
    doc.transDate = dbDateTime(time_t(1000));
    doc.remark = longText.c_str();
    insert(doc);
  });
  // Static so the capture-free lambda can use it; each look at the clock moves it on by one more
  // second.
  static std::atomic<int64_t> looks{0};
  dbEvaluationBudget::setClockSource(
      [] { return dbEvaluationBudget::Clock::time_point{} + std::chrono::seconds(looks++); });
  // Puts the real clock back at scope end, even when an ASSERT leaves the test early.
  struct ClockBack {
    ~ClockBack() { dbEvaluationBudget::setClockSource(nullptr); }
  } clockBack;
  struct Case {
    const char* kind;
    std::function<void(WWWconnection&)> payload;
  };
  // The payload of each list kind, in the same layout as listCount below; only the filter text
  // comes between the kind's own fields.
  const std::vector<Case> cases = {
      {"Product", [](WWWconnection& c) { c.putInt(0); c.putString("name + name like '%b'"); c.putInt(0); }},
      {"Employee", [](WWWconnection& c) { c.putString("name + name like '%b'"); }},
      {"PO",
       [](WWWconnection& c) {
         c.putInt(0);
         c.putInt(2000000000);
         c.putString(" and remark + remark like '%b'");
         c.putInt(0);
       }},
      {"EmpMsg",
       [](WWWconnection& c) {
         c.putInt(1);
         c.putInt(0);
         c.putInt(2000000000);
         c.putString(" and message + message like '%b'");
         c.putInt(0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    begin(*admin, c.kind);
    c.payload(admin->c);
    ASSERT_TRUE(admin->call(9));
    EXPECT_EQ(admin->c.getInt(), -2);
    EXPECT_EQ(std::string(admin->c.getString()), big5(kFilterOverBudgetText));
    // The reply holds only -2 and the text, with no rows after it.
    EXPECT_TRUE(atEnd(*admin));
  }
  EXPECT_TRUE(logged(big5("篩選條件超過運算時限")));
  EXPECT_EQ(countOf("TarvoException"), 0);
}

TEST_F(StaffAttack, AFilterThatFailsWhileItRunsIsToldSoAndTheSessionGoesOn) {
  addEmployee("LOW", hashPassword("pw"), 1, 0);  // no branch
  addMessage(other, 0, 1000, "to everybody");
  ASSERT_GT(insertGoodsIn(a, {{p, 1}}), 0);
  std::unique_ptr<TestClient> lowClient = loggedIn("LOW");
  // The count a list request of `kind` answers with the filter (-2 when
  // refused; the text is then left in the reply); -1 when the session ended
  // instead.
  auto listCount = [&](const std::string& kind, const std::string& filter) -> int32_t {
    if (kind == "EmpMsg") return messageCount(*lowClient, filter);
    begin(*lowClient, kind.c_str());
    if (kind == "Product") lowClient->c.putInt(0);
    if (kind == "PO") {
      lowClient->c.putInt(0);
      lowClient->c.putInt(2000000000);
    }
    lowClient->c.putString(filter.c_str());
    if (kind != "Employee") lowClient->c.putInt(0);
    if (!lowClient->call(9)) return -1;
    return lowClient->c.getInt();
  };
  struct Case {
    const char* kind;
    const char* failing;  // compiles, fails on a record
    const char* control;  // the next request on the same connection
    int32_t controlCount;
  } cases[] = {
      {"Product", "name[-1] = 65", "quantity > 0", 2},
      {"Product", "quantity / 0 = 1", "quantity > 0", 2},
      {"Employee", "branch.oid = 0", "name = 'Other'", 1},
      {"Employee", "id[length(id)] = 65", "name = 'Other'", 1},
      {"PO", " and id / 0 = 1", " and id > 0", 1},
      {"EmpMsg", " and to.oid = 0", " and message like 'to%'", 1},
      {"EmpMsg", " and message[100] = 65", " and message like 'to%'", 1},
  };
  for (const Case& c : cases) {
    // Each failing filter is refused with its own text, and the control filter sent next on the
    // same connection must get its count, so the session survived.
    EXPECT_EQ(listCount(c.kind, c.failing), -2) << c.kind << ": " << c.failing;
    EXPECT_EQ(std::string(lowClient->c.getString()), big5(kFilterFailedText)) << "stopped, not nothing found";
    EXPECT_EQ(listCount(c.kind, c.control), c.controlCount) << c.kind << ": after " << c.failing;
  }
  EXPECT_TRUE(logged(big5("篩選條件執行錯誤")));
  EXPECT_EQ(countOf("TarvoException"), 0);
  // Both sessions, the administrator's and LOW's, are still open.
  EXPECT_EQ(ops().sessions().count(), 2);
}

}  // namespace
}  // namespace varnel::test
