// The server's database file: every table in the one order the file has (the
// record tables, then the exception log and the server's settings), each
// registered once, and the server's own tables with the stored columns of
// existing files.

#include "server/operations/server_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine286/database.h"
#include "engine286/schema.h"
#include "records/record_tables.h"
#include "server/dispatch/exception_log.h"
#include "support/table_columns.h"
#include "support/temp_dir.h"

namespace {

using namespace varnel::test;

const std::vector<TableColumns>& expectedServerTables() {
  static const std::vector<TableColumns> tables = {
      {"TarvoException", {{"transDate", kDate}, {"command", kInt4}, {"errBuf", kArray}, {"errMsg", kString}}},
      {"ServerSetup", {{"port", kInt4}, {"autoStart", kBool}, {"maxCount", kInt4}, {"maxClient", kInt4}}},
      {"BackupRecord",
       {{"lastBackupDate", kDate}, {"everytime", kBool}, {"everyday", kBool}, {"lastBackup", kInt1},
        {"totalBackup", kInt1}, {"path", kString}, {"path2", kString}, {"backupPath", kBool},
        {"backupPath2", kBool}, {"everyhour", kBool}, {"hour", kInt1}, {"isEveryTime", kBool}}},
  };
  return tables;
}

std::vector<std::string> fileOrder() {
  std::vector<std::string> names(kRecordTableOrder.begin(), kRecordTableOrder.end());
  names.insert(names.end(), kServerTableOrder.begin(), kServerTableOrder.end());
  return names;
}

TEST(ServerTables, RegisteredOnceAfterTheRecordTablesInTheFixedOrder) {
  registerServerTables();
  EXPECT_EQ(registeredTableNames(), fileOrder());
  // A second call, or the record tables' own, registers nothing more.
  registerServerTables();
  registerRecordTables();
  exceptionLogTable();
  EXPECT_EQ(registeredTableNames(), fileOrder());
  EXPECT_EQ(dbTableDescriptor::findRegistered("TarvoException"), exceptionLogTable());
}

TEST(ServerTables, DescriptorsMatchTheStoredColumns) {
  registerServerTables();
  ASSERT_EQ(expectedServerTables().size(), kServerTableOrder.size());
  for (const TableColumns& want : expectedServerTables()) {
    expectDescribed(dbTableDescriptor::findRegistered(want.table), want);
  }
  // The exception log's buffer is an array of int1.
  EXPECT_EQ(exceptionLogTable()->findField("errBuf[]")->dbType, kInt1);
}

// A new file gets the server's tables with their columns, and every table its
// row in the order of registration: the engine hands out the table rows'
// object ids from the newest registered table on, so they fall along the
// file's order.
TEST(ServerTables, NewDatabaseStoresEveryTableInTheFileOrder) {
  TempDir dir;
  registerServerTables();
  dbDatabase db;
  ASSERT_TRUE(db.open("VarnelNet"));
  ASSERT_TRUE(dbLoadSchema(db, true, true));
  db.lock();
  for (const TableColumns& want : expectedServerTables()) expectStored(db, want);
  oid_t previous = 0;
  for (const std::string& name : fileOrder()) {
    SCOPED_TRACE(name);
    dbTableDescriptor* table = dbFindBoundTable(db, name.c_str());
    ASSERT_NE(table, nullptr);
    if (previous != 0) {
      EXPECT_LT(table->tableOid, previous);
    }
    previous = table->tableOid;
  }
  db.commit();
  dbUnbindTables(db);
  db.close();
}

}  // namespace
