// Every record table is registered once, in its fixed order, with the stored
// columns of existing database files: names, order, types, targets, indices.

#include "records/record_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine286/class.h"
#include "engine286/database.h"
#include "engine286/file_layout.h"
#include "engine286/record.h"
#include "engine286/schema.h"
#include "records/employee.h"
#include "records/product.h"
#include "server/dispatch/exception_log.h"
#include "support/temp_dir.h"

namespace {

using varnel::test::TempDir;

constexpr int kString = dbFieldString, kInt1 = dbFieldInt1, kInt2 = dbFieldInt2, kInt4 = dbFieldInt4,
              kBool = dbFieldBool, kReal8 = dbFieldReal8, kRef = dbFieldReference, kArray = dbFieldArray,
              kDate = dbFieldStructure;

struct Column {
  const char* name;
  int type;
  const char* target = "";  // referenced table (of the element, for arrays)
  int index = 0;            // HASHED or INDEXED
};

struct TableColumns {
  const char* table;
  std::vector<Column> columns;
};

const std::vector<TableColumns>& expectedTables() {
  static const std::vector<TableColumns> tables = {
      {"Employee",
       {{"id", kString}, {"name", kString}, {"password", kString}, {"permission", kInt4}, {"oid", kInt4},
        {"version", kInt1}, {"remark", kString}, {"insertPermission", kInt4}, {"updatePermission", kInt4},
        {"deletePermission", kInt4}, {"email", kString}, {"telephone", kString}, {"branch", kRef, "Branch"},
        {"messageDate", kDate}, {"hdsn", kInt4}}},
      {"Product",
       {{"barcode", kString, "", HASHED}, {"category", kRef, "ProductCategory"}, {"id", kString},
        {"name", kString}, {"description1", kString}, {"description2", kString}, {"quantity", kInt4},
        {"employee", kRef, "Employee"}, {"branchInfos", kArray, "BranchInfo"}, {"oid", kInt4},
        {"version", kInt1}, {"lastUpdate", kDate}}},
      {"ProductCategory", {{"name", kString}, {"id", kString}, {"oid", kInt4}, {"version", kInt1}}},
      {"Branch",
       {{"name", kString}, {"id", kString}, {"oid", kInt4}, {"version", kInt1}, {"poId", kInt4}, {"po", kString},
        {"soId", kInt4}, {"so", kString}, {"shiftId", kInt4}, {"shift", kString}}},
      {"BranchInfo", {{"branch", kRef, "Branch"}, {"bound", kInt4}, {"quantity", kInt4}}},
      {"PO",
       {{"transDate", kDate, "", INDEXED}, {"id", kInt4}, {"pItems", kArray, "PItem"}, {"employee", kRef, "Employee"},
        {"branch", kRef, "Branch"}, {"oid", kInt4}, {"cancel", kBool}, {"remark", kString}, {"payDate", kDate}}},
      {"PItem", {{"quantity", kInt4}, {"product", kRef, "Product"}}},
      {"SO",
       {{"transDate", kDate, "", INDEXED}, {"id", kInt4}, {"items", kArray, "SItem"}, {"employee", kRef, "Employee"},
        {"branch", kRef, "Branch"}, {"oid", kInt4}, {"cancel", kBool}, {"remark", kString}}},
      {"SItem", {{"quantity", kInt4}, {"product", kRef, "Product"}}},
      {"Shift",
       {{"transDate", kDate, "", INDEXED}, {"id", kInt4}, {"items", kArray, "ShItem"}, {"employee", kRef, "Employee"},
        {"from", kRef, "Branch"}, {"to", kRef, "Branch"}, {"oid", kInt4}, {"cancel", kBool}}},
      {"ShItem", {{"quantity", kInt4}, {"product", kRef, "Product"}}},
      {"Stock",
       {{"transDate", kDate, "", INDEXED}, {"product", kRef, "Product"}, {"employee", kRef, "Employee"},
        {"branch", kRef, "Branch"}, {"quantity", kInt4}, {"oid", kInt4}, {"cancel", kBool}}},
      {"EmpMsg",
       {{"transDate", kDate, "", INDEXED}, {"from", kRef, "Employee"}, {"to", kRef, "Employee"},
        {"message", kString}, {"version", kInt1}, {"oid", kInt4}}},
      {"Mail",
       {{"name", kString}, {"subject", kString}, {"greetingHead", kString}, {"greetingTail", kString},
        {"body", kString}, {"html", kBool}, {"attachment", kString}}},
      {"MailSetup",
       {{"smtpServer", kString}, {"port", kInt2}, {"username", kString}, {"password", kString},
        {"sender", kString}, {"subject", kString}, {"greetingHead", kString}, {"greetingTail", kString},
        {"body", kString}, {"html", kBool}, {"delay", kInt2}, {"attachment", kString}, {"dns", kString}}},
      {"PrintPreviewSetup", {{"pageSize", kInt1}, {"pageHeight", kReal8}, {"pageWidth", kReal8}}},
      {"TarvoException",
       {{"transDate", kDate}, {"command", kInt4}, {"errBuf", kArray}, {"errMsg", kString}}},
  };
  return tables;
}

std::vector<dbFieldDescriptor*> topLevelFields(dbTableDescriptor* table) {
  std::vector<dbFieldDescriptor*> fields;
  dbFieldDescriptor* fd = table->fieldRing;
  do {
    fields.push_back(fd);
    fd = fd->next;
  } while (fd != table->fieldRing);
  return fields;
}

TEST(RecordTables, RegisteredOnceInTheFixedOrder) {
  const auto& tables = registerRecordTables();
  ASSERT_EQ(tables.size(), kRecordTableOrder.size());
  for (size_t i = 0; i < tables.size(); ++i) EXPECT_EQ(tables[i]->name, kRecordTableOrder[i]) << i;
  // A second call registers nothing more.
  EXPECT_EQ(&registerRecordTables(), &tables);
  // The engine's list holds each table once, newest first.
  std::vector<std::string> listed;
  for (dbTableDescriptor* t = dbTableDescriptor::registered(); t != nullptr; t = t->next) listed.push_back(t->name);
  ASSERT_EQ(listed.size(), tables.size());
  for (size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(listed[i], tables[tables.size() - 1 - i]->name);
  EXPECT_EQ(recordTable<Product>(), tables[1]);
  EXPECT_EQ(recordTable("TarvoException"), exceptionLogTable());
  EXPECT_EQ(recordTable("ServerSetup"), nullptr);
}

TEST(RecordTables, DescriptorsMatchTheStoredColumns) {
  const auto& expected = expectedTables();
  ASSERT_EQ(expected.size(), kRecordTableOrder.size());
  for (const TableColumns& want : expected) {
    SCOPED_TRACE(want.table);
    dbTableDescriptor* table = recordTable(want.table);
    ASSERT_NE(table, nullptr);
    std::vector<dbFieldDescriptor*> fields = topLevelFields(table);
    ASSERT_EQ(fields.size(), want.columns.size());
    EXPECT_EQ(table->nColumns, int(want.columns.size()));
    for (size_t i = 0; i < fields.size(); ++i) {
      const Column& column = want.columns[i];
      dbFieldDescriptor* fd = fields[i];
      SCOPED_TRACE(column.name);
      EXPECT_STREQ(fd->name, column.name);
      EXPECT_EQ(fd->dbType, column.type);
      std::string target = fd->dbType == dbFieldArray ? fd->subfields->targetTableName : fd->targetTableName;
      EXPECT_EQ(target, column.target);
      if (column.type == kDate) {
        // A date is stored as its one int4 component "stamp", which carries
        // the tree index when the column has one.
        dbFieldDescriptor* stamp = table->findField(std::string(column.name) + ".stamp");
        ASSERT_NE(stamp, nullptr);
        EXPECT_EQ(stamp->dbType, kInt4);
        EXPECT_EQ(stamp->indexKinds & (HASHED | INDEXED), column.index);
      } else {
        EXPECT_EQ(fd->indexKinds & (HASHED | INDEXED), column.index);
      }
    }
    // Every member of the class is described (the engine warns otherwise).
    EXPECT_GT(table->memSize, 0u);
  }
  // The exception log's buffer is an array of int1.
  EXPECT_EQ(recordTable("TarvoException")->findField("errBuf[]")->dbType, kInt1);
}

// A new database file gets every table with its columns in the stored order.
TEST(RecordTables, NewDatabaseStoresEveryTableWithItsColumns) {
  TempDir dir;
  registerRecordTables();
  dbDatabase db;
  ASSERT_TRUE(db.open("VarnelNet"));
  ASSERT_TRUE(dbLoadSchema(db, true, true));
  db.lock();
  for (const TableColumns& want : expectedTables()) {
    SCOPED_TRACE(want.table);
    dbTableDescriptor* table = dbFindBoundTable(db, want.table);
    ASSERT_NE(table, nullptr);
    const auto* row = reinterpret_cast<const dbTable*>(db.getRow(table->tableOid));
    const char* bytes = reinterpret_cast<const char*>(row);
    EXPECT_STREQ(bytes + row->name.offset, want.table);
    EXPECT_EQ(row->nColumns, want.columns.size());
    std::vector<std::string> topLevel;
    for (uint32_t i = 0; i < row->fields.count; ++i) {
      const char* at = bytes + row->fields.offset + i * sizeof(dbField);
      const auto* field = reinterpret_cast<const dbField*>(at);
      std::string name = at + field->name.offset;
      if (name.find_first_of(".[") == std::string::npos) topLevel.push_back(name);
      if (name == "barcode") {
        EXPECT_NE(field->hashTable, 0u);
      }
    }
    ASSERT_EQ(topLevel.size(), want.columns.size());
    for (size_t i = 0; i < topLevel.size(); ++i) EXPECT_EQ(topLevel[i], want.columns[i].name);
  }
  // An empty barcode is stored as the empty text.
  Product product;
  product.barcode = "";
  product.id = "P1";
  oid_t oid = dbInsertRecord(db, recordTable<Product>(), &product);
  db.commit();
  db.lock();
  Product fetched;
  fetched.barcode = "x";
  dbFetchRecord(db, recordTable<Product>(), oid, &fetched);
  ASSERT_NE(fetched.barcode, nullptr);
  EXPECT_STREQ(fetched.barcode, "");
  EXPECT_STREQ(fetched.id, "P1");
  EXPECT_FALSE(fetched.lastUpdate.isValid());
  db.commit();
  dbUnbindTables(db);
  db.close();
}

TEST(RecordTables, VersionWrapsAsASignedByte) {
  const struct {
    int8_t before, after;
  } cases[] = {{0, 1}, {126, 127}, {127, -128}, {-128, -127}, {-1, 0}};
  for (const auto& c : cases) EXPECT_EQ(nextVersion(c.before), c.after) << int(c.before);
}

TEST(RecordTables, ConstructorDefaults) {
  Employee e;
  EXPECT_STREQ(e.id, "");
  EXPECT_STREQ(e.password, "");
  EXPECT_TRUE(e.branch.isNull());
  EXPECT_FALSE(e.messageDate.isValid());
  Product p;
  EXPECT_TRUE(p.category.isNull());
  EXPECT_EQ(p.branchInfos.length(), 0);
  EXPECT_FALSE(p.lastUpdate.isValid());
}

}  // namespace
