// A flush to disk that fails (fdatasync's error, through the file's seam):
// nothing the file holds can be trusted to be on disk any more. The commit
// says so once, with the system's reason; every later lock for writing and
// every commit is refused with that reason and writes nothing anywhere; a
// thread that ends, and the close, raise nothing; the next open recovers the
// last commit that reached the disk. The same ending for a thread whose last
// commit finds no room in the file.

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/mapped_file.h"
#include "table_fixture.h"
#include "support/file_fault_seams.h"

namespace varnel::test {
namespace {

class UnwritableFile : public TableFixture {
 protected:
  void SetUp() override {
    registerTables();
    openDatabase();
  }
  void reopen() {
    closeDatabase();
    openDatabase();
  }

  // What a thread that attaches, runs f and detaches with a commit (as a
  // worker of the server does when it ends) let escape: "" when nothing.
  std::string onAThreadThatEnds(const std::function<void()>& f) {
    std::string escaped;
    std::thread worker([&] {
      db->attach();
      try {
        f();
        db->detach();
      } catch (const std::exception& e) {
        escaped = e.what();
      }
      if (db->isAttached()) escaped += " (still attached)";
    });
    worker.join();
    return escaped;
  }

  FileFaultSeams seams;
};

TEST_F(UnwritableFile, AFailedFlushIsToldOnceAndEveryLaterChangeIsRefusedWithItsReason) {
  db->lock();
  oid_t kept = insertGoods("KEPT", 1);
  ASSERT_TRUE(db->commitDurably());
  std::vector<int> told;
  db->setFileFaultListener([&told](int code) { told.push_back(code); });

  syncsToFail = 1;
  db->lock();
  insertGoods("FAILED", 2);
  testing::internal::CaptureStderr();
  try {
    db->commit();
    ADD_FAILURE() << "the commit whose flush failed returned";
  } catch (const dbException& e) {
    EXPECT_EQ(e.getErrCode(), dbDatabase::FileError);
    EXPECT_EQ(e.getArg(), EIO);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to flush database file: Input/output error\n");
  EXPECT_TRUE(db->isFileUnwritable());
  EXPECT_EQ(db->getFileUnwritableCode(), EIO);
  EXPECT_EQ(told, std::vector<int>{EIO});

  // Each refusal carries the failure's reason, and none is news: nothing is
  // written, least of all a reason of 0 read as "Success".
  testing::internal::CaptureStderr();
  for (const char* refused : {"lock", "commit", "lock on another thread"}) {
    SCOPED_TRACE(refused);
    int code = -1;
    auto attempt = [&] {
      try {
        if (std::strcmp(refused, "commit") == 0) {
          db->commit();
        } else {
          db->lock();
        }
      } catch (const dbFileUnwritable& e) {
        code = e.getArg();
      }
    };
    if (std::strcmp(refused, "lock on another thread") == 0) {
      std::thread other([&] {
        db->attach();
        attempt();
        db->detach(dbDatabase::dbDestroyContextOnDetach);
      });
      other.join();
    } else {
      attempt();
    }
    EXPECT_EQ(code, EIO);
  }
  EXPECT_EQ(onAThreadThatEnds([] {}), "") << "a worker ending after the fault";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(told, std::vector<int>{EIO}) << "told once";

  reopen();
  EXPECT_FALSE(db->isFileUnwritable());
  db->lock();
  EXPECT_EQ(findBarcode("KEPT"), std::vector<oid_t>{kept});
  EXPECT_TRUE(findBarcode("FAILED").empty());
  insertGoods("AFTER", 3);
  EXPECT_TRUE(db->commitDurably()) << "the reopened file takes commits again";
  EXPECT_DATABASE_CONSISTENT(kDbFile);
}

// A thread that ends while a batch waits for its commit commits it; when the
// file has no room for it, the batch is dropped (its requests told so) and
// the thread still ends detached, holding nothing, with the failure raised
// only then.
TEST_F(UnwritableFile, AThreadEndingOnABatchTheFileHasNoRoomForIsDetachedAllTheSame) {
  db->lock();
  insertGoods("KEPT", 1);
  ASSERT_TRUE(db->commitDurably());
  db->lock();
  insertGoods("DROPPED", 2);
  uint64_t waiting = db->softCommit();

  commitsToFailForSpace = 1;
  testing::internal::CaptureStderr();
  std::string escaped = onAThreadThatEnds([] {});
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(escaped, "Failed to extend file") << "raised once detached, never left attached";
  dbDatabase::LockState locks = db->getLockState();
  EXPECT_EQ(locks.writers + locks.readers, 0u);
  EXPECT_EQ(db->waitForBatch(waiting), dbDatabase::dbBatchOutOfSpace);

  reopen();
  db->lock();
  EXPECT_EQ(findBarcode("KEPT").size(), 1u);
  EXPECT_TRUE(findBarcode("DROPPED").empty());
  db->commit();
}

// A close that meets a batch the file has no room for drops it and closes.
TEST_F(UnwritableFile, ACloseOnABatchTheFileHasNoRoomForStillCloses) {
  db->lock();
  insertGoods("KEPT", 1);
  ASSERT_TRUE(db->commitDurably());
  db->lock();
  insertGoods("DROPPED", 2);
  db->softCommit();
  commitsToFailForSpace = 1;
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(db->close());
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(db->isOpen());
  EXPECT_EQ(readHeader(kDbFile).dirtyFlag, 0u);
  dbUnbindTables(*db);
  db.reset();
  openDatabase();
  db->lock();
  EXPECT_EQ(findBarcode("KEPT").size(), 1u);
  EXPECT_TRUE(findBarcode("DROPPED").empty());
  db->commit();
}

}  // namespace
}  // namespace varnel::test
