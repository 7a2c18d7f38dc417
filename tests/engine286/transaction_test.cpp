// Commit by shadow paging, rollback, recovery of a file left dirty, and index
// growth inside one transaction.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine286/tarvo_database.h"
#include "engine_test_util.h"
#include "support/temp_dir.h"

namespace varnel::test {
namespace {

// Reads the modification time down to the nanosecond, so a test can tell that nothing wrote to the
// file even when all its steps fall within one second.
struct timespec modificationTime(const char* path) {
  struct stat st {};
  ::stat(path, &st);
  return st.st_mtim;
}

// Each test begins with a freshly opened database. TearDown closes whatever is still open and runs
// the consistency checker, so every test also checks the file state it leaves behind. The TempDir
// member lives exactly as long as the fixture.
class Transactions : public ::testing::Test {
 protected:
  void SetUp() override { reopen(); }
  void TearDown() override {
    if (db && db->isOpen()) db->close();
    EXPECT_DATABASE_CONSISTENT(kDbFile);
  }
  // Closes only an open database, so it serves both SetUp (db still null) and a test that already
  // closed the file. A new tarvoDatabase object each time means later reads come from the file,
  // not from the previous object's memory.
  void reopen() {
    if (db && db->isOpen()) db->close();
    db = std::make_unique<tarvoDatabase>();
    ASSERT_TRUE(db->open("VarnelNet"));
  }
  // The checker runs after the commit, on the file as committed.
  void commitAndCheck() {
    db->commit();
    EXPECT_DATABASE_CONSISTENT(kDbFile);
  }

  // A table row chained into the metatable, with rows appended the way the
  // record layer appends them (the previous last row linked in place).
  oid_t addTable() {
    // Appends a new table row to the metatable's row chain. The metatable is shadowed before its
    // fields change. Only the part after the dbRecord header is zeroed, keeping the header that
    // allocateRow filled in. When the chain is empty (lastRow 0), the new row also becomes
    // firstRow.
    oid_t table = db->allocateRow(sizeof(dbTable));
    dbTable* meta = reinterpret_cast<dbTable*>(db->shadowRow(dbMetaTableId));
    dbTable* row = reinterpret_cast<dbTable*>(db->getObject(table));
    std::memset(reinterpret_cast<char*>(row) + sizeof(dbRecord), 0, sizeof(dbTable) - sizeof(dbRecord));
    row->prev = meta->lastRow;
    if (meta->lastRow != 0) {
      reinterpret_cast<dbRecord*>(db->getObject(meta->lastRow))->next = table;
    } else {
      meta->firstRow = table;
    }
    meta->lastRow = table;
    meta->nRows += 1;
    return table;
  }
  oid_t appendRow(oid_t table, uint32_t seed) {
    oid_t oid = insertPatternRecord(*db, 20, seed);
    // The table row is shadowed, but the old last row's next link is written in place through
    // getObject. The rollback test checks that this in-place link is undone as well.
    dbTable* t = reinterpret_cast<dbTable*>(db->shadowRow(table));
    reinterpret_cast<dbRecord*>(db->getObject(oid))->prev = t->lastRow;
    if (t->lastRow != 0) {
      reinterpret_cast<dbRecord*>(db->getObject(t->lastRow))->next = oid;  // in place
    } else {
      t->firstRow = oid;
    }
    t->lastRow = oid;
    t->nRows += 1;
    return oid;
  }

  TempDir dir;
  std::unique_ptr<tarvoDatabase> db;
};

// Runs a write lock with a commit, a shared lock with a commit, and a write lock with a rollback,
// none changing anything. The file bytes, its modification time and its clean dirty flag must all
// stay exactly as they were after the reopen.
TEST_F(Transactions, ACommitThatChangedNothingWritesNothing) {
  db->close();
  reopen();  // the file is clean now
  std::vector<uint8_t> before = readWholeFile(kDbFile);
  struct timespec mtime = modificationTime(kDbFile);
  db->lock();
  EXPECT_EQ(db->getObjectEntry(dbMetaTableId), 536576u);
  db->commit();
  db->acquireLock(dbDatabase::dbSharedLock);
  db->commit();
  db->lock();
  db->rollback();
  EXPECT_EQ(readWholeFile(kDbFile), before);
  struct timespec after = modificationTime(kDbFile);
  EXPECT_EQ(after.tv_sec, mtime.tv_sec);
  EXPECT_EQ(after.tv_nsec, mtime.tv_nsec);
  EXPECT_EQ(readHeader(kDbFile).dirtyFlag, 0u);
}

// Each commit flips committedRoot: 0 to 1 after the first, back to 0 after the second. Shadowing
// first without changing it still leaves an old copy for the commit to free. After the reopen,
// both records must read back intact.
TEST_F(Transactions, CommitFlipsTheRootAndLeavesBothIndexAreasEqual) {
  db->lock();
  oid_t first = insertPatternRecord(*db, 100, 1);
  commitAndCheck();
  EXPECT_EQ(readHeader(kDbFile).committedRoot, 1u);
  db->lock();
  oid_t second = insertPatternRecord(*db, 100, 2);
  db->shadowRow(first);  // a changed committed record: its old copy is freed by the commit
  commitAndCheck();
  EXPECT_EQ(readHeader(kDbFile).committedRoot, 0u);
  reopen();
  db->lock();
  EXPECT_TRUE(hasPattern(*db, first, 100, 1));
  EXPECT_TRUE(hasPattern(*db, second, 100, 2));
  db->commit();
}

// After the rollback, the appended row is no longer live, the in-place next link of last is back
// to 0, and the table's lastRow and nRows are restored. Appending again reuses the same oid at an
// offset no later than before, with no growth of the file.
TEST_F(Transactions, RollbackRestoresTheCommittedStateAndUnlinksAppendedRows) {
  db->lock();
  oid_t table = addTable();
  oid_t last = appendRow(table, 1);
  commitAndCheck();

  db->lock();
  oid_t added = appendRow(table, 2);
  offs_t addedPlace = entryOffset(db->getObjectEntry(added));
  EXPECT_EQ(db->getRow(last)->next, added);
  db->rollback();
  EXPECT_DATABASE_CONSISTENT(kDbFile);

  db->lock();
  EXPECT_FALSE(db->isLiveRecord(added));
  EXPECT_EQ(db->getRow(last)->next, 0u);
  const dbTable* t = reinterpret_cast<const dbTable*>(db->getRow(table));
  EXPECT_EQ(t->lastRow, last);
  EXPECT_EQ(t->nRows, 1u);
  // The space and the oid are handed out again.
  uint32_t fileSize = db->getHeader()->fileSize;
  oid_t again = appendRow(table, 3);
  EXPECT_EQ(again, added);
  EXPECT_LE(entryOffset(db->getObjectEntry(again)), addedPlace);  // first fit from the start again
  EXPECT_EQ(db->getHeader()->fileSize, fileSize);
  commitAndCheck();
}

// Checks that opening a clean file whose committed root is 1 starts from that root: data from the
// commits on either side of the reopen survive.
TEST_F(Transactions, ACleanFileWithRootOneKeepsItsData) {
  db->lock();
  oid_t first = insertPatternRecord(*db, 64, 1);
  commitAndCheck();
  reopen();  // clean, committedRoot 1
  ASSERT_EQ(readHeader(kDbFile).committedRoot, 1u);
  ASSERT_EQ(readHeader(kDbFile).dirtyFlag, 0u);
  db->lock();
  oid_t second = insertPatternRecord(*db, 64, 2);
  commitAndCheck();
  reopen();
  db->lock();
  EXPECT_TRUE(hasPattern(*db, first, 64, 1));
  EXPECT_TRUE(hasPattern(*db, second, 64, 2));
  db->commit();
}

// Resetting the pointer without close leaves the dirty flag at 1. Reopening must recover the last
// commit: kept is still there, even though its release in the lost transaction was never
// committed. lost is not live, and kept's next link is 0 again.
TEST_F(Transactions, AFileLeftDirtyIsRecoveredToItsLastCommit) {
  db->lock();
  oid_t table = addTable();
  oid_t kept = appendRow(table, 1);
  commitAndCheck();
  db->lock();
  oid_t lost = appendRow(table, 2);
  db->releaseObject(kept);  // undone too
  db.reset();               // no close: the file stays dirty, as after a crash
  EXPECT_EQ(readHeader(kDbFile).dirtyFlag, 1u);
  EXPECT_DATABASE_CONSISTENT(kDbFile, CheckOptions{false});

  reopen();
  db->lock();
  EXPECT_TRUE(hasPattern(*db, kept, 20, 1));
  EXPECT_FALSE(db->isLiveRecord(lost));
  EXPECT_EQ(db->getRow(kept)->next, 0u);
  db->commit();
  db->close();
  EXPECT_EQ(readHeader(kDbFile).dirtyFlag, 0u);
}

// Index growth past the initial 65,536 entries inside one transaction, from
// either committed root, then commit or rollback.
struct GrowthCase {
  // Used as the instance's test name by the generator at the end of the file.
  const char* name;
  // True when one commit runs first, so the grown index belongs to root 1 instead of root 0.
  bool startAtRootOne;
  bool commit;
};

class IndexGrowth : public Transactions, public ::testing::WithParamInterface<GrowthCase> {};

// 70,000 objects pass the 65,536 entries, so the working root's index (1 - root) grows to 131,072
// within the transaction. A commit must leave both roots at 131,072 with usedOids exactly kObjects
// higher. After the reopen, every 997th item must read back (i, i*7). A rollback must restore the
// used size and the 65,536 capacity and free the first new oid.
TEST_P(IndexGrowth, InOneTransaction) {
  const GrowthCase& c = GetParam();
  oid_t early = 0;
  if (c.startAtRootOne) {
    db->lock();
    early = insertPatternRecord(*db, 40, 99);
    commitAndCheck();
  }
  uint32_t root = readHeader(kDbFile).committedRoot;
  ASSERT_EQ(root, c.startAtRootOne ? 1u : 0u);
  uint32_t usedBefore = readHeader(kDbFile).root[root].usedOids;

  db->lock();
  constexpr uint32_t kObjects = 70000;
  std::vector<oid_t> oids;
  oids.reserve(kObjects);
  for (uint32_t i = 0; i < kObjects; i++) {
    oid_t oid = db->newObject(dbHashItemObject);
    uint32_t* item = reinterpret_cast<uint32_t*>(db->getObject(oid));
    item[0] = 0;
    item[1] = i;
    item[2] = i * 7;
    oids.push_back(oid);
  }
  // Adds a changed committed record after the index has grown. The record must still read back
  // after either commit or rollback.
  if (early != 0) db->shadowRow(early);
  EXPECT_EQ(db->getHeader()->root[1 - root].indexCapacity, 131072u);

  if (c.commit) {
    commitAndCheck();
    dbHeader h = readHeader(kDbFile);
    EXPECT_EQ(h.committedRoot, 1 - root);
    EXPECT_EQ(h.root[0].indexCapacity, 131072u);
    EXPECT_EQ(h.root[1].indexCapacity, 131072u);
    EXPECT_EQ(h.root[1 - root].usedOids, usedBefore + kObjects);
    reopen();
    db->lock();
    for (uint32_t i = 0; i < kObjects; i += 997) {
      const uint32_t* item = reinterpret_cast<const uint32_t*>(db->getObject(oids[i]));
      EXPECT_EQ(item[1], i);
      EXPECT_EQ(item[2], i * 7);
    }
    if (early != 0) {
      EXPECT_TRUE(hasPattern(*db, early, 40, 99));
    }
  } else {
    db->rollback();
    EXPECT_DATABASE_CONSISTENT(kDbFile);
    db->lock();
    EXPECT_EQ(db->getWorkingUsedSize(), usedBefore);
    EXPECT_EQ(db->getHeader()->root[1 - root].indexCapacity, 65536u);
    EXPECT_EQ(db->getObjectEntry(oids[0]), dbFreeEntry);
    if (early != 0) {
      EXPECT_TRUE(hasPattern(*db, early, 40, 99));
    }
    // The next transaction works on the restored index.
    oid_t after = insertPatternRecord(*db, 40, 5);
    commitAndCheck();
    reopen();
    db->lock();
    EXPECT_TRUE(hasPattern(*db, after, 40, 5));
  }
  db->commit();
}

INSTANTIATE_TEST_SUITE_P(Cases, IndexGrowth,
                         ::testing::Values(GrowthCase{"RootZeroCommit", false, true},
                                           GrowthCase{"RootZeroRollback", false, false},
                                           GrowthCase{"RootOneCommit", true, true},
                                           GrowthCase{"RootOneRollback", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnel::test
