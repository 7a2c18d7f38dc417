// The synchronisation wrappers and the mapped file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "db_checker.h"
#include "engine286/sync.h"
#include "platform/mapped_file.h"
#include "support/temp_dir.h"

namespace {

TEST(SyncSemaphore, SignalZeroChangesNothingAndDrainEmptiesIt) {
  dbSyncSemaphore sem;
  // A zero signal adds nothing, so the wait with 0 that follows fails.
  sem.signal(0);
  EXPECT_EQ(sem.available(), 0u);
  // A wait with 0 reports at once whether a unit could be taken.
  EXPECT_FALSE(sem.wait(0u));
  sem.signal(3);
  EXPECT_EQ(sem.available(), 3u);
  EXPECT_TRUE(sem.wait(0u));
  // drain removes whatever units remain.
  sem.drain();
  EXPECT_EQ(sem.available(), 0u);
  EXPECT_FALSE(sem.wait(1u));
}

TEST(SyncSemaphore, ASignalBeforeTheWaitIsNotLost) {
  dbSyncSemaphore sem;
  // The unit is posted before the thread starts, so the wait must take it and return instead of
  // blocking.
  sem.signal(1);
  std::thread waiter([&] { sem.wait(); });
  waiter.join();
  EXPECT_EQ(sem.available(), 0u);
}

TEST(SyncMutex, UninitialisedMutexDoesNothing) {
  dbMutex mutex;
  // Destroying a mutex that was never initialised leaves it uninitialised, and lock and unlock
  // then do nothing.
  mutex.destroy();
  EXPECT_FALSE(mutex.isInitialized());
  mutex.lock();
  mutex.lock();  // would deadlock if it were a real lock
  mutex.unlock();
  mutex.unlock();
}

TEST(SyncEvent, WaitReleasesTheMutexUntilSignalled) {
  dbMutex mutex;
  dbSyncEvent event;
  std::atomic<bool> woke{false};
  // The main thread holds the mutex before the signaller starts, so the signal can come only after
  // wait has released it.
  mutex.lock();
  std::thread signaller([&] {
    dbCriticalSection cs(mutex);  // possible only while the waiter has let go
    event.signal();
  });
  // wait holds the mutex again when it returns, hence the unlock below.
  event.wait(mutex);
  woke = true;
  mutex.unlock();
  signaller.join();
  EXPECT_TRUE(woke);
  EXPECT_TRUE(event.isSignalled());  // manual reset
  event.reset();
  EXPECT_FALSE(event.isSignalled());
}

TEST(MappedFile, NewFileIsZerosOfTheInitialSize) {
  varnel::test::TempDir dir;
  varnel::MappedFile file;
  // A new file is created and mapped at 1 MiB.
  ASSERT_EQ(file.open("new.bin"), 0);
  ASSERT_EQ(file.map(1 << 20), 0);
  EXPECT_EQ(file.size(), size_t(1) << 20);
  file.close();
  std::vector<uint8_t> bytes = varnel::test::readWholeFile("new.bin");
  ASSERT_EQ(bytes.size(), size_t(1) << 20);
  EXPECT_EQ(std::vector<uint8_t>(bytes.size(), 0), bytes);
  struct stat st;
  ASSERT_EQ(::stat("new.bin", &st), 0);
  // The file is created with owner read and write only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(MappedFile, GrowthKeepsTheBaseAndTheContents) {
  varnel::test::TempDir dir;
  varnel::MappedFile file;
  ASSERT_EQ(file.open("grow.bin"), 0);
  ASSERT_EQ(file.map(8192), 0);
  char* base = file.base();
  std::memset(base, 'a', 8192);
  const char* inside = base + 100;  // a pointer into the old view
  // Growing to 3 MiB must keep the same base, so pointers into the old view stay valid, and it
  // must zero-fill the new range.
  ASSERT_EQ(file.grow(3 << 20), 0);
  EXPECT_EQ(file.base(), base);
  EXPECT_EQ(*inside, 'a');
  EXPECT_EQ(base[8192], 0);
  EXPECT_EQ(base[(3 << 20) - 1], 0);
  base[(3 << 20) - 1] = 'z';
  ASSERT_EQ(file.flush(), 0);
  file.close();
  std::vector<uint8_t> bytes = varnel::test::readWholeFile("grow.bin");
  ASSERT_EQ(bytes.size(), size_t(3) << 20);
  EXPECT_EQ(bytes[0], 'a');
  EXPECT_EQ(bytes.back(), 'z');
  // After close, grow fails with EBADF.
  EXPECT_EQ(file.grow(size_t(3) << 31), EBADF);
}

TEST(MappedFile, SecondOpenerCannotTakeTheLock) {
  varnel::test::TempDir dir;
  varnel::MappedFile first, second;
  ASSERT_EQ(first.open("locked.bin"), 0);
  ASSERT_EQ(first.tryLock(), 0);
  ASSERT_EQ(second.open("locked.bin"), 0);
  // A second opener gets EWOULDBLOCK while the first holds the lock, and closing the first
  // releases it.
  EXPECT_EQ(second.tryLock(), EWOULDBLOCK);
  first.close();
  EXPECT_EQ(second.tryLock(), 0);
}

}  // namespace
