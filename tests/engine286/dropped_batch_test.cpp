// A batch whose commit finds no room in the file is dropped whole. Every
// request of it is told so, however late its thread asks (even after later
// batches were committed), and no request of a batch committed after it is
// told it failed.

#include <cerrno>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "table_fixture.h"
#include "support/file_fault_seams.h"

namespace varnel::test {
namespace {

class DroppedBatch : public TableFixture {
 protected:
  void SetUp() override {
    registerTables();
    openDatabase();
  }

  // One request of the calling thread: a product, soft-committed.
  uint64_t request(const char* barcode) {
    db->lock();
    insertGoods(barcode, 1);
    return db->softCommit();
  }

  // A request on a thread of its own (a worker): it soft-commits at once,
  // then asks what became of it only once `ask` is set.
  struct LateWaiter {
    std::promise<void> softCommitted, ask;
    std::future<dbDatabase::dbBatchOutcome> answer;
    bool asked = false;

    void letAsk() {
      asked = true;
      ask.set_value();
    }
    // A test that failed before it let the waiter ask must not wait for it
    // for ever.
    ~LateWaiter() {
      if (answer.valid() && !asked) ask.set_value();
    }
  };
  void startLateWaiter(LateWaiter& w, const char* barcode) {
    w.answer = std::async(std::launch::async, [this, &w, barcode] {
      db->attach();
      uint64_t ticket = request(barcode);
      w.softCommitted.set_value();
      w.ask.get_future().wait();
      dbDatabase::dbBatchOutcome outcome = db->waitForBatch(ticket);
      db->detach();
      return outcome;
    });
    w.softCommitted.get_future().wait();
  }

  bool stored(const char* barcode) { return findBarcode(barcode).size() == 1; }

  FileFaultSeams seams;
};

TEST_F(DroppedBatch, NoWaiterOfADroppedBatchIsToldDurableAndNoneOfALaterOneFailed) {
  // X and Y share a batch whose commit finds no room.
  uint64_t x = request("X");
  LateWaiter y;
  startLateWaiter(y, "Y");
  commitsToFailForSpace = 1;
  EXPECT_EQ(db->waitForBatch(x), dbDatabase::dbBatchOutOfSpace);

  // The next batch, Z and W1, is committed before Y's thread looks.
  LateWaiter z;
  startLateWaiter(z, "Z");
  EXPECT_EQ(db->waitForBatch(request("W1")), dbDatabase::dbBatchDurable);

  // And one more dropped after it, before Z's thread looks.
  commitsToFailForSpace = 1;
  EXPECT_EQ(db->waitForBatch(request("W2")), dbDatabase::dbBatchOutOfSpace);

  y.letAsk();
  z.letAsk();
  EXPECT_EQ(y.answer.get(), dbDatabase::dbBatchOutOfSpace) << "a request of the dropped batch was told it is stored";
  EXPECT_EQ(z.answer.get(), dbDatabase::dbBatchDurable) << "a stored request was told it failed";

  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round == 0 ? "as the server left it" : "reopened");
    db->lock();
    EXPECT_FALSE(stored("X"));
    EXPECT_FALSE(stored("Y"));
    EXPECT_TRUE(stored("Z"));
    EXPECT_TRUE(stored("W1"));
    EXPECT_FALSE(stored("W2"));
    db->commit();
    EXPECT_DATABASE_CONSISTENT("VarnelNet.tvo");
    closeDatabase();
    openDatabase();
  }
  // The database goes on.
  EXPECT_EQ(db->waitForBatch(request("V")), dbDatabase::dbBatchDurable);
}

// A commit made outside the group commit (a window's, a close) that finds no
// room drops the batch it would have written all the same: the requests
// waiting for it are told so, and the next commit stores what came after.
TEST_F(DroppedBatch, APlainCommitThatFindsNoRoomDropsTheBatchOfOthersToo) {
  LateWaiter y;
  startLateWaiter(y, "Y");
  commitsToFailForSpace = 1;
  db->lock();
  insertGoods("X", 1);
  EXPECT_THROW(db->commit(), dbOutOfSpace);
  db->rollback();  // nothing left to undo
  EXPECT_EQ(db->waitForBatch(request("Z")), dbDatabase::dbBatchDurable);
  y.letAsk();
  EXPECT_EQ(y.answer.get(), dbDatabase::dbBatchOutOfSpace);
  db->lock();
  EXPECT_FALSE(stored("X"));
  EXPECT_FALSE(stored("Y"));
  EXPECT_TRUE(stored("Z"));
  db->commit();
  EXPECT_DATABASE_CONSISTENT("VarnelNet.tvo");
}

// Dropped batches are remembered only while a thread may still ask about
// them, so a long run of them does not pile up.
TEST_F(DroppedBatch, DroppedBatchesAreForgottenOnceNoThreadCanAsk) {
  for (int i = 0; i < 50; i++) {
    LateWaiter y;
    startLateWaiter(y, ("Y" + std::to_string(i)).c_str());
    commitsToFailForSpace = 1;
    EXPECT_EQ(db->waitForBatch(request(("X" + std::to_string(i)).c_str())), dbDatabase::dbBatchOutOfSpace);
    EXPECT_EQ(db->waitForBatch(request(("W" + std::to_string(i)).c_str())), dbDatabase::dbBatchDurable);
    y.letAsk();
    EXPECT_EQ(y.answer.get(), dbDatabase::dbBatchOutOfSpace);
  }
  EXPECT_LE(db->getDroppedBatchesKept(), 1u);
}

// A request that lets go of its lock before it ends (a reader writing a long
// reply from what it gathered, a login checking a password) still answers for
// what it saw: the ticket its request ends with covers the batch it saw, so a
// reply built from a dropped batch is never sent as if it stood.
TEST_F(DroppedBatch, ARequestThatLetGoOfItsLockEarlyAnswersForTheBatchItSaw) {
  struct Case {
    const char* name;
    dbDatabase::dbLockType lock;
    int commitsFailing;
    dbDatabase::dbBatchOutcome expected;
  };
  const Case cases[] = {
      {"a reader, the batch dropped", dbDatabase::dbSharedLock, 1, dbDatabase::dbBatchOutOfSpace},
      {"a reader, the batch stored", dbDatabase::dbSharedLock, 0, dbDatabase::dbBatchDurable},
      {"a writer that changed nothing, the batch dropped", dbDatabase::dbExclusiveLock, 1,
       dbDatabase::dbBatchOutOfSpace},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LateWaiter seen;
    startLateWaiter(seen, ("SEEN" + std::to_string(round++)).c_str());
    dbDatabase::dbBatchOutcome outcome = std::async(std::launch::async, [&] {
      db->attach();
      db->acquireLock(c.lock);
      uint64_t early = db->softCommit();  // gathered; the reply is written without the lock
      uint64_t atEnd = db->softCommit();  // the request ends
      EXPECT_NE(early, 0u);
      EXPECT_EQ(atEnd, early);
      commitsToFailForSpace = c.commitsFailing;
      dbDatabase::dbBatchOutcome o = db->waitForBatch(atEnd);
      db->detach();
      return o;
    }).get();
    EXPECT_EQ(outcome, c.expected);
    seen.letAsk();
    EXPECT_EQ(seen.answer.get(), c.expected);
  }
  EXPECT_EQ(db->waitForBatch(request("AFTER")), dbDatabase::dbBatchDurable);
  EXPECT_LE(db->getDroppedBatchesKept(), 1u);
}

}  // namespace
}  // namespace varnel::test
