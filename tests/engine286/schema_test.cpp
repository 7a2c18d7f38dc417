// The stored schema: first open, unchanged reopen, and conversions.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>

#include "table_fixture.h"

namespace varnel::test {
namespace {

// The tests here register and open the tables themselves, so they can check the file as the first
// open leaves it.
class Schema : public TableFixture {};

TEST_F(Schema, FirstOpenAddsTheTablesInOneCommit) {
  registerTables();
  openDatabase();
  // The schema of a new file goes in as its first commit, so the committed root is 1. The file
  // keeps its initial 1048576 bytes, the same size stat reports on disk.
  dbHeader h = readHeader(kDbFile);
  EXPECT_EQ(h.committedRoot, 1u);
  EXPECT_EQ(h.fileSize, 1048576u);
  struct stat st;
  ASSERT_EQ(stat(kDbFile, &st), 0);
  EXPECT_EQ(st.st_size, 1048576);
  // The metatable row was copied by the schema transaction.
  EXPECT_NE(db->getObjectEntry(dbMetaTableId), 536576u);
  EXPECT_EQ(db->getObjectEntry(dbMetaTableId) & 7, 0u);
  const dbTable* meta = reinterpret_cast<const dbTable*>(db->getRow(dbMetaTableId));
  // The metatable holds two rows, one for each registered table.
  EXPECT_EQ(meta->nRows, 2u);
  // The most recently registered table is added first.
  EXPECT_EQ(meta->firstRow, voucherTable->tableOid);
  EXPECT_EQ(meta->lastRow, goodsTable->tableOid);
  // The stored field records of Voucher, and its tree index on the stamp.
  const dbTable* row = tableRow(voucherTable.get());
  EXPECT_EQ(row->size, voucherTable->tableRowSize());
  EXPECT_EQ(row->fields.count, 5u);
  EXPECT_EQ(row->fixedSize, 32u);
  EXPECT_EQ(row->nColumns, 4u);
  const char* bytes = reinterpret_cast<const char*>(row);
  // For each field: name, target table, type code, offset in the row, size, and whether it has a
  // tree index.
  const struct {
    const char* name;
    const char* target;
    uint32_t type, offset, size;
    bool tree;
  } expected[] = {{"transDate", "", 19, 12, 4, false},
                  {"transDate.stamp", "", 3, 12, 4, true},
                  {"id", "", 3, 16, 4, false},
                  {"remark", "", 7, 20, 8, false},
                  {"goods", "Goods", 8, 28, 4, false}};
  for (uint32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(expected[i].name);
    // Field records lie back to back from fields.offset, and each name string is addressed from
    // the start of its own record.
    const char* at = bytes + row->fields.offset + i * sizeof(dbField);
    const dbField* f = reinterpret_cast<const dbField*>(at);
    EXPECT_STREQ(at + f->name.offset, expected[i].name);
    EXPECT_STREQ(at + f->tableName.offset, expected[i].target);
    EXPECT_STREQ(at + f->inverse.offset, "");
    EXPECT_EQ(f->type, expected[i].type);
    EXPECT_EQ(f->offset, expected[i].offset);
    EXPECT_EQ(f->size, expected[i].size);
    // Voucher declares no hash index, so hashTable is 0 on every field.
    EXPECT_EQ(f->hashTable, 0u);
    EXPECT_EQ(f->tTree != 0, expected[i].tree);
  }
  EXPECT_STREQ(bytes + row->name.offset, "Voucher");
  // The goods reference is bound to the Goods descriptor through its target name.
  EXPECT_EQ(voucherTable->findSymbol("goods")->targetTable, goodsTable.get());
  EXPECT_EQ(dbFindBoundTable(*db, "Goods"), goodsTable.get());
  // The table name follows the five field records: 48 + 5 * 44 = 268.
  EXPECT_EQ(row->name.offset, 48u + 5 * 44);
  db->lock();
  // The low three bits of an object entry hold its kind, and the stamp's index must be a tree
  // header.
  EXPECT_EQ(db->getObjectEntry(voucherTable->findField("transDate.stamp")->treeIndex) & 7, uint32_t(dbTreeHeaderObject));
  db->commit();
  EXPECT_DATABASE_CONSISTENT(kDbFile);
}

TEST_F(Schema, UnchangedClassesTouchNothing) {
  registerTables();
  openDatabase();
  oid_t g = insertGoods("4710001", 3);
  insertVoucher(1000, 1);
  db->commit();
  oid_t hash = goodsTable->findSymbol("barcode")->hashIndex;
  oid_t tree = voucherTable->findField("transDate.stamp")->treeIndex;
  closeDatabase();
  // The snapshot is taken after close, so it holds only committed state.
  std::vector<uint8_t> before = readWholeFile(kDbFile);
  openDatabase();
  // Reopening with the same classes must find the indexes at the same oids.
  EXPECT_EQ(goodsTable->findSymbol("barcode")->hashIndex, hash);
  EXPECT_EQ(voucherTable->findField("transDate.stamp")->treeIndex, tree);
  EXPECT_EQ(findBarcode("4710001"), std::vector<oid_t>{g});
  db->commit();
  closeDatabase();
  // The file must come back byte for byte, so an unchanged schema writes nothing on open.
  EXPECT_TRUE(readWholeFile(kDbFile) == before);
}

// Version 1 and version 2 of one table.
struct ItemV1 {
  int32_t a;
  const char* name;
  int32_t gone;
  int32_t widened;
  double narrowed;
  // name is hashed in every version, so its index can be taken over by a conversion.
  static dbFieldDescriptor* describe() {
    return dbFieldList({DB_FIELD(ItemV1, a), DB_KEY(ItemV1, name, HASHED), DB_FIELD(ItemV1, gone),
                        DB_FIELD(ItemV1, widened), DB_FIELD(ItemV1, narrowed)});
  }
};
// Against ItemV1, gone is dropped, widened turns from int to double and narrowed from double to
// int, and added and the indexed when are new.
struct ItemV2 {
  int32_t a;
  const char* name;
  double widened;
  int32_t narrowed;
  const char* added;
  dbDateTime when;
  static dbFieldDescriptor* describe() {
    return dbFieldList({DB_FIELD(ItemV2, a), DB_KEY(ItemV2, name, HASHED), DB_FIELD(ItemV2, widened),
                        DB_FIELD(ItemV2, narrowed), DB_FIELD(ItemV2, added), DB_KEY(ItemV2, when, INDEXED)});
  }
};
// A class that drops "gone" but keeps everything else as it was.
struct ItemDropOnly {
  int32_t a;
  const char* name;
  int32_t widened;
  double narrowed;
  static dbFieldDescriptor* describe() {
    return dbFieldList({DB_FIELD(ItemDropOnly, a), DB_KEY(ItemDropOnly, name, HASHED), DB_FIELD(ItemDropOnly, widened),
                        DB_FIELD(ItemDropOnly, narrowed)});
  }
};

// These tests open with their own Item descriptor instead of registerTables.
class Conversion : public TableFixture {
 protected:
  // Stores `rows` version-1 items and closes the database.
  void storeVersion1(int rows) {
    // The descriptor lives only until storeVersion1 returns, after the database is closed.
    auto v1 = std::make_unique<dbTableDescriptor>("Item", nullptr, sizeof(ItemV1), &ItemV1::describe);
    openDatabase();
    for (int i = 0; i < rows; ++i) {
      std::string name = "item" + std::to_string(i);
      // For i = 3 this stores gone 1003, widened 30 and narrowed -3.9; for i = 2, narrowed is 2.9.
      ItemV1 item{i, name.c_str(), 1000 + i, i * 10, (i % 2 ? -1 : 1) * (i + 0.9)};
      dbInsertRecord(*db, v1.get(), &item);
    }
    db->commit();
    closeDatabase();
  }
  // Opens with the table registered. The schema is loaded by open or by the
  // explicit step after it, whichever binds the table first.
  void openWith(dbTableDescriptor& table, bool allowDropping) {
    item = &table;
    // A fresh database object is used for each open. The dropping option is set before open and is
    // also passed to dbLoadSchema.
    db = std::make_unique<dbDatabase>();
    db->setAllowDroppingColumns(allowDropping);
    // The captured stderr carries the conversion messages the tests look for. The capture is ended
    // on the throwing path as well, before the exception is rethrown.
    testing::internal::CaptureStderr();
    try {
      // dbLoadSchema runs only if open succeeded.
      loaded = db->open("VarnelNet") && dbLoadSchema(*db, true, allowDropping);
    } catch (...) {
      log = testing::internal::GetCapturedStderr();
      throw;
    }
    log = testing::internal::GetCapturedStderr();
  }
  // After a refused open: nothing may stay bound or half-done.
  void abandon() {
    // A refused open can leave the database open, so rollback discards any half-done conversion
    // before close.
    if (db->isOpen()) {
      db->rollback();
      db->close();
    }
    // Unbinding runs in every case, so the descriptor, which lives on the test's stack, is not
    // left bound; the reset keeps TearDown from closing again.
    dbUnbindTables(*db);
    db.reset();
  }
  bool loaded = false;
  std::string log;
  dbTableDescriptor* item = nullptr;
};

TEST_F(Conversion, AddedDroppedAndRetypedColumns) {
  storeVersion1(40);
  dbTableDescriptor v2("Item", nullptr, sizeof(ItemV2), &ItemV2::describe);
  openWith(v2, true);
  ASSERT_TRUE(loaded);
  // Both messages must appear in the captured log.
  EXPECT_NE(log.find("column gone dropped"), std::string::npos) << log;
  EXPECT_NE(log.find("new column added"), std::string::npos) << log;
  int i = 0;
  // Rows come back in insertion order, so the i-th row carries a = i.
  for (oid_t oid = reinterpret_cast<const dbTable*>(db->getRow(v2.tableOid))->firstRow; oid != 0;
       oid = db->getRow(oid)->next, ++i) {
    ItemV2 x{};
    dbFetchRecord(*db, &v2, oid, &x);
    EXPECT_EQ(x.a, i);
    EXPECT_EQ(std::string(x.name), "item" + std::to_string(i));
    EXPECT_EQ(x.widened, double(i * 10));
    EXPECT_EQ(x.narrowed, (i % 2 ? -1 : 1) * i);  // 2.9 -> 2, -3.9 -> -3
    EXPECT_STREQ(x.added, "");
    EXPECT_EQ(x.when.getStamp(), 0);  // a new column starts at 0
  }
  EXPECT_EQ(i, 40);
  // Six columns plus the when.stamp subfield make 7 stored fields.
  EXPECT_EQ(reinterpret_cast<const dbTable*>(db->getRow(v2.tableOid))->fields.count, 7u);
  // The hash index was taken over; the new tree index was built from the rows.
  dbFieldDescriptor* name = v2.findSymbol("name");
  dbSearchContext ctx;
  std::vector<oid_t> found;
  // item7 occurs once among the 40 names, so the taken-over hash index must yield exactly one row.
  ctx.firstKey = "item7";
  ctx.type = name->dbType;
  ctx.sizeofType = name->dbSize;
  ctx.offs = name->dbOffset;
  ctx.accept = [&](oid_t oid) { found.push_back(oid); return true; };
  dbDatabaseSpace space(*db);
  dbHashIndex::find(space, name->hashIndex, ctx);
  ASSERT_EQ(found.size(), 1u);
  dbFieldDescriptor* stamp = v2.findField("when.stamp");
  ASSERT_NE(stamp->treeIndex, 0u);
  found.clear();
  // Clears any condition before the context is reused for the walk.
  ctx.condition = nullptr;
  ctx.type = stamp->dbType;
  ctx.sizeofType = stamp->dbSize;
  ctx.offs = stamp->dbOffset;
  // An ascending walk visits every entry, so all 40 rows must be in the newly built tree.
  dbTreeIndex::walkAscending(space, stamp->treeIndex, ctx);
  EXPECT_EQ(found.size(), 40u);
  closeDatabase();
  EXPECT_DATABASE_CONSISTENT(kDbFile);
}

TEST_F(Conversion, DroppingNeedsTheOption) {
  storeVersion1(3);
  // ItemDropOnly differs from the stored table only by the missing gone column.
  dbTableDescriptor dropOnly("Item", nullptr, sizeof(ItemDropOnly), &ItemDropOnly::describe);
  try {
    // Without the option, the open must throw instead of dropping the column.
    openWith(dropOnly, false);
    ADD_FAILURE() << "a stored column was dropped without the option";
  } catch (const dbException& e) {
    EXPECT_EQ(e.getErrCode(), 0);
  }
  // The file must stay consistent after the refused open.
  abandon();
  EXPECT_DATABASE_CONSISTENT(kDbFile);
}

// Version 1 without "gone" and without the hash index on "name".
struct ItemPlain {
  int32_t a;
  const char* name;
  int32_t widened;
  double narrowed;
  // name is a plain field here, so the stored hash index on it is no longer declared.
  static dbFieldDescriptor* describe() {
    return dbFieldList({DB_FIELD(ItemPlain, a), DB_FIELD(ItemPlain, name), DB_FIELD(ItemPlain, widened),
                        DB_FIELD(ItemPlain, narrowed)});
  }
};

struct Ref1 {
  dbReference<Goods> target;
  static dbFieldDescriptor* describe() { return dbFieldList({DB_FIELD(Ref1, target)}); }
};
// It has the same table and field name as Ref1, but the reference now targets Voucher.
struct Ref2 {
  dbReference<Voucher> target;
  static dbFieldDescriptor* describe() { return dbFieldList({DB_FIELD(Ref2, target)}); }
};

TEST_F(Conversion, ReferenceToAnotherTableIsRefused) {
  {
    auto before = std::make_unique<dbTableDescriptor>("Link", nullptr, sizeof(Ref1), &Ref1::describe);
    openDatabase();
    Ref1 r{dbReference<Goods>(9000)};
    dbInsertRecord(*db, before.get(), &r);
    db->commit();
    closeDatabase();
  }
  dbTableDescriptor after("Link", nullptr, sizeof(Ref2), &Ref2::describe);
  // Retargeting a stored reference must throw even with dropping allowed.
  EXPECT_THROW(openWith(after, true), dbException);
  abandon();
  EXPECT_DATABASE_CONSISTENT(kDbFile);
}

TEST_F(Conversion, IndexNoLongerDeclaredByAChangedTableIsDropped) {
  storeVersion1(50);
  oid_t storedHash = 0;
  {
    // A separate database object reads the stored Item row before the changed class is opened.
    dbDatabase probe;
    ASSERT_TRUE(probe.open("VarnelNet"));
    probe.lock();
    const dbTable* meta = reinterpret_cast<const dbTable*>(probe.getRow(dbMetaTableId));
    const char* row = reinterpret_cast<const char*>(probe.getRow(meta->firstRow));
    // Item is the only table, so it is the metatable's first row; 48 + 44 is the second field
    // record, the one for name.
    storedHash = reinterpret_cast<const dbField*>(row + 48 + 44)->hashTable;  // "name"
    probe.commit();
    probe.close();
  }
  ASSERT_NE(storedHash, 0u);
  dbTableDescriptor plain("Item", nullptr, sizeof(ItemPlain), &ItemPlain::describe);
  openWith(plain, true);
  ASSERT_TRUE(loaded);
  // The hash index must be gone both from the field and from the table's hash list.
  EXPECT_EQ(plain.findSymbol("name")->hashIndex, 0u);
  EXPECT_EQ(plain.hashList, nullptr);
  db->lock();
  EXPECT_NE(db->getObjectEntry(storedHash) & 0x80000000u, 0u) << "the old hash header is freed";
  db->commit();
  closeDatabase();
  EXPECT_DATABASE_CONSISTENT(kDbFile);
}

TEST_F(Conversion, GrowsTheFileWhileConverting) {
  // With 60000 rows, the conversion has to grow the file while it rewrites them.
  storeVersion1(60000);
  dbTableDescriptor v2("Item", nullptr, sizeof(ItemV2), &ItemV2::describe);
  size_t sizeBefore = readWholeFile(kDbFile).size();
  openWith(v2, true);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(reinterpret_cast<const dbTable*>(db->getRow(v2.tableOid))->nRows, 60000u);
  int i = 0;
  for (oid_t oid = reinterpret_cast<const dbTable*>(db->getRow(v2.tableOid))->firstRow; oid != 0;
       oid = db->getRow(oid)->next, ++i) {
    ItemV2 x{};
    dbFetchRecord(*db, &v2, oid, &x);
    // ASSERT stops the test at the first bad row instead of reporting thousands of them.
    ASSERT_EQ(x.a, i);
    ASSERT_EQ(std::string(x.name), "item" + std::to_string(i));
    ASSERT_EQ(x.widened, double(i * 10));
  }
  EXPECT_EQ(i, 60000);
  closeDatabase();
  // The closed file must be larger than it was before the conversion.
  EXPECT_GT(readWholeFile(kDbFile).size(), sizeBefore);
  EXPECT_DATABASE_CONSISTENT(kDbFile);
}

}  // namespace
}  // namespace varnel::test
