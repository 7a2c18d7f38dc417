// The fields a compiled query reads, whatever path or function reaches them:
// what a rule about readable fields is decided on.

#include "engine286/query_fields.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine286/compiler.h"
#include "query_fixture.h"

namespace varnel::test {
namespace {

// Lists, as "Table.field", the fields dbForEachFieldRead reports for a compiled QItem condition,
// and compares them with expected sets. fieldsRead compiles without a database, discards what was
// printed, and returns {"error"} for a text that does not compile. Following a reference reports
// both the reference field and the target's field. Indexing an array adds "branches[]" beside
// "branches". current, first and literals add only the fields reached through them, and ORDER BY
// keys are counted like condition fields.
class FieldsRead : public ::testing::Test {
 protected:
  // "Table.field" for every field the condition reads; "error" when it does
  // not compile.
  std::set<std::string> fieldsRead(const char* text) {
    dbQuery query(text);
    ::testing::internal::CaptureStderr();
    bool ok = dbCompiler(nullptr, &tables.itemTable).compile(query);
    ::testing::internal::GetCapturedStderr();
    if (!ok) return {"error"};
    std::set<std::string> names;
    dbForEachFieldRead(query, [&](const dbFieldDescriptor& field) {
      names.insert(std::string(field.ownerTable->name) + "." + field.fullName);
    });
    return names;
  }

  TempDir dir;
  QueryTables tables;
};

TEST_F(FieldsRead, EveryLoadIsSeenThroughReferencesElementsFunctionsAndOrdering) {
  using Names = std::set<std::string>;
  struct Case {
    const char* text;
    Names read;
  } cases[] = {
      {"quantity > 5", {"QItem.quantity"}},
      {"'a' = 'a'", {}},
      {"from.code <= 100", {"QItem.from", "QBranch.code"}},
      {"current.quantity = 1", {"QItem.quantity"}},
      {"first.name = 'x'", {"QItem.name"}},
      {"length(branch.name) > 2", {"QItem.branch", "QBranch.name"}},
      {"upper(name) like 'A%' or not active", {"QItem.name", "QItem.active"}},
      {"branches[0].code = 1", {"QItem.branches", "QItem.branches[]", "QBranch.code"}},
      {"exists i: (branches[i].name = 'x')", {"QItem.branches", "QItem.branches[]", "QBranch.name"}},
      {"transDate.stamp between 1 and 2", {"QItem.transDate.stamp"}},
      {"quantity in (1, 2, price)", {"QItem.quantity", "QItem.price"}},
      {"order by from.name, small * 2 desc", {"QBranch.name", "QItem.from", "QItem.small"}},
      {"active order by medium", {"QItem.active", "QItem.medium"}},
      {"no_such_field = 1", {"error"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fieldsRead(c.text), c.read) << c.text;
  }
}

}  // namespace
}  // namespace varnel::test
