#pragma once
// The stored columns of a table, written out as existing database files hold
// them, and the checks that a descriptor describes them and that a new file
// stores them: names, order, types, referenced tables and indices.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine286/class.h"
#include "engine286/database.h"
#include "engine286/file_layout.h"
#include "engine286/schema.h"

namespace varnel::test {

inline constexpr int kString = dbFieldString, kInt1 = dbFieldInt1, kInt2 = dbFieldInt2, kInt4 = dbFieldInt4,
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

inline std::vector<dbFieldDescriptor*> topLevelFields(dbTableDescriptor* table) {
  std::vector<dbFieldDescriptor*> fields;
  dbFieldDescriptor* fd = table->fieldRing;
  do {
    fields.push_back(fd);
    fd = fd->next;
  } while (fd != table->fieldRing);
  return fields;
}

// The registered descriptor describes exactly the stored columns.
inline void expectDescribed(dbTableDescriptor* table, const TableColumns& want) {
  SCOPED_TRACE(want.table);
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

// The database (open, schema loaded, locked) stores the table with its
// columns in the stored order.
inline void expectStored(dbDatabase& db, const TableColumns& want) {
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

// The names of the engine's registered tables, oldest first.
inline std::vector<std::string> registeredTableNames() {
  std::vector<std::string> names;
  for (dbTableDescriptor* t = dbTableDescriptor::registered(); t != nullptr; t = t->next) {
    names.insert(names.begin(), t->name);
  }
  return names;
}

}  // namespace varnel::test
