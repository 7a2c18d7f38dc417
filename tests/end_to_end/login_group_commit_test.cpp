// A login checks the password with the database lock released. Its lookup
// may have seen requests of other clients whose batch is not on disk yet,
// and the worker is handed a ticket of that batch. Refused or not, the login
// must let that ticket go: a worker holding one forever keeps every batch
// dropped after it (a disk too full for its commit) remembered for as long
// as the server runs.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "engine286/cursor.h"
#include "engine286/exception.h"
#include "running_server.h"
#include "server/operations/password_hash.h"
#include "support/file_fault_seams.h"

namespace varnel::test {
namespace {

using namespace std::chrono_literals;

class LoginGroupCommit : public RunningServer {
 protected:
  void TearDown() override {
    dbDatabase::crashPointHook = nullptr;
    commitsToFailForSpace = 0;
    RunningServer::TearDown();
  }
  // A request of the test's own: a branch stored and soft-committed, its
  // batch left waiting for a commit. Its ticket.
  uint64_t storedNotYetDurable(const std::string& name) {
    keep.push_back(name);
    const char* text = keep.back().c_str();
    db().lock();
    Branch b;
    b.name = b.id = b.po = b.so = b.shift = text;
    insert(b);
    return db().softCommit();
  }
};

TEST_F(LoginGroupCommit, ARefusedLoginLetsTheTicketOfWhatItSawGo) {
  // A check long enough for the test's commit to end while it runs.
  constexpr int kSlowCheck = 2000000;
  addEmployee("SLOW", hashPassword("pw", kSlowCheck));
  const uint64_t workBefore = passwordWorkDone();
  const uint64_t pending = storedNotYetDurable("A");
  auto refused = std::async(std::launch::async, [this] {
    TestClient colleague(port);
    colleague.c.readLimitSeconds = 120;
    return colleague.login("SLOW", "wrong");
  });
  // The login has looked the employee up (seeing the pending batch) and is
  // checking the password; the batch becomes durable meanwhile.
  for (auto until = std::chrono::steady_clock::now() + 60s; passwordWorkDone() < workBefore + kSlowCheck;) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the login never checked the password";
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(db().waitForBatch(pending), dbDatabase::dbBatchDurable);
  ASSERT_EQ(refused.get(), -2);

  dbDatabase::crashPointHook = &failCommitsForSpace;
  // Dropped batches with stored ones between them: each is remembered
  // apart while a thread may still ask about it.
  for (int i = 0; i < 10; i++) {
    commitsToFailForSpace = 1;
    ASSERT_EQ(db().waitForBatch(storedNotYetDurable("X" + std::to_string(i))), dbDatabase::dbBatchOutOfSpace);
    ASSERT_EQ(db().waitForBatch(storedNotYetDurable("W" + std::to_string(i))), dbDatabase::dbBatchDurable);
  }
  EXPECT_LE(db().getDroppedBatchesKept(), 1u) << "a worker still holds a ticket from before them";
}

}  // namespace
}  // namespace varnel::test
