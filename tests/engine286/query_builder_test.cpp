// Building queries: text pieces against bound values, fragments, and when the
// compiled form is kept or thrown away.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "query_fixture.h"
#include "query_test_util.h"

namespace varnel::test {
namespace {

// Each test gets its own temporary directory.
class QueryBuilder : public ::testing::Test {
 protected:
  TempDir dir;
};

// "t:<text>" for a text piece, "v<kind>" for a variable.
std::vector<std::string> pieces(const dbQuery& query) {
  std::vector<std::string> out;
  for (const dbQueryElement& e : query.getElements()) {
    out.push_back(e.kind == dbQueryElement::qText ? "t:" + e.text : "v" + std::to_string(int(e.kind)));
  }
  return out;
}

TEST_F(QueryBuilder, TextStaysTextAndValuesAreBoundExplicitly) {
  const char* code = "A1";
  int32_t n = 0;
  dbAnyReference ref;
  dbQuery query("barcode=");
  // Appended text stays a separate text piece even when it reads like a keyword, while bindString,
  // bindValue and the add calls each produce a variable, never text.
  query.appendText("x").appendText(" order by").bindString(code).addInt4(&n).appendText("y").addRefAsInt4(&ref);
  query.addBranchRef(&ref).bindValue("it's");
  EXPECT_EQ(pieces(query), (std::vector<std::string>{"t:barcode=", "t:x", "t: order by", "v8", "v4", "t:y", "v4",
                                                     "v10", "v8"}));
  // Only the addBranchRef element carries the table name.
  EXPECT_EQ(query.getElements()[7].refTableName, "Branch");
  // reset empties the element list, and assignText starts a new list rather than appending to the
  // old one.
  query.reset();
  EXPECT_TRUE(query.getElements().empty());
  query.assignText("a").appendText("b");
  EXPECT_EQ(pieces(query), (std::vector<std::string>{"t:a", "t:b"}));
}

TEST_F(QueryBuilder, DateRangeListCompositionHasItsSeventeenPieces) {
  int32_t from = 1, till = 2;
  dbQuery query;
  // Fragments expand into one text piece per token; with the two appended texts this gives 17
  // pieces.
  query.assignFragment(dbDateTimeFragments::betweenFragment("transDate", &from, &till))
      .appendText(" and active")
      .appendText(" order by")
      .addFragment(dbDateTimeFragments::descFragment("transDate"));
  EXPECT_EQ(pieces(query),
            (std::vector<std::string>{"t:(", "t:transDate", "t:.", "t:stamp", "t:between", "v4", "t:and", "v4", "t:)",
                                      "t: and active", "t: order by", "t:(", "t:transDate", "t:.", "t:stamp",
                                      "t:desc", "t:)"}));

  QueryTables tables;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(dbCompiler(nullptr, &tables.itemTable).compile(query));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // The client's extra condition does not swallow the ORDER BY.
  EXPECT_EQ(summary(query.tree.get()), "And(BetweenInt(transDate.stamp,Var,Var),active)");
  ASSERT_EQ(query.orderBy.size(), 1u);
  EXPECT_EQ(query.orderBy[0].field->fullName, "transDate.stamp");
  EXPECT_FALSE(query.orderBy[0].ascent);

  dbQuery older;
  older.assignFragment(dbDateTimeFragments::lessThan("transDate", &till));
  EXPECT_EQ(pieces(older), (std::vector<std::string>{"t:(", "t:transDate", "t:.", "t:stamp", "t:<", "v4", "t:)"}));
  dbQuery ordered("order by");
  ordered.addFragment(dbDateTimeFragments::orderFragment("transDate"));
  ASSERT_TRUE(dbCompiler(nullptr, &tables.itemTable).compile(ordered));
  ASSERT_EQ(ordered.orderBy.size(), 1u);
  EXPECT_TRUE(ordered.orderBy[0].ascent);
}

TEST_F(QueryBuilder, QuotedLiteralsDoubleTheirQuotes) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "''"}, {"abc", "'abc'"}, {"it's", "'it''s'"}, {"'", "''''"}, {"x' or name<>'", "'x'' or name<>'''"}};
  for (auto& [value, quoted] : cases) EXPECT_EQ(dbQuoteLiteral(value), quoted);
}

TEST_F(QueryBuilder, AnyChangeDiscardsTheCompiledForm) {
  QueryTables tables;
  dbQuery query("name = 'a'");
  // compileFor keeps the tree while the table pointer is the same and recompiles for another
  // table. An appendText or reset drops the compiled form.
  ASSERT_TRUE(query.compileFor(nullptr, &tables.itemTable));
  EXPECT_EQ(query.table, &tables.itemTable);
  const dbExprNode* first = query.tree.get();
  ASSERT_TRUE(query.compileFor(nullptr, &tables.itemTable));
  EXPECT_EQ(query.tree.get(), first);  // reused for the same table
  ASSERT_TRUE(query.compileFor(nullptr, &tables.branchTable));
  EXPECT_EQ(query.table, &tables.branchTable);  // recompiled for another table

  query.appendText(" and code = 1");
  EXPECT_FALSE(query.isCompiled());
  ASSERT_TRUE(query.compileFor(nullptr, &tables.branchTable));
  EXPECT_EQ(summary(query.tree.get()), "And(EqStr(name,'a'),EqInt(code,1))");

  query.reset();
  EXPECT_FALSE(query.isCompiled());
  query.appendText("code = 2");
  ASSERT_TRUE(query.compileFor(nullptr, &tables.branchTable));
  EXPECT_EQ(summary(query.tree.get()), "EqInt(code,2)");
}

TEST_F(QueryBuilder, AFailedCompileIsToldApartFromAnEmptyAnswer) {
  QueryTables tables;
  // The doubled quote is an escaped quote, so the literal is never closed.
  dbQuery query("name = 'it''");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(query.compileFor(nullptr, &tables.itemTable));
  std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors, "Unterminated character constant in position 11\n");
  // compileFailed is how a caller tells a bad query from one that compiled and matched nothing;
  // assigning new text clears it.
  EXPECT_TRUE(query.compileFailed());
  EXPECT_FALSE(query.isCompiled());
  query.assignText("name = 'x'");
  EXPECT_FALSE(query.compileFailed());
  EXPECT_TRUE(query.compileFor(nullptr, &tables.itemTable));
  EXPECT_FALSE(query.compileFailed());
}

TEST_F(QueryBuilder, ThreadsCompileQueriesAtTheSameTime) {
  QueryTables tables;
  dbQuery shared("quantity > 1 and name like 'a%' order by name");
  std::vector<std::thread> threads;
  // Each thread counts into its own slot, so no two threads write the same counter.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; i++) {
        // Each pass compiles a fresh private query and recompiles the shared one, so the compiler
        // and the shared query's cached form are used from four threads at once.
        dbQuery own("exists i: (codes[i] = 1) or branch.name in ('a', 'b') order by (transDate.stamp desc)");
        if (!dbCompiler(nullptr, &tables.itemTable).compile(own)) failures[size_t(t)] += 1;
        if (!shared.compileFor(nullptr, &tables.itemTable)) failures[size_t(t)] += 1;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
  // The ORDER BY is kept outside the tree, so only the condition appears in the summary.
  EXPECT_EQ(summary(shared.tree.get()), "And(GtInt(quantity,1),Like(name,'a%'))");
}

}  // namespace
}  // namespace varnel::test
