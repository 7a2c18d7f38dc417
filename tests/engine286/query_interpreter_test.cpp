// Evaluating compiled conditions on stored records: every operator family,
// references across tables, arrays, Big5 texts, and the failures.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine286/cursor.h"
#include "platform/big5_text.h"
#include "query_fixture.h"
#include "query_test_util.h"

namespace varnel::test {
namespace {

// Stores two branches and five items, then evaluates compiled conditions on them: which ids each
// condition selects, what single expressions yield, and which failures evaluation raises. SetUp
// fills the database for each test. value compiles an expression as an ORDER BY key and evaluates
// it on the first item, text reads its string result, and failure evaluates a condition over every
// row and returns the caught class and printed text. Later tests cover bound variables, quoting,
// cursor recovery after a failed select, memory and loop budgets, key operands evaluated without a
// record, and the LIKE and substring matchers called directly.
class Interpreter : public QueryFixture {
 protected:
  void SetUp() override {
    QueryFixture::SetUp();
    north = addBranch("North", 1);
    // southName is a member initialized at construction, before SetUp runs, and it outlives the
    // insert that reads its buffer.
    south = addBranch(southName.c_str(), 2);

    // Item 1 sets every field, including both references, two array branches and three codes, so
    // most single-field cases select it.
    QItem a;
    a.id = 1;
    a.name = "apple";
    a.quantity = 10;
    a.small = 1;
    a.medium = 300;
    // 1000000000000 does not fit in 32 bits, so big = 1000000000000 checks that the 64-bit field
    // is read whole.
    a.big = 1000000000000;
    a.ratio = 0.5f;
    a.price = 2.5;
    a.active = true;
    a.branch = dbReference<QBranch>(north);
    a.from = dbReference<QBranch>(south);
    a.transDate = dbDateTime(time_t(1000));
    a.branches.append(dbReference<QBranch>(north));
    a.branches.append(dbReference<QBranch>(south));
    const signed char codes[] = {1, 2, 3};
    a.codes = dbArray<signed char>(codes, 3);
    // first and last keep the oids of items 1 and 5 for current = first, current = last and the
    // direct evaluations.
    first = addItem(a);

    QItem b;
    b.id = 2;
    b.name = "Banana";
    // Item 2 carries the negative values: quantity -7, small -1 and price -1. Its stamp of 2000 is
    // what stamp < 1500 excludes.
    b.quantity = -7;
    b.small = -1;
    b.price = -1;
    b.branch = dbReference<QBranch>(south);
    b.transDate = dbDateTime(time_t(2000));
    addItem(b);

    QItem c;
    c.id = 3;
    c.name = appleBig5.c_str();
    c.quantity = 0;
    c.from = dbReference<QBranch>(north);
    const signed char one[] = {1};
    // Item 3's only code is 1, which 257 in codes also matches: 257 cut to a signed byte is 1.
    c.codes = dbArray<signed char>(one, 1);
    addItem(c);

    QItem d;
    d.id = 4;
    // Item 4's name holds the LIKE wildcards themselves, for the ESCAPE cases.
    d.name = "a%b_c";
    d.quantity = 3;
    d.price = 3;
    d.active = true;
    d.branch = dbReference<QBranch>(north);
    addItem(d);

    QItem e;
    e.id = 5;
    // Item 5's apostrophe exercises quoting, in literals and in bound values.
    e.name = "O'Brien";
    e.quantity = 5;
    e.branch = dbReference<QBranch>(north);
    last = addItem(e);
  }

  // The value of an expression on the first item (compiled as an ORDER BY key).
  dbSynthesizedAttribute value(const std::string& expression, dbInheritedAttribute** keep = nullptr) {
    // Query and context live in members and are replaced on each call, so the context handed out
    // through keep stays alive after return, until the next call.
    query = std::make_unique<dbQuery>();
    // The "order by " prefix makes the text an ORDER BY key. A bare field name would become a
    // field key with no expr, which the check below refuses.
    query->assignText(("order by " + expression).c_str());
    EXPECT_TRUE(query->compileFor(db.get(), items())) << expression;
    dbSynthesizedAttribute v;
    if (!query->isCompiled() || query->orderBy.empty() || !query->orderBy[0].expr) {
      ADD_FAILURE() << expression << " is not an expression key";
      return v;
    }
    // The context binds evaluation to the first item, so field operands read item 1.
    context = std::make_unique<dbInheritedAttribute>(*db, first, items());
    dbEvaluate(query->orderBy[0].expr.get(), *context, v);
    if (keep) *keep = context.get();
    return v;
  }
  std::string text(const std::string& expression) {
    dbSynthesizedAttribute v = value(expression);
    return v.ptr ? std::string(v.ptr, size_t(v.len - 1)) : "<none>";
  }

  // The class and standard-error text of the failure the condition raises,
  // as the interpreter's own type (a plain dbException escapes).
  std::pair<int, std::string> failure(const char* condition) {
    dbQuery q(condition);
    EXPECT_TRUE(q.compileFor(db.get(), items())) << condition;
    ::testing::internal::CaptureStderr();
    int code = -1;
    try {
      // Rows are evaluated in order until one throws, so the failure comes from the first item
      // that triggers it.
      for (oid_t oid : rows(items())) dbEvaluateCondition(*db, q.tree.get(), oid, items());
    } catch (const dbEvaluationError& e) {
      // code stays -1 when no row raises anything.
      code = e.getErrCode();
    }
    return {code, ::testing::internal::GetCapturedStderr()};
  }

  std::string southName = big5("南區");
  std::string appleBig5 = big5("千果a");  // the first trail byte is "d"
  // Filled by SetUp: north and south are the branches, first and last are items 1 and 5.
  oid_t north = 0, south = 0, first = 0, last = 0;
  std::unique_ptr<dbQuery> query;
  std::unique_ptr<dbInheritedAttribute> context;
};

using Ids = std::vector<int32_t>;

// Changes only the bytes a to z, whether they stand alone or as trail bytes of Big5 characters.
// This predicts what upper(name) gives on item 3's mixed text.
std::string asciiUpper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return s;
}

struct Case {
  std::string condition;
  Ids ids;
};

TEST_F(Interpreter, OperatorFamiliesSelectTheRightRecords) {
  // Ids come back in row order, which is insertion order 1 to 5. quantity / 2 = -3 selects item 2
  // because -7/2 truncates to -3. (quantity and 6) = 2 is bitwise: 10&6 = 2 and 3&6 = 2, so items
  // 1 and 4. (not quantity) = -11 is the complement of 10. Without parentheses NOT negates the
  // whole comparison and selects every item.
  const Case cases[] = {
      // Relations of each type.
      {"quantity > 3", {1, 5}},
      {"quantity <> 10", {2, 3, 4, 5}},
      {"quantity <= 0", {2, 3}},
      {"small < 0", {2}},
      {"medium = 300", {1}},
      {"big = 1000000000000", {1}},
      {"ratio = 0.5", {1}},
      {"price >= 2.5", {1, 4}},
      {"price = 3", {4}},
      {"active", {1, 4}},
      {"active = false", {2, 3, 5}},
      {"name = 'apple'", {1}},
      {"name < 'a'", {2, 5}},  // upper-case ASCII sorts before lower-case
      {"name > 'z'", {3}},     // a Big5 lead byte sorts above ASCII
      {"name = 'O''Brien'", {5}},
      // Boolean operators and arithmetic.
      {"not active and quantity > 0", {5}},
      {"quantity > 4 or price < 0", {1, 2, 5}},
      {"quantity * 2 - 1 = 19", {1}},
      {"quantity / 2 = -3", {2}},
      {"quantity + price = 12.5", {1}},
      {"(quantity and 6) = 2", {1, 4}},
      {"(quantity or 1) = 11", {1}},
      {"abs(quantity) = 7", {2}},
      {"-quantity = 7", {2}},
      {"(not quantity) = -11", {1}},
      {"not quantity = -11", {1, 2, 3, 4, 5}},
      // BETWEEN, LIKE, IN.
      {"quantity between 3 and 5", {4, 5}},
      {"quantity not between 3 and 5", {1, 2, 3}},
      {"price between 0 and 3", {1, 3, 4, 5}},
      {"name between 'B' and 'P'", {2, 5}},
      {"name like 'a%'", {1, 4}},
      {"name like '%an%'", {2}},
      {"name like '_pple'", {1}},
      {"name like '__'", {}},
      {"name like '" + big5("千") + "%'", {3}},
      {"name like '%d%'", {3}},  // an ASCII letter matches a Big5 trail byte
      {"name like '____a'", {3}},
      {"name like 'a\\%b\\_c' escape '\\'", {4}},
      {"name like 'a%b%' escape '%'", {}},
      {"name not like '%a%'", {5}},
      {"'an' in name", {2}},
      {"'' in name", {1, 2, 3, 4, 5}},
      {"2 in codes", {1}},
      {"257 in codes", {1, 3}},  // the value is cut to the element's width
      {"branch in branches", {1}},
      {"quantity in (3, 5, 7)", {4, 5}},
      {"name in ('apple', 'Banana')", {1, 2}},
      {"name in (" + dbQuoteLiteral("O'Brien") + ")", {5}},
      // References, across tables and through "from".
      {"branch is null", {3}},
      {"from is not null", {1, 3}},
      {"from = " + std::to_string(north), {3}},
      {"branch is not null and branch.name = 'North'", {1, 4, 5}},
      {"from is not null and from.name = '" + big5("南區") + "'", {1}},
      {"length(branches) > 1 and branches[1].code = 2", {1}},
      {"current = branch", {}},
      {"current = first", {1}},
      {"current = last", {5}},
      // Arrays, strings, functions.
      {"length(codes) = 3", {1}},
      {"length(branches) = 0", {2, 3, 4, 5}},
      {"length(name) = 5", {1, 3, 4}},
      {"length(codes) > 2 and codes[2] = 3", {1}},
      {"name[0] = 97", {1, 4}},
      {"upper(name) = 'APPLE'", {1}},
      {"lower(name) = 'banana'", {2}},
      {"upper(name) = " + dbQuoteLiteral(asciiUpper(appleBig5)), {3}},
      {"string(quantity) = '-7'", {2}},
      {"string(price) = '2.500000'", {1}},
      {"integer(price * 2.0) = 5", {1}},
      {"real(quantity) / 4 = 2.5", {1}},
      {"name || '!' = 'apple!'", {1}},
      {"transDate.stamp < 1500 and transDate.stamp >= 0", {1}},
      {"exists i: (codes[i] = 2)", {1}},
      {"exists i: (codes[i] = 1)", {1, 3}},
      {"exists i: (branches[i].code = 2)", {1}},
      {"exists i: exists j: (codes[i] + 1 = codes[j])", {1}},
      {"exists i: (false and codes[i] = 0)", {}},  // ends though it never indexes
      {"exists i: (active)", {1, 4}},
      {"", {1, 2, 3, 4, 5}},
  };
  // selectIds makes a new query for each case, so the cases share only the stored rows.
  for (const Case& c : cases) EXPECT_EQ(selectIds(c.condition.c_str()), c.ids) << c.condition;
  EXPECT_NE(asciiUpper(appleBig5), appleBig5);  // upper really rewrote a trail byte
}

// Changing key from 10 to 3 moves the selection from item 1 to item 4. A bound string keeps its
// text, while qVarStringPtr follows the pointer at each select.
TEST_F(Interpreter, BoundVariablesAreReadAtSelectTime) {
  int32_t key = 10;
  dbQuery query;
  query.assignText("quantity=").appendInt4(&key);
  EXPECT_EQ(selectIds(query), Ids{1});
  key = 3;
  EXPECT_EQ(selectIds(query), Ids{4});  // same compiled form, new value

  dbAnyReference branch(north);
  dbQuery byBranch;
  // selectIds walks rows in stored order and never uses orderBy, so the trailing "order by id"
  // does not change the result.
  byBranch.appendText("branch=").addRefAsInt4(&branch).appendText(" order by id");
  EXPECT_EQ(selectIds(byBranch), (Ids{1, 4, 5}));
  dbQuery byRef;
  byRef.appendText("branch=").addBranchRef(&branch);
  EXPECT_TRUE(byRef.compileFor(db.get(), items()));
  EXPECT_EQ(selectIds(byRef), (Ids{1, 4, 5}));

  const char* name = "Banana";
  dbQuery byName;
  byName.appendText("name=").bindString(name);
  EXPECT_EQ(selectIds(byName), Ids{2});
  name = "x";  // a string variable is the text itself, not the pointer
  EXPECT_EQ(selectIds(byName), Ids{2});
  const char* pointer = "apple";
  dbQuery byPointer;
  byPointer.appendText("name=").append(dbQueryElement::qVarStringPtr, &pointer);
  EXPECT_EQ(selectIds(byPointer), Ids{1});
  pointer = "O'Brien";
  EXPECT_EQ(selectIds(byPointer), Ids{5});
}

// Binding a value and quoting it with dbQuoteLiteral must select the same items, even for texts
// made of apostrophes or shaped like more condition; only O'Brien and apple match anything.
TEST_F(Interpreter, QuotesInBoundValuesNeverChangeTheQuery) {
  // The same value quoted and bound selects the same records.
  for (const std::string& value : {std::string("O'Brien"), std::string("apple"), std::string("x' or name<>'"),
                                   std::string("'"), std::string("''")}) {
    dbQuery bound;
    bound.appendText("name=").bindValue(value);
    dbQuery quoted(("name=" + dbQuoteLiteral(value)).c_str());
    Ids expected = value == "O'Brien" ? Ids{5} : value == "apple" ? Ids{1} : Ids{};
    EXPECT_EQ(selectIds(bound), expected) << value;
    EXPECT_EQ(selectIds(quoted), expected) << value;
  }
  // Pasted between quotes unescaped, an apostrophe cuts the literal short:
  // the comparison uses only the part before it.
  EXPECT_EQ(selectIds("name='O'Brien'"), Ids{});
  // Only 'O' is compared. The items at or above it are apple, item 3, a%b_c and O'Brien; Banana
  // sorts below it.
  EXPECT_EQ(selectIds("name>='O'Brien'"), (Ids{1, 3, 4, 5}));
}

// Each expression is evaluated on item 1 and reads no field. Integer division truncates toward
// zero, so -7/2 = -3. INT64_MIN is written as 0-9223372036854775807-1 because its magnitude does
// not fit a positive literal. 64-bit results wrap, so INT64_MIN / -1, INT64_MIN * -1, INT64_MAX +
// 1 and abs(INT64_MIN) all give INT64_MIN.
TEST_F(Interpreter, ArithmeticEdges) {
  EXPECT_EQ(value("-7/2").ivalue, -3);
  EXPECT_EQ(value("7/(0-2)").ivalue, -3);
  EXPECT_EQ(value("0+(0-9223372036854775807-1)/(0-1)").ivalue, INT64_MIN);
  EXPECT_EQ(value("0+(0-9223372036854775807-1)*(0-1)").ivalue, INT64_MIN);
  EXPECT_EQ(value("9223372036854775807+1").ivalue, INT64_MIN);
  EXPECT_EQ(value("abs(0-9223372036854775807-1)").ivalue, INT64_MIN);
  EXPECT_EQ(value("2^10").ivalue, 1024);
  // 2^63 wraps to INT64_MIN and 2^64 to 0. A negative integer exponent gives 0, except base 1,
  // which gives 1, and base -1, which gives -1 for odd exponents such as -3.
  EXPECT_EQ(value("2^63").ivalue, INT64_MIN);
  EXPECT_EQ(value("2^64").ivalue, 0);
  EXPECT_EQ(value("3^4").ivalue, 81);
  EXPECT_EQ(value("3^-1").ivalue, 0);
  EXPECT_EQ(value("0+(0-1)^(0-3)").ivalue, -1);
  EXPECT_EQ(value("3^(0-9223372036854775807-1)").ivalue, 0);
  EXPECT_EQ(value("1^(0-9223372036854775807-1)").ivalue, 1);
  EXPECT_EQ(value("0+(0-3)^3").ivalue, -27);
  EXPECT_EQ(value("2.0^3").fvalue, 8.0);
  EXPECT_EQ(value("2.0^-1").fvalue, 0.5);
  EXPECT_EQ(value("4.0^0.5").fvalue, 2.0);
  // integer truncates toward zero, -2.7 to -2, and clamps 1e300 to INT64_MAX; string prints reals
  // with six decimals.
  EXPECT_EQ(value("integer(0.0-2.7)").ivalue, -2);
  EXPECT_EQ(value("integer(1e300)").ivalue, INT64_MAX);
  EXPECT_EQ(text("string(0-3)"), "-3");
  EXPECT_EQ(text("string(1.5)"), "1.500000");
  EXPECT_EQ(text("string(0-9223372036854775807-1)"), "-9223372036854775808");
  EXPECT_EQ(value("length('')").ivalue, 0);
}

// With a comma-decimal locale in force, string(1.5) still prints a point and 2.4 still parses as a
// number.
TEST_F(Interpreter, TextsAreLocaleIndependent) {
  CommaLocale comma;
  if (!comma.ok()) GTEST_SKIP() << "no locale with a decimal comma on this machine";
  EXPECT_EQ(text("string(1.5)"), "1.500000");
  EXPECT_EQ(selectIds("price > 2.4"), (Ids{1, 4}));
}

struct Failure {
  const char* condition;
  int code;
  const char* text;
};

// Each failure is caught as dbEvaluationError with its class and printed text. For example,
// codes[5] on item 1, which has three codes, raises class 3 with "Index 5 is out of range", and
// branch.code reaches item 3's null branch with class 8.
TEST_F(Interpreter, FailuresRaiseTheirClassWithTheirText) {
  const Failure cases[] = {
      {"quantity / 0 = 1", 2, "Division by zero\n"},
      {"quantity / (quantity - quantity) = 1", 2, "Division by zero\n"},
      {"price / 0 = 1", 2, "Division by zero\n"},
      {"0^(0-1) = quantity", 2, "Raise zero to negative power\n"},
      {"0.0^(0-1) = price", 2, "Raise zero to negative power\n"},
      {"0.0^(0.0-1.0) = price", 2, "Raise zero to negative power\n"},
      {"(0.0-2.0)^0.5 = price", 2, "Power operator returns complex result\n"},
      {"codes[5] = 1", 3, "Index 5 is out of range\n"},
      {"codes[0-1] = 1", 3, "Index -1 is out of range\n"},
      {"name[5] = 1", 3, "Index 5 is out of range\n"},
      {"branch.code = 1", 8, "Null object reference is accessed\n"},
  };
  for (const Failure& c : cases) {
    auto [code, text] = failure(c.condition);
    EXPECT_EQ(code, c.code) << c.condition;
    EXPECT_EQ(text, c.text) << c.condition;
  }
}

// A failing selectWhere must throw, leave no current record and nothing selected, and the same
// cursor must then select normally; quantity = 10 matches item 1 alone.
TEST_F(Interpreter, ASelectWhoseConditionFailsIsAbandonedWholeAndTheCursorGoesOn) {
  QItem dangling;
  dangling.id = 8;
  dangling.name = "";
  // 999999 names no stored record, so branch.code on item 8 is refused with class 0 and prints
  // nothing, unlike the null reference's class 8.
  dangling.branch = dbReference<QBranch>(999999);
  addItem(dangling);
  const Failure cases[] = {
      {"quantity / 0 = 1", 2, "Division by zero\n"},
      {"name[0-1] = 65", 3, "Index -1 is out of range\n"},
      {"from.code = 1", 8, "Null object reference is accessed\n"},
      {"id = 8 and branch.code = 1", 0, ""},  // a reference to no record
  };
  dbCursor<QItem> cursor;
  for (const Failure& c : cases) {
    ::testing::internal::CaptureStderr();
    int code = -1;
    try {
      cursor.selectWhere(c.condition);
      ADD_FAILURE() << c.condition << " selected";
    } catch (const dbEvaluationError& e) {
      code = e.getErrCode();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.text) << c.condition;
    EXPECT_EQ(code, c.code) << c.condition;
    EXPECT_FALSE(cursor.hasCurrent()) << c.condition;
    EXPECT_EQ(cursor.selectedCount(), 0) << c.condition;
    EXPECT_EQ(cursor.selectWhere("quantity = 10"), 1) << "after " << c.condition;
  }
}

// Summing one item's 4000-character name 601 times would need a temporary of 2404000 characters.
// Evaluation throws class 6 with a "Not enough memory" message instead, while items with short
// names evaluate as usual.
TEST_F(Interpreter, TemporaryStringsAreBounded) {
  std::string longName(4000, 'n');
  QItem big;
  big.id = 9;
  big.name = longName.c_str();
  addItem(big);
  std::string chain = "name";
  for (int i = 0; i < 600; i++) chain += "+name";
  dbQuery query((chain + " = 'x'").c_str());
  ASSERT_TRUE(query.compileFor(db.get(), items()));
  ::testing::internal::CaptureStderr();
  int code = -1;
  try {
    for (oid_t oid : rows(items())) dbEvaluateCondition(*db, query.tree.get(), oid, items());
  } catch (const dbException& e) {
    code = e.getErrCode();
  }
  std::string text = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 6);
  EXPECT_EQ(text.rfind("Not enough memory: failed to allocate ", 0), 0u) << text;
  // The short names of the other items evaluate as usual.
  dbQuery shortChain("name+name = 'appleapple'");
  ASSERT_TRUE(shortChain.compileFor(db.get(), items()));
  EXPECT_TRUE(dbEvaluateCondition(*db, shortChain.tree.get(), first, items()));
}

// With a 300-character name, three nested EXISTS would need 300^3 = 27000000 rounds, and a class-0
// error is expected first. Two levels, 90000 rounds, finish and find nothing, because 'n' + 'n' is
// never 0.
TEST_F(Interpreter, NestedExistsOverLongTextsStopsWithinItsBudget) {
  std::string longName(300, 'n');
  QItem big;
  big.id = 9;
  big.name = longName.c_str();
  oid_t oid = addItem(big);
  // 300^3 rounds would be needed; the budget stops it first.
  dbQuery query("exists i: exists j: exists k: (name[i] + name[j] + name[k] = 0)");
  ASSERT_TRUE(query.compileFor(db.get(), items()));
  try {
    dbEvaluateCondition(*db, query.tree.get(), oid, items());
    ADD_FAILURE() << "the rounds were not counted";
  } catch (const dbException& e) {
    EXPECT_EQ(e.getErrCode(), 0);
  }
  // Two levels over the same text stay inside it and give the plain answer.
  dbQuery two("exists i: exists j: (name[i] + name[j] = 0)");
  ASSERT_TRUE(two.compileFor(db.get(), items()));
  EXPECT_FALSE(dbEvaluateCondition(*db, two.tree.get(), oid, items()));
}

TEST_F(Interpreter, AReferenceToSomethingElseNeverReadsOutsideIt) {
  // An id from outside may name a record of another table (or nothing): loads
  // through it stay inside that record or fail cleanly.
  int32_t foreign = int32_t(north);
  // foreign holds north's oid as a plain integer, compared with the reference branch.
  dbQuery query;
  query.appendText("branches[0].name = 'x' or (").addInt4(&foreign).appendText(" = branch and branch.name = 'y')");
  ASSERT_TRUE(query.compileFor(db.get(), items()));
  dbQuery viaFrom("from.code = 99");
  ASSERT_TRUE(viaFrom.compileFor(db.get(), items()));
  // A reference holding an item's id: the branch's fields are read at their
  // offsets in the item, checked against the item's size.
  QItem odd;
  odd.id = 6;
  odd.name = "";
  odd.from = dbReference<QBranch>(first);
  oid_t oddOid = addItem(odd);
  int code = -1;
  try {
    dbEvaluateCondition(*db, viaFrom.tree.get(), oddOid, items());
    code = 0;
  } catch (const dbException& e) {
    code = e.getErrCode();
  }
  EXPECT_EQ(code, 0);
  // A reference to no record at all is refused with class 0.
  odd.id = 7;
  odd.from = dbReference<QBranch>(999999);
  oid_t dangling = addItem(odd);
  try {
    dbEvaluateCondition(*db, viaFrom.tree.get(), dangling, items());
    ADD_FAILURE() << "a dangling reference was followed";
  } catch (const dbException& e) {
    EXPECT_EQ(e.getErrCode(), 0);
  }
}

TEST_F(Interpreter, KeyOperandsAreReadWithoutARecord) {
  int32_t key = 42;
  dbQuery query;
  query.appendText("branch=").addInt4(&key).appendText(" and name = 'pear' and price > 2 and quantity > id");
  ASSERT_TRUE(query.compileFor(db.get(), items()));
  // The ANDs nest to the right: operand[0] is the branch test, and each operand[1] holds the
  // remaining tests.
  const dbExprNode* branchTest = query.tree->operand[0].get();
  const dbExprNode* rest = query.tree->operand[1].get();
  const dbExprNode* nameTest = rest->operand[0].get();
  const dbExprNode* priceTest = rest->operand[1]->operand[0].get();
  const dbExprNode* fieldTest = rest->operand[1]->operand[1].get();
  dbSynthesizedAttribute v;
  // A comparison's right operand is evaluated with no record. Bound variables are read at the
  // call, and literals are taken as written.
  ASSERT_TRUE(dbEvaluateKeyOperand(*db, branchTest->operand[1].get(), nullptr, v));
  EXPECT_EQ(v.ivalue, 42);
  key = 43;  // read when asked, not when compiled
  ASSERT_TRUE(dbEvaluateKeyOperand(*db, branchTest->operand[1].get(), nullptr, v));
  EXPECT_EQ(v.ivalue, 43);
  ASSERT_TRUE(dbEvaluateKeyOperand(*db, nameTest->operand[1].get(), nullptr, v));
  EXPECT_EQ(std::string(v.ptr), "pear");
  ASSERT_TRUE(dbEvaluateKeyOperand(*db, priceTest->operand[1].get(), nullptr, v));
  EXPECT_EQ(v.fvalue, 2.0);
  // In quantity > id both sides are fields, so neither can be read without a record.
  EXPECT_FALSE(dbEvaluateKeyOperand(*db, fieldTest->operand[1].get(), nullptr, v));
  EXPECT_FALSE(dbIsKeyOperand(fieldTest->operand[0].get()));
}

// With a handler set, a compile error reaches it as class 1, with the message but no position, and
// the position as argument; it is still printed too. 25 is the offset of 1e999, a constant too
// large for a double.
TEST_F(Interpreter, CompileErrorsGoThroughTheDatabase) {
  struct Seen {
    int errorClass = -1;
    std::string message;
    int argument = -1;
  } seen;
  db->setErrorHandler(
      [](int errorClass, const char* message, int argument, void* context) {
        auto* s = static_cast<Seen*>(context);
        s->errorClass = errorClass;
        s->message = message ? message : "";
        s->argument = argument;
      },
      &seen);
  dbQuery query("quantity = 1 and price > 1e999");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(query.compileFor(db.get(), items()));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Bad floating point constant in position 25\n");
  EXPECT_EQ(seen.errorClass, 1);
  EXPECT_EQ(seen.message, "Bad floating point constant");
  EXPECT_EQ(seen.argument, 25);
  EXPECT_TRUE(query.compileFailed());
  // The handler is cleared before seen goes out of scope, so no later error reaches its address.
  db->setErrorHandler(nullptr);
}

// Calls dbMatchLike and dbContainsSubstring directly on byte strings with explicit lengths, with
// no query involved.
class TextMatching : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(TextMatching, LikeTable) {
  struct Like {
    const char* text;
    const char* pattern;
    int escape;
    bool match;
  };
  // escape -1 means no escape character. % matches any run, even an empty one, and _ matches one
  // character. A pattern ending in a lone escape matches only a literal escape character, and case
  // is significant.
  const Like cases[] = {
      {"a", "a%", -1, true},        {"abc", "a%", -1, true},     {"ba", "a%", -1, false},
      {"x", "_", -1, true},         {"xy", "_", -1, false},      {"\xA4\xA4", "__", -1, true},
      {"\xA4\xA4", "_", -1, false}, {"", "", -1, true},          {"x", "", -1, false},
      {"", "%", -1, true},          {"anything", "%", -1, true}, {"aabxabc", "%ab%c", -1, true},
      {"aabxab", "%ab%c", -1, false}, {"abcabd", "%abd", -1, true}, {"%", "\\%", '\\', true},
      {"x", "\\%", '\\', false},    {"_", "\\_", '\\', true},    {"a_b", "a\\_b", '\\', true},
      {"axb", "a\\_b", '\\', false}, {"ab", "a\\", '\\', false}, {"a\\", "a\\", '\\', true},
      {"ABC", "abc", -1, false},    {"mississippi", "%ss%pi", -1, true}, {"ab", "a%%b", -1, true},
      // "%part%" is searched for as a substring; a part holding a wildcard,
      // or an escape in force, takes the general way.
      {"1005", "%5%", -1, true},    {"1000", "%5%", -1, false},  {"5", "%5%", -1, true},
      {"", "%%", -1, true},         {"ab", "%ab%", -1, true},    {"a", "%ab%", -1, false},
      {"axb", "%a_b%", -1, true},   {"a%b", "%%%", -1, true},    {"x%y", "%!%%", '!', true},
      {"xy", "%!%%", '!', false},   {"\xA4\xA4\xB5", "%\xA4\xB5%", -1, true},
  };
  for (const Like& c : cases) {
    // strlen supplies the lengths, so no case may hold an embedded NUL.
    EXPECT_EQ(dbMatchLike(c.text, strlen(c.text), c.pattern, strlen(c.pattern), c.escape), c.match)
        << c.text << " like " << c.pattern;
  }
}

TEST_F(TextMatching, SubstringAroundTheShiftTableBoundary) {
  // At each length the needles checked are a pair at the start, a pair at the end, the whole text,
  // an absent pair, an empty needle and a needle one longer than the text.
  for (size_t n : {511u, 512u, 600u}) {  // 511 + NUL is the last plain search
    std::string text(n, 'x');
    text.front() = 'A';
    text[1] = 'B';
    text[n - 2] = 'Y';
    text.back() = 'Z';
    EXPECT_TRUE(dbContainsSubstring("AB", 2, text.data(), n)) << n;
    EXPECT_TRUE(dbContainsSubstring("YZ", 2, text.data(), n)) << n;
    EXPECT_TRUE(dbContainsSubstring(text.data(), n, text.data(), n)) << n;
    EXPECT_FALSE(dbContainsSubstring("ZA", 2, text.data(), n)) << n;
    EXPECT_TRUE(dbContainsSubstring("", 0, text.data(), n)) << n;
    std::string longer = text + "!";
    EXPECT_FALSE(dbContainsSubstring(longer.data(), longer.size(), text.data(), n)) << n;
    std::string high = "\xA4\xA4\xB0";
    // The needle's first bytes repeat throughout the text, so the only match is at its very end.
    std::string big = std::string(n, '\xA4') + high;
    EXPECT_TRUE(dbContainsSubstring(high.data(), 3, big.data(), big.size())) << n;
  }
}

}  // namespace
}  // namespace varnel::test
