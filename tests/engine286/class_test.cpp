/*
 * Checks how dbTableDescriptor lays out a described struct as a stored row. Each test builds a
 * descriptor from a describe function and compares layoutFields, in order, against expected full
 * names, type codes, offsets, sizes and field numbers. Structured fields such as dates and arrays
 * are followed in that list by their components, with array element components placed relative to
 * the element's start. The tests also cover the index lists, reference targets, the warning for
 * undescribed members, descriptions that registration rejects, and the registration list, which is
 * kept newest first.
 */
#include "engine286/class.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Mixes one-byte, four-byte, string and date fields to give the worked offsets checked below.
struct Sample {
  signed char int1;
  int32_t int4;
  const char* text;
  dbDateTime date;
  static dbFieldDescriptor* describe() {
    return dbFieldList({DB_FIELD(Sample, int1), DB_FIELD(Sample, int4), DB_FIELD(Sample, text),
                        DB_FIELD(Sample, date)});
  }
};

struct Target {
  static constexpr const char* dbTableName = "Target";
};

struct Document {
  dbDateTime transDate;
  int32_t id;
  dbArray<dbReference<Target>> items;
  dbReference<Target> branch;
  bool cancel;
  const char* remark;
  static dbFieldDescriptor* describe() {
    return dbFieldList({DB_KEY(Document, transDate, INDEXED), DB_FIELD(Document, id), DB_FIELD(Document, items),
                        DB_FIELD(Document, branch), DB_FIELD(Document, cancel), DB_FIELD(Document, remark)});
  }
};

struct Expected {
  const char* fullName;
  int type, offset, size;
};

// layoutFields includes nested components, so fieldCount counts them all; for Sample that is 5,
// against 4 top-level columns in nColumns.
void expectLayout(const dbTableDescriptor& table, const std::vector<Expected>& expected) {
  std::vector<dbFieldDescriptor*> fields = table.layoutFields();
  ASSERT_EQ(fields.size(), expected.size());
  ASSERT_EQ(table.fieldCount, int(expected.size()));
  for (size_t i = 0; i < fields.size(); ++i) {
    SCOPED_TRACE(expected[i].fullName);
    EXPECT_EQ(fields[i]->fullName, expected[i].fullName);
    EXPECT_EQ(fields[i]->dbType, expected[i].type);
    EXPECT_EQ(fields[i]->dbOffset, expected[i].offset);
    EXPECT_EQ(fields[i]->dbSize, expected[i].size);
    EXPECT_EQ(fields[i]->fieldNumber, int(i));
  }
}

TEST(ClassTest, WorkedExampleOffsets) {
  testing::internal::CaptureStderr();
  dbTableDescriptor table("Sample", nullptr, sizeof(Sample), &Sample::describe);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Worked layout: int1 takes 1 byte at 12, int4 is padded out to 16, text takes 8 bytes at 20,
  // and date sits at 28 together with its stamp component, which has the same offset and size.
  expectLayout(table, {{"int1", 1, 12, 1},
                       {"int4", 3, 16, 4},
                       {"text", 7, 20, 8},
                       {"date", 19, 28, 4},
                       {"date.stamp", 3, 28, 4}});
  // The last field ends at 28 + 4 = 32.
  EXPECT_EQ(table.fixedSize, 32u);
  EXPECT_EQ(table.nColumns, 4);
  EXPECT_EQ(table.findSymbol("text"), table.layoutFields()[2]);
  // findSymbol finds a top-level name, and findField also accepts a dotted path to a component.
  EXPECT_EQ(table.findField("date.stamp"), table.layoutFields()[4]);
  EXPECT_EQ(table.findSymbol("nothing"), nullptr);
  // The date's methods read the stamp's stored bytes and are not laid out.
  dbFieldDescriptor* date = table.findSymbol("date");
  dbFieldDescriptor* year = date->findSymbol("year");
  ASSERT_NE(year, nullptr);
  EXPECT_EQ(year->dbType, dbFieldMethodInt4);
  // The method field carries the stamp's offset of 28, so it reads from where the stamp is stored.
  EXPECT_EQ(year->dbOffset, 28);
  // Constructing the descriptor registers it under its name.
  EXPECT_EQ(dbTableDescriptor::findRegistered("Sample"), &table);
}

TEST(ClassTest, IndexedDateAndReferenceArray) {
  dbTableDescriptor table("Document", nullptr, sizeof(Document), &Document::describe);
  // items occupies an 8-byte slot at 20, and its items[] element is a 4-byte reference at element
  // offset 0. branch is at 28, cancel takes one byte at 32, and remark is padded out to 36, so the
  // row ends at 36 + 8 = 44.
  expectLayout(table, {{"transDate", 19, 12, 4},
                       {"transDate.stamp", 3, 12, 4},
                       {"id", 3, 16, 4},
                       {"items", 9, 20, 8},
                       {"items[]", 8, 0, 4},
                       {"branch", 8, 28, 4},
                       {"cancel", 0, 32, 1},
                       {"remark", 7, 36, 8}});
  EXPECT_EQ(table.fixedSize, 44u);
  EXPECT_EQ(table.nColumns, 6);
  // The tree index sits on the stamp, not on the structure.
  ASSERT_NE(table.treeList, nullptr);
  EXPECT_EQ(table.treeList->fullName, "transDate.stamp");
  // INDEXED on transDate yields exactly one tree-indexed field and no hashed ones.
  EXPECT_EQ(table.treeList->nextTreeIndexed, nullptr);
  EXPECT_EQ(table.hashList, nullptr);
  dbFieldDescriptor* items = table.findSymbol("items");
  EXPECT_EQ(items->subfields->targetTableName, "Target");
  EXPECT_TRUE(items->attributes & dbFieldDescriptor::SameLayout);  // refers to stored ids
  EXPECT_TRUE(items->subfields->attributes & dbFieldDescriptor::InArray);
  EXPECT_EQ(table.findSymbol("branch")->targetTableName, "Target");
  // A string field's stored form is not the in-memory pointer, so it lacks SameLayout.
  EXPECT_FALSE(table.findSymbol("remark")->attributes & dbFieldDescriptor::SameLayout);
}

// The metatable describes itself: its sixteen field records and its 985-byte row.
struct FieldRecord {
  const char* name;
  const char* tableName;
  const char* inverse;
  int32_t type, offset, size;
  // The stored element adds up to 3 × 8 (strings) + 3 × 4 (ints) + 2 × 4 (references) = 44 bytes,
  // the fields[] size expected below.
  dbReference<FieldRecord> hashTable, tTree;
};
struct MetaRow {
  const char* name;
  dbArray<int32_t> fields;  // stands in for the application array object
  int32_t fixedSize, nRows, nColumns;
  dbReference<MetaRow> firstRow, lastRow;
  static dbFieldDescriptor* describe() {
    // The components are described by hand at FieldRecord offsets, and the two references are
    // given an empty target table name.
    auto* components = dbFieldList(
        {dbDescribeField<const char*>("name", offsetof(FieldRecord, name)),
         dbDescribeField<const char*>("tableName", offsetof(FieldRecord, tableName)),
         dbDescribeField<const char*>("inverse", offsetof(FieldRecord, inverse)),
         dbDescribeField<int32_t>("type", offsetof(FieldRecord, type)),
         dbDescribeField<int32_t>("offset", offsetof(FieldRecord, offset)),
         dbDescribeField<int32_t>("size", offsetof(FieldRecord, size)),
         (new dbFieldDescriptor("hashTable", offsetof(FieldRecord, hashTable), 4))->asReference(""),
         (new dbFieldDescriptor("tTree", offsetof(FieldRecord, tTree), 4))->asReference("")});
    // The unnamed element descriptor owns the components as its subfields, with a base offset of
    // 0.
    auto* element = new dbFieldDescriptor("[]", 0, sizeof(FieldRecord), 0, nullptr, components);
    // asArray receives no setter here, together with the size and alignment of the dbArray member.
    auto* fields = (new dbFieldDescriptor("fields", offsetof(MetaRow, fields), sizeof(dbArray<int32_t>)))
                       ->asArray(element, nullptr, sizeof(dbArray<int32_t>), alignof(dbArray<int32_t>));
    return dbFieldList({DB_FIELD(MetaRow, name), fields, DB_FIELD(MetaRow, fixedSize), DB_FIELD(MetaRow, nRows),
                        DB_FIELD(MetaRow, nColumns),
                        (new dbFieldDescriptor("firstRow", offsetof(MetaRow, firstRow), 4))->asReference(""),
                        (new dbFieldDescriptor("lastRow", offsetof(MetaRow, lastRow), 4))->asReference("")});
  }
};

TEST(ClassTest, MetatableDescribesItself) {
  testing::internal::CaptureStderr();
  dbTableDescriptor table("Metatable", nullptr, sizeof(MetaRow), &MetaRow::describe);
  testing::internal::GetCapturedStderr();
  // The element's components run from 0 to 40 inside each element, while the row's own fields
  // continue after the 8-byte fields slot with fixedSize at 28.
  expectLayout(table, {{"name", 7, 12, 8},
                       {"fields", 9, 20, 8},
                       {"fields[]", 19, 0, 44},
                       {"fields[].name", 7, 0, 8},
                       {"fields[].tableName", 7, 8, 8},
                       {"fields[].inverse", 7, 16, 8},
                       {"fields[].type", 3, 24, 4},
                       {"fields[].offset", 3, 28, 4},
                       {"fields[].size", 3, 32, 4},
                       {"fields[].hashTable", 8, 36, 4},
                       {"fields[].tTree", 8, 40, 4},
                       {"fixedSize", 3, 28, 4},
                       {"nRows", 3, 32, 4},
                       {"nColumns", 3, 36, 4},
                       {"firstRow", 8, 40, 4},
                       {"lastRow", 8, 44, 4}});
  EXPECT_EQ(table.fixedSize, 48u);
  EXPECT_EQ(table.tableRowSize(), 985u);
}

struct Missing {
  int32_t a;
  int32_t b;  // not described
  int32_t c;
  static dbFieldDescriptor* describe() { return dbFieldList({DB_FIELD(Missing, a), DB_FIELD(Missing, c)}); }
};

TEST(ClassTest, UndescribedFieldWarns) {
  testing::internal::CaptureStderr();
  dbTableDescriptor table("Missing", nullptr, sizeof(Missing), &Missing::describe);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: may be not all fields of the class 'Missing' were described\n");
  // Only a and c are laid out, at 12 and 16, so the row ends at 20.
  EXPECT_EQ(table.fixedSize, 20u);
}

struct BadIndex {
  dbArray<int32_t> values;
  static dbFieldDescriptor* describe() {
    // A HASHED element inside an array is one of the two descriptions that registration must
    // reject.
    auto* element = new dbFieldDescriptor("[]", 0, 4, HASHED);
    element->asInt4();
    return (new dbFieldDescriptor("values", 0, sizeof(dbArray<int32_t>)))
        ->asArray(element, &dbArray<int32_t>::arraySetter, sizeof(dbArray<int32_t>), 8);
  }
};
struct BadInverse {
  int32_t value;
  // An inverse name on a plain int32 field is the other rejected description.
  static dbFieldDescriptor* describe() { return dbDescribeField<int32_t>("value", 0, 0, "back"); }
};

TEST(ClassTest, RegistrationChecks) {
  for (auto describe : {&BadIndex::describe, &BadInverse::describe}) {
    try {
      dbTableDescriptor table("Bad", nullptr, 4, describe);
      ADD_FAILURE() << "registration accepted";
    } catch (const dbException& e) {
      // Each rejection throws dbException with code 0, and neither table is left registered.
      EXPECT_EQ(e.getErrCode(), 0);
    }
  }
  EXPECT_EQ(dbTableDescriptor::findRegistered("Bad"), nullptr);
}

TEST(ClassTest, RegistrationListIsNewestFirst) {
  dbTableDescriptor first("First", nullptr, sizeof(Sample), &Sample::describe);
  {
    dbTableDescriptor second("Second", nullptr, sizeof(Sample), &Sample::describe);
    // The newest descriptor heads the list and links to the older one, and destroying it makes the
    // older one the head again.
    EXPECT_EQ(dbTableDescriptor::registered(), &second);
    EXPECT_EQ(second.next, &first);
  }
  EXPECT_EQ(dbTableDescriptor::registered(), &first);
}

}  // namespace
