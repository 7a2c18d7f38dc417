// The query language: what compiles to which tree, and every error with its
// exact text and position.

#include <gtest/gtest.h>

#include <string>

#include "engine286/compiler.h"
#include "query_fixture.h"
#include "query_test_util.h"

namespace varnel::test {
namespace {

// Checks the query compiler against the QItem descriptor with no database open. Each accepted
// condition is compiled and its tree rendered by summary; each refused one must fail, keep no tree
// and print one message with its position to standard error. compile captures standard error
// around a fresh dbCompiler, tree turns a text into its summary or an "error: " line, and errorOf
// asserts the failure and returns the captured text. Later tests cover the caps on literal length,
// name length, nesting and tree size, then ORDER BY keys, bound variables, START FROM and
// locale-independent numbers.
class Compiler : public ::testing::Test {
 protected:
  // Compiles against QItem without a database: errors go straight to stderr.
  bool compile(dbQuery& query, std::string* errors = nullptr) {
    ::testing::internal::CaptureStderr();
    bool ok = dbCompiler(nullptr, &tables.itemTable).compile(query);
    // The captured text is read even when errors is null, so every CaptureStderr is paired with
    // GetCapturedStderr before the next compile starts capturing again.
    std::string text = ::testing::internal::GetCapturedStderr();
    if (errors != nullptr) *errors = text;
    return ok;
  }
  std::string tree(const std::string& text) {
    dbQuery query(text.c_str());
    std::string errors;
    // A failed compile gives "error: " plus the message, so a mismatch in the accepted cases shows
    // the compiler's own complaint in place of the expected tree.
    if (!compile(query, &errors)) return "error: " + errors;
    // summary renders the tree as nested Op(operands); reals print with an R prefix and six
    // decimals, so price = 2 shows its constant as R2.000000.
    return summary(query.tree.get());
  }
  std::string errorOf(const std::string& text) {
    dbQuery query(text.c_str());
    std::string errors;
    EXPECT_FALSE(compile(query, &errors)) << text;
    // Besides printing a message, a refused query must keep no partial tree.
    EXPECT_EQ(query.tree, nullptr);
    return errors;
  }

  // Declared before tables, so it is constructed first and destroyed last.
  TempDir dir;
  // Both table descriptors stay registered for the test's lifetime; compile reads only itemTable.
  QueryTables tables;
};

// One accepted condition and the summary its tree must render to.
struct Accepted {
  const char* text;
  const char* tree;
};

TEST_F(Compiler, AcceptedConditionsAndTheirTrees) {
  // Worked shapes: in "active or quantity = 1 and price < 2" the And sits under the Or, so AND
  // binds tighter; "2 ^ 3 ^ 2" nests the right pair, so ^ groups right to left, while "quantity -
  // 1 - 2" nests the left pair; "price = 2" turns 2 into R2.000000 and compares as real; an IN
  // list becomes right-nested Or of equalities; an EXISTS whose body never uses its variable
  // compiles to the body alone; trailing words, a leading "where" and an empty text are accepted.
  const Accepted cases[] = {
      {"quantity > 5", "GtInt(quantity,5)"},
      {"quantity>0 and active", "And(GtInt(quantity,0),active)"},
      {"active or quantity = 1 and price < 2", "Or(active,And(EqInt(quantity,1),LtReal(price,R2.000000)))"},
      {"not active", "Not(active)"},
      {"quantity = -3", "EqInt(quantity,-3)"},
      {"quantity = 9999999999", "EqInt(quantity,9999999999)"},
      {"price > 1.5e3", "GtReal(price,R1500.000000)"},
      {"price = 2", "EqReal(price,R2.000000)"},
      {"price ^ 2 > 1", "GtReal(PowRI(price,2),R1.000000)"},
      {"2 ^ 3 ^ 2 = quantity", "EqInt(Pow(2,Pow(3,2)),quantity)"},
      {"quantity - 1 - 2 = 0", "EqInt(Sub(Sub(quantity,1),2),0)"},
      {"name || 'x' = 'ax'", "EqStr(Concat(name,'x'),'ax')"},
      {"name + 'x' = 'ax'", "EqStr(Concat(name,'x'),'ax')"},
      {"name = 'O''Brien'", "EqStr(name,'O'Brien')"},
      {"name like 'a%'", "Like(name,'a%')"},
      {"name like 'a\\%' escape '\\'", "LikeEsc(name,'a\\%','\\')"},
      {"name not like 'a%'", "Not(Like(name,'a%'))"},
      {"quantity between 1 and 5", "BetweenInt(quantity,1,5)"},
      {"price not between 1 and 5", "Not(BetweenReal(price,R1.000000,R5.000000))"},
      {"'ab' in name", "InStr('ab',name)"},
      {"name in ('a', 'b')", "Or(EqStr(name,'a'),EqStr(name,'b'))"},
      {"quantity in (1, 2, 3)", "Or(EqInt(quantity,1),Or(EqInt(quantity,2),EqInt(quantity,3)))"},
      {"257 in codes", "InInt1(257,codes)"},
      {"branch in branches", "InRef(branch,branches)"},
      {"branch = 5", "EqRef(branch,ToRef(5))"},
      {"branch is null", "IsNull(branch)"},
      {"branch is not null", "Not(IsNull(branch))"},
      {"from = 5", "EqRef(from,ToRef(5))"},
      {"from.name = 'x'", "EqStr(Load:name(Deref(from)),'x')"},
      {"branch.name = 'x'", "EqStr(Load:name(Deref(branch)),'x')"},
      {"transDate.stamp between 1 and 2", "BetweenInt(transDate.stamp,1,2)"},
      {"transDate.year = 2024", "EqInt(transDate.year(),2024)"},
      {"length(name) = 3", "EqInt(LenStr(name),3)"},
      {"length(codes) = 3", "EqInt(LenArr(codes),3)"},
      {"name[0] = 65", "EqInt(CharAt(name,0),65)"},
      {"codes[1] = 2", "EqInt(Load:codes[](At(codes,1)),2)"},
      {"branches[0].code = 2", "EqInt(Load:code(Deref(Load:branches[](At(branches,0)))),2)"},
      {"exists i: (codes[i] = 1)", "Exists0(EqInt(Load:codes[](At(codes,i0)),1))"},
      {"exists i: (active)", "active"},
      {"exists i: exists j: exists k: (codes[i] = codes[j] and codes[k] = 0)",
       "Exists0(Exists1(Exists2(And(EqInt(Load:codes[](At(codes,i0)),Load:codes[](At(codes,i1))),"
       "EqInt(Load:codes[](At(codes,i2)),0)))))"},
      {"current = branch", "EqRef(current,branch)"},
      {"quantity = 1 stray words", "EqInt(quantity,1)"},
      {"quantity = 1 -- a comment\n and active", "And(EqInt(quantity,1),active)"},
      {"where quantity = 1", "EqInt(quantity,1)"},
      {"quantity=1 or quantity=2", "Or(EqInt(quantity,1),EqInt(quantity,2))"},
      {"", "Void"},
      {"order by id desc", "Void"},
      {"(quantity = 1) <> false", "op121(EqInt(quantity,1),false)"},
      {"quantity = 1 <> false", "EqInt(quantity,1)"},  // one relation per comparison
  };
  // tree builds a new dbQuery for each case, so one case leaves no compiled state behind for the
  // next.
  for (const Accepted& c : cases) EXPECT_EQ(tree(c.text), c.tree) << c.text;
}

// One refused condition, the message printed before " in position ", and the position printed
// after it.
struct Refused {
  std::string text;
  std::string message;
  int position;
};

TEST_F(Compiler, ErrorsWithTheirTextsAndPositions) {
  // Positions count from zero. In "quantity=" the missing operand is reported at 9, the text's
  // length. In "quantity > 'a'" the type mismatch points at the operator, offset 9. Messages are
  // matched character for character, and a few end in their own newline before " in position".
  const Refused cases[] = {
      {"quantity=", "operand expected", 9},
      {"ORDER by id", "Field not found", 0},
      {"nothing = 1", "Field not found", 0},
      {"select", "operand expected", 0},
      {"quantity > 'a'", "operands of relation operator should be of integer, real or string type", 9},
      {"price > 'a'", "operands of relation operator should be of intger, real or string type", 6},
      {"active > true", "Boolean variables can be checked only for equality", 7},
      {"branch > 1", "References can be checked only for equality", 7},
      {"quantity = 1 ! 2", "Invalid token '!'", 13},
      {"name | 'a'", "Invalid token '|'", 5},
      {"name = 'abc", "Unterminated character constant", 10},
      {"name = 'it''", "Unterminated character constant", 11},
      {"quantity = 99999999999999999999", "Bad integer constant", 30},
      {"# = 1", "Invalid symbol", 0},
      {"\xA4\xA4 = 1", "Invalid symbol", 0},
      {"(quantity = 1", "')' expected", 13},
      {"-name = 'a'", "Unary minus can be applied only to integer or real expressions", 0},
      {"+1 = 1", "Using of unary plus operator has no sence", 0},
      {"not name", "NOT operator can be applied only to integer or boolean expressions", 0},
      {"quantity not = 1", "LIKE, BETWEEN or IN expected", 13},
      {"quantity between 1 or 2", "AND expected", 19},
      {"quantity between 'a' and 2", "operands of BETWEEN operator should be of integer, real or string type", 9},
      {"price between 'a' and 2", "operand of BETWEEN operator should be of integer, real or string type", 6},
      {"name like 1", "operands of LIKE operator should be of string type", 5},
      {"name like 'a' escape 1", "String literal espected after ESCAPE", 21},
      {"quantity in 'abc'", "Left operand of IN expression hasn't string type", 9},
      {"name in branches", "Type of selective expression of IN operator doesn't match type of the array", 5},
      {"quantity in 5", "List of expressions or array expected", 9},
      {"quantity in (1, 'a')", "Expression 2 in right part of IN operator have incompatible type", 9},
      {"quantity is null", "IS [NOT] NULL predicate can be applied only to references", 9},
      {"branch is not 1", "NULL expected", 14},
      {"branch is 1", "[NOT] NULL expected", 10},
      {"name - 'a' = 'b'", "Operation - is not defined for strings", 5},
      {"name * 2 = 1", "operands of arithmentic operator should be of integer or real type", 5},
      {"price + name > 1", "operands of arithmetic operator should be of integer or real type", 6},
      {"name + price > 1", "operands of arithmetic operators should be of integer or real type", 5},
      {"length(quantity) > 1", "LENGTH function is defined only for arrays and strings", 0},
      {"lower(quantity) = 'a'", "LOWER function can be applied only to string argument", 0},
      {"upper(1) = 'a'", "UPPER function can be applied only to string argument", 0},
      {"abs('a') = 1", "ABS function can be applied only to integer or real expression", 0},
      {"integer(1) = 1", "INTEGER function can be applied only to expression of real type", 0},
      {"real(1.5) = 1", "REAL function can be applied only to expression of integer type", 0},
      {"string('a') = 'a'", "STRING function can be applied only to integer or real expression", 0},
      {"exists 1: true", "Free variable name expected", 7},
      {"exists i: exists j: exists k: exists l: (codes[i] = 1)", "Too many nested EXISTS clauses\n", 30},
      {"exists i codes[i] = 1", "':' expected", 9},
      {"exists i: (quantity)", "Expresion in EXISTS clause should be of boolean type", 10},
      {"quantity = 1 start first", "FROM expected after START", 19},
      {"quantity = 1 start from 5", "FIRST, LAST or reference varaible expected", 24},
      {"start from first follow quantity", "BY expected after FOLLOW", 24},
      {"start from first follow by quantity",
       "Follow field should be of compatibale reference or array of reference type", 27},
      {"start from first follow by 5", "Field name expected", 27},
      {"order id", "BY expected after ORDER", 6},
      {"order by id)", "Unbalanced parentheses ", 11},
      {"order by ((1, 2))", "Expressions in ORDER BY part should have scalar type", 10},
      {"order by transDate", "'.' expected", 18},
      {"transDate between 1 and 2", "'.' expected", 10},
      {"name.x = 1", "Left operand of '.' should be structure or reference", 4},
      {"branch.zzz = 1", "Field not found", 7},
      {"branch. = 1", "identifier expected", 8},
      {"quantity[0] = 1", "Index can be applied only to arrays", 8},
      {"codes['a'] = 1", "Index should have integer type", 5},
      {"codes[0 = 1", "']' expected", 11},
      {"quantity or active", "Bad operands for OR operator", 9},
      {"active and quantity", "Bad operands for AND operator", 7},
      {"quantity + 1", "Conditional expression should have boolean type\n", 0},
      {"(1, 2)", "Conditional expression should have boolean type\n", 0},
      {"quantity = (1, 2)", "operands of relation operator should be of integer, real or string type", 9},
      // Positions count within the current line, and never fall below a leading "where".
      {"quantity = 1 and\n  name = ", "operand expected", 9},
      {"   where quantity =\n", "operand expected", 3},
  };
  for (const Refused& c : cases) {
    // The expected output is the message, " in position ", the decimal position and one newline;
    // errorOf also checks that the compile failed and left no tree.
    EXPECT_EQ(errorOf(c.text), c.message + " in position " + std::to_string(c.position) + "\n") << c.text;
  }
}

// A 4096-character literal compiles. One more character fails at 4104: that is 8, the length of
// "name = '", plus 4096, the offset of the excess character. A 4097-character name fails at 4096,
// where its 4097th character stands.
TEST_F(Compiler, LiteralAndNameLengthLimits) {
  std::string longest(4096, 'x');
  EXPECT_EQ(tree("name = '" + longest + "'"), "EqStr(name,'" + longest + "')");
  EXPECT_EQ(errorOf("name = '" + longest + "x'"), "String constant too long in position 4104\n");
  std::string longName(4097, 'n');
  EXPECT_EQ(errorOf(longName + " = 1"), "Name too long in position 4096\n");
}

// 150 nested parentheses compile and leave no trace in the tree. With 100000 the error is raised
// at offset 200, where the 201st '(' stands. Flat chains of 5000 ORs or 5000 additions are also
// refused as too deeply nested, so the cap is not only about parentheses.
TEST_F(Compiler, NestingIsCappedWithACompileError) {
  std::string deep = std::string(150, '(') + "active" + std::string(150, ')');
  EXPECT_EQ(tree(deep), "active");
  std::string tooDeep = std::string(100000, '(') + "active" + std::string(100000, ')');
  EXPECT_EQ(errorOf(tooDeep), "Condition is nested too deeply in position 200\n");
  std::string longChain = "active";
  for (int i = 0; i < 5000; i++) longChain += " or active";
  std::string errors = errorOf(longChain);
  // rfind(prefix, 0) == 0 checks that errors starts with the prefix and leaves the position
  // unchecked.
  EXPECT_EQ(errors.rfind("Condition is nested too deeply in position ", 0), 0u) << errors;
  std::string longSum = "quantity";
  for (int i = 0; i < 5000; i++) longSum += "+1";
  errors = errorOf(longSum + " = 0");
  EXPECT_EQ(errors.rfind("Condition is nested too deeply in position ", 0), 0u) << errors;
}

// A sum of 401 quantity terms, copied into each of the 301 list members, gives a tree past the
// size cap. This is reported as too complex, not too deep. The last line shows the copying:
// Add(quantity,1) appears in both equalities.
TEST_F(Compiler, TreeSizeIsCappedWithACompileError) {
  // "x in (...)" copies x for each member: a large x and a long list.
  std::string value = "quantity";
  for (int i = 0; i < 400; i++) value += "+quantity";
  std::string list = "0";
  for (int i = 0; i < 300; i++) list += "," + std::to_string(i);
  std::string errors = errorOf(value + " in (" + list + ")");
  EXPECT_EQ(errors.rfind("Condition is too complex in position ", 0), 0u) << errors;
  EXPECT_EQ(tree("quantity + 1 in (1, 2)"), "Or(EqInt(Add(quantity,1),1),EqInt(Add(quantity,1),2))");
}

// Each ORDER BY entry holds either a field (field set) or an expression (field null, expr set),
// together with ascent, which is true unless desc is given.
TEST_F(Compiler, OrderByKeys) {
  dbQuery query("quantity>0 order by branch,name");
  ASSERT_TRUE(compile(query));
  EXPECT_EQ(summary(query.tree.get()), "GtInt(quantity,0)");
  ASSERT_EQ(query.orderBy.size(), 2u);
  EXPECT_EQ(query.orderBy[0].field->name, std::string("branch"));
  EXPECT_TRUE(query.orderBy[0].ascent);
  EXPECT_EQ(query.orderBy[1].field->name, std::string("name"));

  dbQuery desc("order by id desc");
  ASSERT_TRUE(compile(desc));
  // With nothing before ORDER BY, the condition compiles to a Void node.
  EXPECT_EQ(desc.tree->cop, dbvmVoid);
  ASSERT_EQ(desc.orderBy.size(), 1u);
  EXPECT_FALSE(desc.orderBy[0].ascent);

  // A key and its direction inside one pair of parentheses; length of an
  // array field is a key on that field; anything else is an expression key.
  dbQuery mixed("order by (transDate.stamp desc), length(codes), quantity * 2 asc, from");
  ASSERT_TRUE(compile(mixed));
  ASSERT_EQ(mixed.orderBy.size(), 4u);
  EXPECT_EQ(mixed.orderBy[0].field->fullName, "transDate.stamp");
  EXPECT_FALSE(mixed.orderBy[0].ascent);
  EXPECT_EQ(mixed.orderBy[1].field->fullName, "codes");
  EXPECT_EQ(mixed.orderBy[2].field, nullptr);
  EXPECT_EQ(summary(mixed.orderBy[2].expr.get()), "Mul(quantity,2)");
  EXPECT_TRUE(mixed.orderBy[2].ascent);
  // A field named from is accepted as a key, although "from" also follows START.
  EXPECT_EQ(mixed.orderBy[3].field->fullName, "from");
}

// Bound variables appear in the tree as Var. A variable written before the field is turned around,
// so "key < quantity" becomes GtInt(quantity,Var). Compared with a reference, an integer variable
// is wrapped in ToRef.
TEST_F(Compiler, BoundVariablesAreOperandsAndStandRight) {
  int32_t key = 7;
  dbQuery query;
  query.addInt4(&key).appendText("<quantity");
  ASSERT_TRUE(compile(query));
  EXPECT_EQ(summary(query.tree.get()), "GtInt(quantity,Var)");

  dbQuery byRef;
  byRef.appendText("branch=").addInt4(&key);
  ASSERT_TRUE(compile(byRef));
  EXPECT_EQ(summary(byRef.tree.get()), "EqRef(branch,ToRef(Var))");

  dbQuery from;
  // null is compared with a reference directly, with no ToRef around it.
  from.appendText("active and (from=null or from=").addInt4(&key).appendText(")");
  ASSERT_TRUE(compile(from));
  EXPECT_EQ(summary(from.tree.get()), "And(active,Or(EqRef(from,null),EqRef(from,ToRef(Var))))");

  // An element's end ends a token: "quantity" and "=" in two pieces.
  dbQuery pieces;
  // Each appended piece is a separate element, and no token spans two of them, so "quan" is looked
  // up as a field and fails at position 0.
  pieces.appendText("quan").appendText("tity=1");
  std::string errors;
  EXPECT_FALSE(compile(pieces, &errors));
  EXPECT_EQ(errors, "Field not found in position 0\n");
}

// START FROM takes FIRST, LAST or a reference variable whose table matches the queried one. A
// QBranch reference against QItem fails at 11, the offset of the variable after "start from ".
TEST_F(Compiler, StartFromAndFollowBy) {
  dbAnyReference start;
  dbQuery query;
  query.appendText("start from ").addReference(&start, "QBranch");
  std::string errors;
  EXPECT_FALSE(compile(query, &errors));
  EXPECT_EQ(errors, "Incompatiable type of reference variable in position 11\n");

  dbQuery good;
  good.appendText("active start from ").addReference(&start, "QItem");
  ASSERT_TRUE(compile(good));
  // The compiled query keeps the variable's address, not its value.
  EXPECT_EQ(good.startFrom, dbQuery::StartFromRef);
  EXPECT_EQ(good.startFromVariable, &start);

  int32_t n = 0;
  dbQuery wrong;
  wrong.appendText("start from ").addInt4(&n);
  EXPECT_FALSE(compile(wrong, &errors));
  EXPECT_EQ(errors, "Reference or array of reference variable expected in position 11\n");

  dbQuery last("start from last order by id");
  ASSERT_TRUE(compile(last));
  EXPECT_EQ(last.startFrom, dbQuery::StartFromLast);
  EXPECT_EQ(last.orderBy.size(), 1u);
}

// Under a locale whose decimal separator is a comma, 1.5 and 2e1 must still read as 1.5 and 20;
// the test is skipped where no such locale exists.
TEST_F(Compiler, NumbersDoNotDependOnTheLocale) {
  CommaLocale comma;
  if (!comma.ok()) GTEST_SKIP() << "no locale with a decimal comma on this machine";
  dbQuery query("price > 1.5 and price < 2e1");
  ASSERT_TRUE(compile(query));
  ASSERT_EQ(query.tree->cop, dbvmAndBool);
  // operand[0] is the first comparison and its operand[1] is the real constant, read directly as
  // fvalue.
  EXPECT_EQ(query.tree->operand[0]->operand[1]->fvalue, 1.5);
  EXPECT_EQ(query.tree->operand[1]->operand[1]->fvalue, 20.0);
}

}  // namespace
}  // namespace varnel::test
