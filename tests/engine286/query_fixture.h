#pragma once
// Record types with a field of every kind a condition can name, and a fixture
// that opens a database holding a few of them and selects by evaluating
// compiled conditions on every row.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine286/class.h"
#include "engine286/compiler.h"
#include "engine286/database.h"
#include "engine286/interpreter.h"
#include "engine286/query.h"
#include "engine286/record.h"
#include "engine286/schema.h"
#include "engine286/sort.h"
#include "support/temp_dir.h"

namespace varnel::test {

struct QBranch {
  const char* name = nullptr;
  int32_t code = 0;
  static constexpr const char* dbTableName = "QBranch";
  static dbFieldDescriptor* describe() { return dbFieldList({DB_FIELD(QBranch, name), DB_FIELD(QBranch, code)}); }
};

// A stock item with one field of each stored type; "from" names a branch as
// the system's messages and transfers do.
struct QItem {
  int32_t id = 0;
  const char* name = nullptr;
  int32_t quantity = 0;
  signed char small = 0;
  int16_t medium = 0;
  int64_t big = 0;
  float ratio = 0;
  double price = 0;
  bool active = false;
  dbReference<QBranch> branch;
  dbReference<QBranch> from;
  dbDateTime transDate;
  dbArray<dbReference<QBranch>> branches;
  dbArray<signed char> codes;
  static constexpr const char* dbTableName = "QItem";
  static dbFieldDescriptor* describe() {
    return dbFieldList({DB_FIELD(QItem, id), DB_FIELD(QItem, name), DB_FIELD(QItem, quantity), DB_FIELD(QItem, small),
                        DB_FIELD(QItem, medium), DB_FIELD(QItem, big), DB_FIELD(QItem, ratio),
                        DB_FIELD(QItem, price), DB_FIELD(QItem, active), DB_FIELD(QItem, branch),
                        DB_FIELD(QItem, from), DB_FIELD(QItem, transDate), DB_FIELD(QItem, branches),
                        DB_FIELD(QItem, codes)});
  }
};

// Descriptors of both tables, registered for the life of the object.
struct QueryTables {
  QueryTables()
      : branchTable("QBranch", nullptr, sizeof(QBranch), &QBranch::describe),
        itemTable("QItem", nullptr, sizeof(QItem), &QItem::describe) {}
  dbTableDescriptor branchTable;
  dbTableDescriptor itemTable;
};

// A database in a fresh directory with the two tables bound.
class QueryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    tables = std::make_unique<QueryTables>();
    db = std::make_unique<dbDatabase>();
    db->setAllowDroppingColumns(true);
    ASSERT_TRUE(db->open("VarnelNet"));
    ASSERT_TRUE(dbLoadSchema(*db, true, true));
    db->lock();
  }
  void TearDown() override {
    db->commit();
    db->close();
    dbUnbindTables(*db);
    db.reset();
    tables.reset();
  }

  dbTableDescriptor* items() { return &tables->itemTable; }
  dbTableDescriptor* branches() { return &tables->branchTable; }

  oid_t addBranch(const char* name, int32_t code) {
    QBranch b;
    b.name = name;
    b.code = code;
    return dbInsertRecord(*db, branches(), &b);
  }
  oid_t addItem(const QItem& item) {
    oid_t oid = dbInsertRecord(*db, items(), &item);
    idOf[oid] = item.id;
    return oid;
  }

  // Every row of the table in row order.
  std::vector<oid_t> rows(dbTableDescriptor* table) {
    std::vector<oid_t> all;
    auto* row = reinterpret_cast<const dbTable*>(db->getRow(table->tableOid));
    for (oid_t oid = row->firstRow; oid != 0; oid = db->getRow(oid)->next) all.push_back(oid);
    return all;
  }

  // The ids of the items the query accepts, in row order; the query must compile.
  std::vector<int32_t> selectIds(dbQuery& query) {
    std::vector<int32_t> ids;
    EXPECT_TRUE(query.compileFor(db.get(), items()));
    if (!query.isCompiled()) return ids;
    for (oid_t oid : rows(items())) {
      if (dbEvaluateCondition(*db, query.tree.get(), oid, items())) ids.push_back(idOf[oid]);
    }
    return ids;
  }
  std::vector<int32_t> selectIds(const char* condition) {
    dbQuery query(condition);
    return selectIds(query);
  }

  // The ids of all items sorted by the query's ORDER BY.
  std::vector<int32_t> sortedIds(const char* text) {
    dbQuery query(text);
    EXPECT_TRUE(query.compileFor(db.get(), items()));
    std::vector<oid_t> oids = rows(items());
    dbSortSelection(*db, query.orderBy, oids.data(), oids.size());
    std::vector<int32_t> ids;
    for (oid_t oid : oids) ids.push_back(idOf[oid]);
    return ids;
  }

  TempDir dir;
  std::unique_ptr<QueryTables> tables;
  std::unique_ptr<dbDatabase> db;
  std::map<oid_t, int32_t> idOf;
};

}  // namespace varnel::test
