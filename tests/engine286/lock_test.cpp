// The database lock: mutual exclusion among many threads, writers first, and
// the deadlock of two shared holders that both upgrade.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "engine286/tarvo_database.h"
#include "engine_test_util.h"
#include "support/temp_dir.h"

namespace varnel::test {
namespace {

class Locks : public ::testing::Test {
 protected:
  void SetUp() override {
    db = std::make_unique<tarvoDatabase>();
    ASSERT_TRUE(db->open("VarnelNet"));
  }
  void TearDown() override {
    if (db->isOpen()) db->close();
    EXPECT_DATABASE_CONSISTENT(kDbFile);
  }
  // Waits until the lock state satisfies the predicate (the other threads have
  // reached their wait); no time limit of its own.
  template <class Predicate>
  void waitFor(Predicate predicate) {
    while (!predicate(db->getLockState())) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // A thread that takes the lock, notes its turn in `order`, and lets go.
  std::thread takesItsTurn(dbDatabase::dbLockType type, std::atomic<int>& order, std::atomic<int>& turn,
                           bool longReader = false) {
    return std::thread([this, type, &order, &turn, longReader] {
      db->attach();
      db->setLongReader(longReader);
      db->acquireLock(type);
      turn = ++order;
      db->commit();
      db->detach();
    });
  }

  TempDir dir;
  std::unique_ptr<tarvoDatabase> db;
};

TEST_F(Locks, ManyWritersExcludeEachOtherAndNoWakeUpIsLost) {
  db->lock();
  oid_t counter = db->allocateRow(sizeof(dbRecord) + 4);
  *reinterpret_cast<uint32_t*>(db->getObject(counter) + sizeof(dbRecord)) = 0;
  db->commit();

  constexpr int kThreads = 8;
  constexpr int kCycles = 300;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> changes{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      db->attach();
      for (int i = 0; i < kCycles; i++) {
        db->lock();
        if (inside.fetch_add(1) != 0) overlaps++;
        if ((i + t) % 5 == 0) {
          dbRecord* row = db->shadowRow(counter);
          *reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(row) + sizeof(dbRecord)) += 1;
          changes++;
        }
        inside.fetch_sub(1);
        db->commit();
      }
      db->detach();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(overlaps.load(), 0);
  dbDatabase::LockState state = db->getLockState();
  EXPECT_EQ(state.writers, 0u);
  EXPECT_EQ(state.readers, 0u);
  EXPECT_EQ(state.waitingWriters, 0u);
  db->lock();
  EXPECT_EQ(*reinterpret_cast<const uint32_t*>(db->getObject(counter) + sizeof(dbRecord)), uint32_t(changes.load()));
  db->commit();
}

TEST_F(Locks, WritersGoBeforeReadersThatCameAfterThem) {
  db->commit();  // the opening thread holds nothing
  std::atomic<int> order{0}, writerTurn{0}, lateReaderTurn{0};
  db->acquireLock(dbDatabase::dbSharedLock);  // the main thread reads
  std::thread writer = takesItsTurn(dbDatabase::dbExclusiveLock, order, writerTurn);
  waitFor([](const dbDatabase::LockState& s) { return s.waitingWriters == 1; });
  std::thread lateReader = takesItsTurn(dbDatabase::dbSharedLock, order, lateReaderTurn);
  waitFor([](const dbDatabase::LockState& s) { return s.waitingReaders == 1; });
  db->commit();  // releases the shared lock: the writer first, then the reader
  writer.join();
  lateReader.join();
  EXPECT_EQ(writerTurn, 1);
  EXPECT_EQ(lateReaderTurn, 2);
}

// A writer that waits for a long reader (a report) lets short readers go
// ahead meanwhile, not long ones; once the long reader has gone, no one
// passes it any more.
TEST_F(Locks, ShortReadersGoAheadOfAWriterOnlyWhileALongReaderHoldsTheLock) {
  db->commit();  // the opening thread holds nothing
  std::atomic<int> order{0}, writerTurn{0}, lateLongTurn{0}, lastShortTurn{0};
  db->setLongReader(true);
  db->acquireLock(dbDatabase::dbSharedLock);  // the main thread reports
  db->setLongReader(false);
  std::thread writer = takesItsTurn(dbDatabase::dbExclusiveLock, order, writerTurn);
  waitFor([](const dbDatabase::LockState& s) { return s.waitingWriters == 1; });

  // A get beside the report, the writer still waiting.
  std::atomic<bool> shortMayLeave{false};
  std::thread shortReader([&] {
    db->attach();
    db->acquireLock(dbDatabase::dbSharedLock);
    while (!shortMayLeave) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    db->commit();
    db->detach();
  });
  waitFor([](const dbDatabase::LockState& s) { return s.readers == 2 || s.waitingReaders == 1; });
  if (db->getLockState().readers != 2) {
    ADD_FAILURE() << "the get waits behind the writer, which waits for the report";
    shortMayLeave = true;
    db->commit();
    writer.join();
    shortReader.join();
    return;
  }
  EXPECT_EQ(db->getLockState().waitingWriters, 1u);

  // Another report waits for the writer.
  std::thread lateLong = takesItsTurn(dbDatabase::dbSharedLock, order, lateLongTurn, /*longReader=*/true);
  waitFor([](const dbDatabase::LockState& s) { return s.waitingReaders == 1; });

  // The report ends; a get that comes now waits for the writer too.
  db->commit();
  std::thread lastShort = takesItsTurn(dbDatabase::dbSharedLock, order, lastShortTurn);
  waitFor([](const dbDatabase::LockState& s) { return s.waitingReaders == 2; });
  EXPECT_EQ(writerTurn, 0) << "the writer waits for the get that went ahead";
  shortMayLeave = true;
  shortReader.join();
  writer.join();
  lateLong.join();
  lastShort.join();
  EXPECT_EQ(writerTurn, 1);
  EXPECT_GT(lateLongTurn, 1);
  EXPECT_GT(lastShortTurn, 1);
}

TEST_F(Locks, TwoSharedHoldersUpgradingDeadlockWithClassSeven) {
  db->commit();
  std::atomic<bool> firstHasShared{false};
  std::atomic<bool> mainHasShared{false};
  std::atomic<bool> firstUpgraded{false};
  std::thread first([&] {
    db->attach();
    db->acquireLock(dbDatabase::dbSharedLock);
    firstHasShared = true;
    while (!mainHasShared) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    db->acquireLock(dbDatabase::dbExclusiveLock);  // waits for the other reader
    firstUpgraded = true;
    db->commit();
    db->detach();
  });
  while (!firstHasShared) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  db->acquireLock(dbDatabase::dbSharedLock);
  mainHasShared = true;
  waitFor([](const dbDatabase::LockState& s) { return s.upgradeWaiting != 0; });
  EXPECT_FALSE(firstUpgraded);

  std::optional<dbException> raised;
  testing::internal::CaptureStderr();
  try {
    db->acquireLock(dbDatabase::dbExclusiveLock);
  } catch (const dbException& e) {
    raised = e;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Deadlock is caused by upgrading shared locks to exclusive");
  ASSERT_TRUE(raised.has_value());
  EXPECT_EQ(raised->getErrCode(), dbDatabase::Deadlock);

  db->rollback();  // gives up the shared lock: the first thread upgrades
  first.join();
  EXPECT_TRUE(firstUpgraded);
}

TEST_F(Locks, ChangesOfAThreadThatDetachedWithoutCommitAreCommittedLater) {
  db->commit();
  oid_t oid = 0;
  std::thread worker([&] {
    db->attach();
    db->lock();
    oid = insertPatternRecord(*db, 32, 5);
    db->detach(dbDatabase::dbDestroyContextOnDetach);  // releases the lock, keeps the changes
  });
  worker.join();
  db->commit();  // nothing held by this thread, but the changes are pending
  db->close();
  ASSERT_TRUE(db->open("VarnelNet"));
  db->lock();
  EXPECT_TRUE(hasPattern(*db, oid, 32, 5));
  db->commit();
}

TEST_F(Locks, ReleasingLocksResetsTheThreadsCursors) {
  static int resets = 0;
  resets = 0;
  dbCursorReset = [](dbL2List* link) {
    resets++;
    link->unlink();
  };
  // Nothing registers cursors yet; an empty list resets nothing.
  db->lock();
  db->commit();
  EXPECT_EQ(resets, 0);
  dbL2List list, a, b;
  list.link(&a);
  list.link(&b);
  dbResetThreadCursors(list);
  EXPECT_EQ(resets, 2);
  EXPECT_TRUE(list.isEmpty());
  dbCursorReset = nullptr;
}

}  // namespace
}  // namespace varnel::test
