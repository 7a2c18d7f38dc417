// Space in 16-byte quanta, object ids, and file growth.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "engine286/tarvo_database.h"
#include "engine_test_util.h"
#include "platform/mapped_file.h"
#include "support/temp_dir.h"

namespace varnel::test {
namespace {

class Storage : public ::testing::Test {
 protected:
  void SetUp() override { openDatabase(); }
  void TearDown() override {
    if (db->isOpen()) db->close();
    EXPECT_DATABASE_CONSISTENT(kDbFile);
  }
  void openDatabase(size_t initIndexSize = 0x10000) {
    db = std::make_unique<tarvoDatabase>(dbDatabase::dbAllAccess, 0x100000, 0x400000, initIndexSize);
    ASSERT_TRUE(db->open("VarnelNet"));
    db->lock();
  }
  // Commits, checks the file, and starts the next transaction.
  void commitAndCheck() {
    db->commit();
    EXPECT_DATABASE_CONSISTENT(kDbFile);
    db->lock();
  }
  // Space held by a record, so that the checker finds no leak.
  offs_t newSpace(size_t size) { return entryOffset(db->getObjectEntry(db->allocateRow(size))); }
  uint32_t bitmapPageCount() {
    uint32_t n = 0;
    while (!isFreeEntry(db->getObjectEntry(dbBitmapId + n))) n++;
    return n;
  }

  TempDir dir;
  std::unique_ptr<tarvoDatabase> db;
};

TEST_F(Storage, PageMultiplesAreAlignedAndSmallObjectsPack) {
  std::set<offs_t> seen;
  for (size_t size : {16, 4096, 40, 8192, 1000, 12288, 4096, 24}) {
    offs_t offset = newSpace(size);
    SCOPED_TRACE(size);
    EXPECT_EQ(offset % 16, 0u);
    if (size % 4096 == 0) {
      EXPECT_EQ(offset % 4096, 0u);
    }
    EXPECT_TRUE(seen.insert(offset).second);
  }
  oid_t record = insertPatternRecord(*db, 100, 7);
  EXPECT_TRUE(hasPattern(*db, record, 100, 7));
  commitAndCheck();
}

TEST_F(Storage, SmallObjectGoesIntoTheLowBitsOfAPartlyUsedByte) {
  // The metatable row leaves two free quanta at the top of its last bitmap byte.
  // The first change copies bitmap page 3; the copy is page-aligned, so it
  // leaves the two free quanta after the metatable row alone.
  oid_t first = db->newObject(dbHashItemObject);  // 12 bytes: one quantum
  EXPECT_EQ(entryOffset(db->getObjectEntry(first)), 536576u + 992);
  oid_t a = db->newObject(dbHashItemObject);
  EXPECT_EQ(entryOffset(db->getObjectEntry(a)), 536576u + 1008);
  oid_t b = db->newObject(dbHashItemObject);
  oid_t c = db->newObject(dbHashItemObject);
  offs_t placeB = entryOffset(db->getObjectEntry(b));
  EXPECT_EQ(entryOffset(db->getObjectEntry(c)), placeB + 16);
  // Freed in the same transaction: free again at once, and the rover goes back.
  db->releaseObject(b);
  EXPECT_EQ(newSpace(16), placeB);
  commitAndCheck();
}

TEST_F(Storage, CommittedSpaceIsFreeOnlyAfterCommit) {
  oid_t victim = insertPatternRecord(*db, 200, 1);
  offs_t place = entryOffset(db->getObjectEntry(victim));
  commitAndCheck();
  db->releaseObject(victim);
  offs_t during = db->allocateSpace(212);
  EXPECT_NE(during, place);  // the committed copy stays until commit
  db->freeSpace(during, 212);
  commitAndCheck();
  EXPECT_EQ(newSpace(212), place);
  commitAndCheck();
}

TEST_F(Storage, FreedOidsAreReusedLastFreedFirstBeforeTheIndexGrows) {
  oid_t first = db->allocateOids(900);
  ASSERT_EQ(first, dbFirstUserId);
  for (oid_t oid = first; oid < first + 900; oid++) db->assignObject(oid, db->allocateSpace(12), dbHashItemObject);
  db->releaseObject(9000);
  db->releaseObject(9001);
  EXPECT_EQ(db->allocateOids(1), 9001u);
  EXPECT_EQ(db->allocateOids(1), 9000u);
  EXPECT_EQ(db->allocateOids(1), first + 900);
  for (oid_t oid : {9000u, 9001u, first + 900}) db->assignObject(oid, db->allocateSpace(12), dbHashItemObject);
  commitAndCheck();
  // Across a commit too, and no bitmap-page oid is ever handed out.
  db->releaseObject(8500);
  commitAndCheck();
  EXPECT_EQ(db->allocateOids(1), 8500u);
  db->assignObject(8500, db->allocateSpace(12), dbHashItemObject);
  commitAndCheck();
}

TEST_F(Storage, FullIndexDoublesItsCapacity) {
  db->close();
  ASSERT_EQ(::unlink(kDbFile), 0);
  openDatabase(0);  // the smallest index: 9216 entries
  uint32_t capacity = db->getHeader()->root[1].indexCapacity;
  ASSERT_EQ(capacity, 9216u);
  oid_t first = db->allocateOids(capacity - dbFirstUserId);
  for (oid_t oid = first; oid < capacity; oid++) db->assignObject(oid, db->allocateSpace(12), dbHashItemObject);
  EXPECT_EQ(db->getHeader()->root[1].indexCapacity, capacity);
  oid_t next = db->allocateOids(1);
  EXPECT_EQ(next, capacity);
  EXPECT_EQ(db->getHeader()->root[1].indexCapacity, 2 * capacity);
  db->assignObject(next, db->allocateSpace(12), dbHashItemObject);
  commitAndCheck();
  dbHeader* h = db->getHeader();
  EXPECT_EQ(h->committedRoot, 1u);
  EXPECT_EQ(h->root[0].indexCapacity, 2 * capacity);
  EXPECT_EQ(h->root[1].indexCapacity, 2 * capacity);
  EXPECT_EQ(h->root[1].usedOids, capacity + 1);
}

TEST_F(Storage, OidLookupsFromOutsideAreChecked) {
  oid_t item = db->newObject(dbHashItemObject);
  oid_t record = insertPatternRecord(*db, 8, 3);
  uint32_t capacity = db->getHeader()->root[1].indexCapacity;
  struct Case {
    oid_t oid;
    bool record;
  };
  const Case cases[] = {{0, false},           {dbMetaTableId, true},    {2, false},         {item, false},
                        {record, true},       {record + 1, false},      {capacity - 1, false}, {capacity, false},
                        {capacity + 5000, false}, {0xFFFFFFFFu, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(db->isLiveRecord(c.oid), c.record) << c.oid;
    if (c.oid >= db->getWorkingUsedSize()) {
      EXPECT_EQ(db->getObjectEntry(c.oid), dbFreeEntry) << c.oid;
    }
  }
  EXPECT_THROW(db->getRow(item), dbException);
  EXPECT_THROW(db->getObject(capacity + 1), dbException);
  EXPECT_THROW(db->shadowRow(item), dbException);
  commitAndCheck();
}

TEST_F(Storage, GrowthAddsNineBitmapPagesRightAfterTheObjectsPartInTheNewRegion) {
  // Make bitmap page 3 private, then find the free run that ends the space it
  // covers, and leave only 63 quanta of it free.
  newSpace(16);
  ASSERT_EQ(bitmapPageCount(), 2u);
  const uint8_t* bits = reinterpret_cast<const uint8_t*>(db->getObject(3));
  uint32_t runStart = dbQuantaPerBitmapPage;
  while (runStart > 0 && !((bits[(runStart - 1) >> 3] >> ((runStart - 1) & 7)) & 1)) runStart--;
  ASSERT_GT(dbQuantaPerBitmapPage - runStart, 1000u);
  size_t fillSize = size_t(dbQuantaPerBitmapPage - runStart - 63) * 16 - 8;  // not a page multiple
  offs_t fill = newSpace(fillSize);
  EXPECT_EQ(fill, dbBytesPerBitmapPage + runStart * 16u);
  EXPECT_EQ(db->getHeader()->fileSize, 1048576u);

  // 4000 bytes fit nowhere: the object starts in the 63 trailing quanta and
  // goes on into the new region, and the file doubles.
  offs_t object = newSpace(4000);
  EXPECT_EQ(object, 1048576u - 63 * 16);
  EXPECT_EQ(db->getHeader()->fileSize, 2097152u);
  ASSERT_EQ(bitmapPageCount(), 11u);
  uint32_t inRegion = 4000 - 63 * 16;  // 2992 bytes, so the pages start at the next 4096
  offs_t pages = 1048576 + ((inRegion + 4095) / 4096) * 4096;
  for (oid_t k = 0; k < 9; k++) EXPECT_EQ(db->getObjectEntry(4 + k), (pages + k * 4096) | dbPageObject) << k;
  commitAndCheck();

  // The space after the new pages is usable, and page multiples stay aligned.
  offs_t big = newSpace(3 * 4096);
  EXPECT_EQ(big % 4096, 0u);
  EXPECT_GE(big, pages + 9 * 4096);
  commitAndCheck();
}

TEST_F(Storage, LargeObjectsGrowTheFileByWholeRuns) {
  std::vector<oid_t> rows;
  for (uint32_t i = 0; i < 6; i++) rows.push_back(insertPatternRecord(*db, 700000 + i * 100000, i));
  commitAndCheck();
  for (uint32_t i = 0; i < 6; i++) EXPECT_TRUE(hasPattern(*db, rows[i], 700000 + i * 100000, i)) << i;
  EXPECT_GE(db->getHeader()->fileSize, 6u * 700000);
  db->close();
  EXPECT_DATABASE_CONSISTENT(kDbFile);
  openDatabase();
  for (uint32_t i = 0; i < 6; i++) EXPECT_TRUE(hasPattern(*db, rows[i], 700000 + i * 100000, i)) << i;
}

TEST_F(Storage, FullDiskIsAFileErrorNotACrash) {
  commitAndCheck();
  db->commit();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A file-size limit stands in for a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {1536 * 1024, 1536 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    int result = 1;
    try {
      db->lock();
      db->allocateSpace(900000);
      result = 2;
    } catch (const dbException& e) {
      result = (e.getErrCode() == dbDatabase::FileError && e.getMsg() != nullptr &&
                std::string(e.getMsg()) == "Failed to extend file")
                   ? 0
                   : 3;
    }
    _exit(result);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  db->lock();
}

// A disk that fills while the file grows: the file system may have extended
// the file in part before it gave up.
int extendHalfThenFail(int fd, off_t offset, off_t length) {
  if (ftruncate(fd, offset + length / 2) != 0) return errno;
  return ENOSPC;
}

TEST_F(Storage, AFailedGrowthLeavesTheFileAsItWasAndTheDatabaseGoesOn) {
  oid_t kept = insertPatternRecord(*db, 1000, 1);
  commitAndCheck();
  uint32_t sizeBefore = db->getHeader()->fileSize;

  varnel::MappedFile::spaceAllocatorHook = &extendHalfThenFail;
  oid_t early = insertPatternRecord(*db, 500, 2);  // fits: stored with the rest, or not at all
  (void)early;
  EXPECT_THROW(insertPatternRecord(*db, 3 * 1024 * 1024, 3), dbOutOfSpace);
  varnel::MappedFile::spaceAllocatorHook = nullptr;
  EXPECT_EQ(db->getHeader()->fileSize, sizeBefore);
  struct stat st;
  ASSERT_EQ(stat(kDbFile, &st), 0);
  EXPECT_EQ(uint64_t(st.st_size), sizeBefore) << "the file is longer than its header says";
  db->rollback();

  db->lock();
  oid_t big = insertPatternRecord(*db, 3 * 1024 * 1024, 4);
  commitAndCheck();
  db->close();
  openDatabase();
  EXPECT_TRUE(hasPattern(*db, kept, 1000, 1));
  EXPECT_TRUE(hasPattern(*db, big, 3 * 1024 * 1024, 4));
}

// ---- Bitmap pages copied per commit ----

// Bytes [offset, offset + size) of the file held by an object.
struct Extent {
  offs_t offset;
  size_t size;
  bool overlaps(const Extent& other) const {
    return offset < other.offset + other.size && other.offset < offset + size;
  }
};

class CopiedBitmapPages : public Storage {
 protected:
  Extent extentOf(oid_t oid) {
    return Extent{entryOffset(db->getObjectEntry(oid)), db->getRow(oid)->size};
  }
  // Records of the body size, committed, spread over several bitmap pages.
  std::vector<oid_t> committedRecords(size_t count, uint32_t bodySize) {
    std::vector<oid_t> oids;
    for (size_t i = 0; i < count; i++) oids.push_back(insertPatternRecord(*db, bodySize, uint32_t(i)));
    commitAndCheck();
    return oids;
  }
  // The record's body rewritten with a new seed in a private copy.
  void rewrite(oid_t oid, uint32_t bodySize, uint32_t seed) {
    char* body = reinterpret_cast<char*>(db->shadowRow(oid)) + sizeof(dbRecord);
    for (uint32_t i = 0; i < bodySize; i++) body[i] = char((seed * 31 + i) & 0xFF);
    std::memcpy(body, &seed, 4);
  }
};

TEST_F(CopiedBitmapPages, AOneRecordUpdateCopiesTheRecordsPageAndAtMostOneOther) {
  // About 7 MiB of records, then 2 MiB freed after them: the updated
  // record, the space after the last record (where small objects go next)
  // and the space after the freed run (where page multiples go next) lie
  // under different bitmap pages.
  constexpr uint32_t kBody = 100;
  std::vector<oid_t> oids = committedRecords(60000, kBody);
  oid_t run = insertPatternRecord(*db, (2u << 20) - sizeof(dbRecord), 1);
  commitAndCheck();
  db->releaseObject(run);
  commitAndCheck();
  std::map<oid_t, uint32_t> seeds;
  std::mt19937 random(7);
  constexpr int kCommits = 400;
  std::map<uint64_t, int> commitsByCopies;
  uint64_t copiedBefore = db->getBitmapPagesCopied();
  for (int i = 0; i < kCommits; i++) {
    oid_t oid = oids[random() % oids.size()];
    uint64_t before = db->getBitmapPagesCopied();
    rewrite(oid, kBody, seeds[oid] = uint32_t(100000 + i));
    db->commit();
    db->lock();
    commitsByCopies[db->getBitmapPagesCopied() - before] += 1;
  }
  double perCommit = double(db->getBitmapPagesCopied() - copiedBefore) / kCommits;
  std::string histogram;
  for (const auto& [copies, commits] : commitsByCopies) {
    histogram += std::to_string(copies) + " pages: " + std::to_string(commits) + " commits; ";
  }
  SCOPED_TRACE(histogram);
  // The record's own bitmap page must be copied; its copy needs space under
  // one more page unless the page can hold it itself. The record's new copy
  // goes under one of these two. (Searching from the rovers alone copied 3
  // pages in almost every commit here.)
  EXPECT_LE(perCommit, 2.1);
  EXPECT_GE(commitsByCopies[1] + commitsByCopies[2], kCommits * 9 / 10);
  for (const auto& [oid, seed] : seeds) ASSERT_TRUE(hasPattern(*db, oid, kBody, seed)) << oid;
  commitAndCheck();
}

TEST_F(CopiedBitmapPages, SpaceTheCommittedStateHoldsIsNotReusedBeforeTheCommit) {
  struct Case {
    const char* what;
    uint32_t body;
    bool commit;  // otherwise the process dies before the commit
  };
  const Case cases[] = {
      {"small objects, then a crash", 100, false},
      {"small objects, then a commit", 100, true},
      {"page multiples, then a crash", 4096 - sizeof(dbRecord), false},
      {"page multiples, then a commit", 8192 - sizeof(dbRecord), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    db->close();
    ASSERT_EQ(::unlink(kDbFile), 0);
    openDatabase();
    std::vector<oid_t> oids = committedRecords(400, c.body);
    std::vector<Extent> committed;
    for (oid_t oid : oids) committed.push_back(extentOf(oid));

    // Every fourth object freed, the next one changed, then new objects of
    // the same size, which go first under the bitmap pages those changes
    // copied: none may take space the committed state still holds.
    std::map<oid_t, uint32_t> changed;
    for (size_t i = 0; i < oids.size(); i += 4) {
      db->releaseObject(oids[i]);
      rewrite(oids[i + 1], c.body, changed[oids[i + 1]] = uint32_t(1000 + i));
    }
    std::vector<oid_t> added;
    for (uint32_t k = 0; k < 250; k++) added.push_back(insertPatternRecord(*db, c.body, 5000 + k));
    std::vector<oid_t> placed = added;
    for (const auto& [oid, seed] : changed) placed.push_back(oid);
    for (oid_t oid : placed) {
      for (const Extent& e : committed) ASSERT_FALSE(extentOf(oid).overlaps(e)) << oid << " at " << e.offset;
    }

    if (c.commit) {
      commitAndCheck();
      db->close();
      EXPECT_DATABASE_CONSISTENT(kDbFile);
      openDatabase();
    } else {
      db.reset();  // no close: the file stays as a crash leaves it
      EXPECT_DATABASE_CONSISTENT(kDbFile, CheckOptions{false});
      openDatabase();
    }
    // What each object id holds now: a freed id may have been handed out
    // again to a new object.
    std::map<oid_t, int64_t> seedOf;  // -1: no live record
    for (uint32_t i = 0; i < oids.size(); i++) seedOf[oids[i]] = i;
    for (uint32_t k = 0; k < added.size(); k++) seedOf.emplace(added[k], -1);
    if (c.commit) {
      for (size_t i = 0; i < oids.size(); i += 4) seedOf[oids[i]] = -1;
      for (const auto& [oid, seed] : changed) seedOf[oid] = seed;
      for (uint32_t k = 0; k < added.size(); k++) seedOf[added[k]] = 5000 + k;
    }
    for (const auto& [oid, seed] : seedOf) {
      if (seed < 0) {
        EXPECT_FALSE(db->isLiveRecord(oid)) << oid;
      } else {
        EXPECT_TRUE(hasPattern(*db, oid, c.body, uint32_t(seed))) << oid;
      }
    }
    commitAndCheck();
  }
}

TEST_F(CopiedBitmapPages, AllocationAfterARollbackToASavepointKeepsTheFileConsistent) {
  constexpr uint32_t kBody = 100;
  constexpr uint32_t kPageBody = 4096 - sizeof(dbRecord);
  std::vector<oid_t> oids = committedRecords(3000, kBody);
  std::map<oid_t, std::pair<uint32_t, uint32_t>> expected;  // oid: body size, seed
  for (uint32_t i = 0; i < oids.size(); i++) expected[oids[i]] = {kBody, i};

  // The first request of a batch changes records and adds some.
  for (uint32_t i = 0; i < 600; i += 3) rewrite(oids[i], kBody, expected[oids[i]].second = 10000 + i);
  for (uint32_t k = 0; k < 50; k++) expected[insertPatternRecord(*db, kBody, 20000 + k)] = {kBody, 20000 + k};
  uint64_t first = db->softCommit();
  ASSERT_NE(first, 0u);

  // The second copies bitmap pages of its own, then is refused.
  uint64_t copied = db->getBitmapPagesCopied();
  db->lock();
  for (uint32_t i = 0; i < 3000; i += 7) rewrite(oids[i], kBody, 30000 + i);
  for (uint32_t i = 1; i < 3000; i += 11) db->releaseObject(oids[i]);
  for (uint32_t k = 0; k < 40; k++) insertPatternRecord(*db, k % 2 ? kPageBody : kBody, 40000 + k);
  EXPECT_GT(db->getBitmapPagesCopied(), copied);
  db->rollback();

  // The third allocates after the rollback, small objects and page
  // multiples, and changes what the first request changed.
  db->lock();
  for (uint32_t k = 0; k < 40; k++) {
    uint32_t body = k % 2 ? kPageBody : kBody;
    expected[insertPatternRecord(*db, body, 50000 + k)] = {body, 50000 + k};
  }
  for (uint32_t i = 0; i < 600; i += 6) rewrite(oids[i], kBody, expected[oids[i]].second = 60000 + i);
  uint64_t third = db->softCommit();
  ASSERT_TRUE(db->waitDurable(third));
  EXPECT_TRUE(db->waitDurable(first));
  EXPECT_DATABASE_CONSISTENT(kDbFile);

  db->close();
  openDatabase();
  for (const auto& [oid, what] : expected) EXPECT_TRUE(hasPattern(*db, oid, what.first, what.second)) << oid;
  commitAndCheck();
}

}  // namespace
}  // namespace varnel::test
