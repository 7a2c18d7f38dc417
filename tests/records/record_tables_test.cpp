// Every record table is registered once, in its fixed order, with the stored
// columns of existing database files: names, order, types, targets, indices.
// The registry holds the record tables alone; the server's tables follow them
// (tests/server/operations/server_tables_test.cpp).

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
#include "support/table_columns.h"
#include "support/temp_dir.h"

namespace {

using namespace varnel::test;

// Built once, on the first call, and shared by the descriptor test and the new-file test. Each
// entry gives a table's columns in stored order, the target table of each kRef or kArray column,
// and HASHED or INDEXED on the one column that carries an index: Product's barcode, and transDate
// of PO, SO, Shift, Stock and EmpMsg.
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
  };
  return tables;
}

TEST(RecordTables, RegisteredOnceInTheFixedOrder) {
  // registerRecordTables hands back a reference, so comparing the address a second call returns
  // with this one shows whether that call built a new container.
  const auto& tables = registerRecordTables();
  ASSERT_EQ(tables.size(), kRecordTableOrder.size());
  for (size_t i = 0; i < tables.size(); ++i) EXPECT_EQ(tables[i]->name, kRecordTableOrder[i]) << i;
  // A second call registers nothing more.
  EXPECT_EQ(&registerRecordTables(), &tables);
  // The engine's list holds each table once, in the same order.
  EXPECT_EQ(registeredTableNames(), std::vector<std::string>(kRecordTableOrder.begin(), kRecordTableOrder.end()));
  // Product comes second in the fixed order, so the typed lookup must give the very pointer held
  // at index 1.
  EXPECT_EQ(recordTable<Product>(), tables[1]);
  // The server's tables are none of the registry's.
  EXPECT_EQ(recordTable("TarvoException"), nullptr);
  EXPECT_EQ(recordTable("ServerSetup"), nullptr);
}

TEST(RecordTables, DescriptorsMatchTheStoredColumns) {
  const auto& expected = expectedTables();
  // The size check comes first, so a table left out of expectedTables fails here. The loop then
  // finds each expected table by name, and a name the registry lacks reaches expectDescribed as
  // nullptr.
  ASSERT_EQ(expected.size(), kRecordTableOrder.size());
  for (const TableColumns& want : expected) expectDescribed(recordTable(want.table), want);
}

// A new database file gets every table with its columns in the stored order.
TEST(RecordTables, NewDatabaseStoresEveryTableWithItsColumns) {
  TempDir dir;
  // Registration runs before the database is opened and its schema loaded, so the new file is made
  // with every record table.
  registerRecordTables();
  dbDatabase db;
  ASSERT_TRUE(db.open("VarnelNet"));
  ASSERT_TRUE(dbLoadSchema(db, true, true));
  // Every read below runs between a lock and a commit. The insert and the fetch each get their own
  // pair, so the fetch reads what was committed.
  db.lock();
  for (const TableColumns& want : expectedTables()) expectStored(db, want);
  // An empty barcode is stored as the empty text.
  Product product;
  product.barcode = "";
  product.id = "P1";
  oid_t oid = dbInsertRecord(db, recordTable<Product>(), &product);
  db.commit();
  db.lock();
  Product fetched;
  // The text is preset to "x", so an empty result shows the fetch wrote the stored empty text. A
  // null pointer fails the assertion before the comparison.
  fetched.barcode = "x";
  dbFetchRecord(db, recordTable<Product>(), oid, &fetched);
  ASSERT_NE(fetched.barcode, nullptr);
  EXPECT_STREQ(fetched.barcode, "");
  EXPECT_STREQ(fetched.id, "P1");
  // lastUpdate was never set on the inserted product, so its default invalid date is what comes
  // back.
  EXPECT_FALSE(fetched.lastUpdate.isValid());
  db.commit();
  // Tables are unbound from the database before it closes.
  dbUnbindTables(db);
  db.close();
}

// nextVersion adds one in eight-bit two's complement: 127 goes to -128 rather than 128, and -1
// comes back to 0.
TEST(RecordTables, VersionWrapsAsASignedByte) {
  const struct {
    int8_t before, after;
  } cases[] = {{0, 1}, {126, 127}, {127, -128}, {-128, -127}, {-1, 0}};
  for (const auto& c : cases) EXPECT_EQ(nextVersion(c.before), c.after) << int(c.before);
}

// A fresh record holds empty texts rather than null pointers, null references, invalid dates and
// an empty array.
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
