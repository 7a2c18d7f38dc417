// An employee's password is hashed before the database lock is taken: while
// the hash of an employee insert, of an administrator's password change or
// of an employee's change of their own password is in progress, another
// client's request is answered. What is stored is the hash of the password
// the request carried.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "protocol/record_kinds.h"
#include "protocol/reply_status.h"
#include "protocol/request_codes.h"
#include "record_fixture.h"

namespace varnel::test {
namespace {

using namespace std::chrono_literals;

// Holds every new hash at its start until released.
struct HashGate {
  std::mutex m;
  std::condition_variable changed;
  int started = 0;
  bool released = false;

  static HashGate* current;
  static void hold() {
    HashGate& g = *current;
    std::unique_lock<std::mutex> lock(g.m);
    g.started++;
    g.changed.notify_all();
    // A generous bound, so that a hash held under the lock cannot hang the
    // test: it fails instead.
    g.changed.wait_for(lock, 120s, [&] { return g.released; });
  }
  bool waitStarted() {
    std::unique_lock<std::mutex> lock(m);
    return changed.wait_for(lock, 60s, [&] { return started > 0; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(m);
    released = true;
    changed.notify_all();
  }
};
HashGate* HashGate::current = nullptr;

class PasswordAhead : public RecordRequests {
 protected:
  void SetUp() override {
    RecordRequests::SetUp();
    otherClient = loggedIn("OTHER");
    reader = loggedIn("ADMIN", "QUILT");
  }
  void TearDown() override {
    passwordHashHook = nullptr;
    RecordRequests::TearDown();
  }

  // The stored employee with the password to send, its texts kept.
  Employee withPassword(int32_t oid, const char* password) {
    Employee e;
    inspect([&] {
      tarvoCursor<Employee> employees(dbCursorForUpdate);
      e = *employees.at(dbReference<Employee>(oid_t(oid)));
      for (const char** text : {&e.id, &e.name, &e.remark, &e.email, &e.telephone}) *text = kept(*text);
    });
    e.password = password;
    return e;
  }
  PayloadWriter insertOf(const Employee& e) {
    PayloadWriter request;
    request.putText(kinds::kEmployee);
    writeRecord(e, request);
    return request;
  }
  PayloadWriter updateOf(int32_t oid, const Employee& e) {
    PayloadWriter request;
    request.putText(kinds::kEmployee);
    request.putInt(oid);
    writeRecord(e, request);
    return request;
  }
  // Another client's request, a get of a product: its status.
  int32_t readerGets() {
    PayloadWriter request;
    request.putText(kinds::kProduct);
    request.putInt(p);
    return exchange(*reader, protocol::kGet, request).first;
  }

  std::unique_ptr<TestClient> otherClient, reader;
};

TEST_F(PasswordAhead, OtherRequestsAreAnsweredWhileAPasswordIsHashed) {
  Employee newcomer;
  newcomer.id = "NEWBIE";
  newcomer.name = "Newbie";
  newcomer.password = "SECRET1";
  newcomer.permission = 1;
  struct Case {
    const char* what;
    std::function<TestClient&()> sender;
    int32_t code;
    std::function<PayloadWriter()> request;
    const char* id;  // who then logs in with the new password
    const char* password;
  };
  const Case cases[] = {
      {"an employee inserted", [&]() -> TestClient& { return *admin; }, protocol::kInsert,
       [&] { return insertOf(newcomer); }, "NEWBIE", "SECRET1"},
      {"a password set by the administrator", [&]() -> TestClient& { return *admin; }, protocol::kUpdate,
       [&] { return updateOf(other, withPassword(other, "SECRET2")); }, "OTHER", "SECRET2"},
      {"one's own password changed", [&]() -> TestClient& { return *otherClient; }, protocol::kUpdate,
       [&] { return updateOf(other, withPassword(other, "SECRET3")); }, "OTHER", "SECRET3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HashGate gate;
    HashGate::current = &gate;
    passwordHashHook = &HashGate::hold;
    PayloadWriter request = c.request();
    Answer answer;
    std::thread sending([&] { answer = exchange(c.sender(), c.code, request); });
    const bool started = gate.waitStarted();
    std::future<int32_t> meanwhile;
    bool answeredMeanwhile = false;
    if (started) {
      // Well within the client's own read limit (20 s).
      meanwhile = std::async(std::launch::async, [&] { return readerGets(); });
      answeredMeanwhile = meanwhile.wait_for(15s) == std::future_status::ready;
    }
    gate.release();
    sending.join();
    passwordHashHook = nullptr;
    ASSERT_TRUE(started) << "no hash was made";
    EXPECT_TRUE(answeredMeanwhile) << "another client waited for the hash";
    EXPECT_EQ(meanwhile.get(), protocol::kDone);
    EXPECT_EQ(gate.started, 1);
    if (c.code == protocol::kInsert) {
      EXPECT_GT(answer.first, 0);
    } else {
      EXPECT_EQ(answer.first, protocol::kDone);
    }
    TestClient again(port);
    EXPECT_GT(again.login(c.id, c.password), 0) << "the hash stored is of the password sent";
  }
}

}  // namespace
}  // namespace varnel::test
