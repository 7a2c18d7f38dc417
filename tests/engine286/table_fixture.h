/*
 * Defines two row structs, Goods with a hashed barcode and Voucher with a tree-indexed date, each
 * listing its fields through describe, plus a gtest fixture around them. A test calls
 * registerTables first and then openDatabase, which opens VarnelNet in the fixture's temporary
 * directory and loads the schema, so the descriptors exist by the time it is loaded. The insert
 * helpers pack a struct into a new row. findBarcode and vouchersBetween query the hash and tree
 * indexes directly through a dbSearchContext, collecting each oid passed to accept. TearDown
 * closes and unbinds whatever is still open.
 */
#pragma once
// Two small record types for the table tests, and a fixture that opens a
// database in a fresh directory and binds the registered tables.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine286/class.h"
#include "engine286/database.h"
#include "engine286/hash_index.h"
#include "engine286/object_space.h"
#include "engine286/record.h"
#include "engine286/schema.h"
#include "engine286/ttree.h"
#include "engine_test_util.h"
#include "support/temp_dir.h"

namespace varnel::test {

// Goods: a hashed text key, like a product's barcode.
struct Goods {
  const char* barcode = nullptr;
  int32_t quantity = 0;
  // An array of references to other Goods rows, stored after the fixed part.
  dbArray<dbReference<Goods>> parts;
  int32_t id = 0;
  static constexpr const char* dbTableName = "Goods";
  static dbFieldDescriptor* describe() {
    return dbFieldList({DB_KEY(Goods, barcode, HASHED), DB_FIELD(Goods, quantity), DB_FIELD(Goods, parts),
                        DB_FIELD(Goods, id)});
  }
};

// Voucher: a date with a tree index, like a document's transDate.
struct Voucher {
  // Stored together with a stamp subfield, transDate.stamp, which carries the tree index.
  dbDateTime transDate;
  int32_t id = 0;
  const char* remark = nullptr;
  dbReference<Goods> goods;
  static constexpr const char* dbTableName = "Voucher";
  static dbFieldDescriptor* describe() {
    return dbFieldList({DB_KEY(Voucher, transDate, INDEXED), DB_FIELD(Voucher, id), DB_FIELD(Voucher, remark),
                        DB_FIELD(Voucher, goods)});
  }
};

// Opens VarnelNet in a temporary directory with the given tables registered.
class TableFixture : public ::testing::Test {
 protected:
  void registerTables() {
    goodsTable = std::make_unique<dbTableDescriptor>("Goods", nullptr, sizeof(Goods), &Goods::describe);
    voucherTable = std::make_unique<dbTableDescriptor>("Voucher", nullptr, sizeof(Voucher), &Voucher::describe);
  }
  void openDatabase() {
    db = std::make_unique<dbDatabase>();
    // Dropping columns is allowed, and dbLoadSchema is passed true for the same option.
    db->setAllowDroppingColumns(true);
    ASSERT_TRUE(db->open("VarnelNet"));
    ASSERT_TRUE(dbLoadSchema(*db, true, true));
  }
  // Close comes before unbinding, and the reset leaves db empty so TearDown does not close a
  // second time.
  void closeDatabase() {
    db->close();
    dbUnbindTables(*db);
    db.reset();
  }
  void TearDown() override {
    if (db) closeDatabase();
  }

  oid_t insertGoods(const char* barcode, int32_t quantity, int32_t id = 0) {
    Goods g;
    g.barcode = barcode;
    g.quantity = quantity;
    g.id = id;
    return dbInsertRecord(*db, goodsTable.get(), &g);
  }
  oid_t insertVoucher(int32_t stamp, int32_t id, const char* remark = "") {
    Voucher v;
    // The stamp is seconds as a time_t, so insertVoucher(5000, …) is found by a 5000..5000 search.
    v.transDate = dbDateTime(time_t(stamp));
    v.id = id;
    v.remark = remark;
    return dbInsertRecord(*db, voucherTable.get(), &v);
  }
  // The table's own row, which holds firstRow, lastRow and nRows.
  const dbTable* tableRow(dbTableDescriptor* table) {
    return reinterpret_cast<const dbTable*>(db->getRow(table->tableOid));
  }
  std::vector<oid_t> chain(dbTableDescriptor* table) {
    std::vector<oid_t> rows;
    for (oid_t oid = tableRow(table)->firstRow; oid != 0; oid = db->getRow(oid)->next) rows.push_back(oid);
    return rows;
  }
  std::vector<oid_t> findBarcode(const std::string& barcode) {
    std::vector<oid_t> found;
    dbFieldDescriptor* fd = goodsTable->findSymbol("barcode");
    dbSearchContext ctx;
    // The key is the text itself; type, size and offset come from the barcode field's descriptor.
    ctx.firstKey = barcode.c_str();
    ctx.type = fd->dbType;
    ctx.sizeofType = fd->dbSize;
    ctx.offs = fd->dbOffset;
    ctx.accept = [&](oid_t oid) { found.push_back(oid); return true; };
    dbDatabaseSpace space(*db);
    dbHashIndex::find(space, fd->hashIndex, ctx);
    return found;
  }
  std::vector<oid_t> vouchersBetween(int32_t from, int32_t till) {
    std::vector<oid_t> found;
    dbFieldDescriptor* fd = voucherTable->findField("transDate.stamp");
    dbSearchContext ctx;
    // Both bounds are inclusive: a 5000..5000 search finds a row stamped 5000.
    ctx.firstKey = &from;
    ctx.lastKey = &till;
    ctx.type = fd->dbType;
    ctx.sizeofType = fd->dbSize;
    ctx.offs = fd->dbOffset;
    ctx.accept = [&](oid_t oid) { found.push_back(oid); return true; };
    dbDatabaseSpace space(*db);
    dbTreeIndex::find(space, fd->treeIndex, ctx);
    return found;
  }

  // It is declared first, so it is built before, and destroyed after, the descriptors and the
  // database.
  TempDir dir;
  std::unique_ptr<dbTableDescriptor> goodsTable, voucherTable;
  std::unique_ptr<dbDatabase> db;
};

}  // namespace varnel::test
