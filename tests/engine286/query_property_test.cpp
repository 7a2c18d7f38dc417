// Random conditions over random records select exactly what a plain C++
// evaluation of the same predicate selects.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "query_fixture.h"

namespace varnel::test {
namespace {

// The C++ model of one record. Ids run 1 to 150 in insertion order, which is also the order in
// which the expected id lists are built.
struct Row {
  int32_t id;
  int32_t quantity;
  double price;
  std::string name;
  bool active;
};

using Predicate = std::function<bool(const Row&)>;

// Pairs query text with a predicate built from the same random draws. The engine's selection for
// text must equal the rows for which holds is true.
struct Condition {
  std::string text;
  Predicate holds;
};

// LIKE written the obvious recursive way, as a reference for the engine's.
bool likeReference(const char* text, const char* pattern) {
  // An empty pattern matches only empty text. Each step consumes one pattern character, or one
  // text character under '%'.
  if (*pattern == '\0') return *text == '\0';
  // '%' first tries to match nothing, then swallows one text character and stays on the pattern.
  // Example: "ab" against "a%" fails on the empty try after 'a', then consumes 'b' and succeeds.
  // The patterns here have at most three characters, so the branching stays small.
  if (*pattern == '%') return likeReference(text, pattern + 1) || (*text != '\0' && likeReference(text + 1, pattern));
  if (*text == '\0') return false;
  // '_' matches any single character; every other pattern character must equal the text character
  // exactly.
  return (*pattern == '_' || *pattern == *text) && likeReference(text + 1, pattern + 1);
}

// A single mt19937 stream drives both the records and the conditions in the first test, so the
// fixed seed and the order of calls fix every row and every condition.
class RandomConditions {
 public:
  explicit RandomConditions(uint32_t seed) : random(seed) {}

  // The length is uniform in 0 to maxLength, so empty names occur. Each character comes from
  // alphabet, which must not be empty, or the range passed to pick would be reversed.
  std::string randomName(int maxLength, const char* alphabet) {
    std::string s;
    int n = pick(0, maxLength);
    for (int i = 0; i < n; i++) s += alphabet[pick(0, int(std::strlen(alphabet)) - 1)];
    return s;
  }

  // At depth 0, or with one chance in three, this returns an atom; otherwise it builds an and, an
  // or or a not, each with one chance in three. Every operand is parenthesised, so the engine's
  // precedence rules cannot change the meaning.
  Condition condition(int depth) {
    if (depth == 0 || pick(0, 2) == 0) return atom();
    switch (pick(0, 2)) {
      case 0: {
        // Initialisers in one declaration run in order, so a is always drawn before b and the
        // stream stays reproducible.
        Condition a = condition(depth - 1), b = condition(depth - 1);
        // The lambdas capture the sub-conditions by value, so the returned predicate owns its
        // whole tree.
        return {"(" + a.text + ") and (" + b.text + ")", [a, b](const Row& r) { return a.holds(r) && b.holds(r); }};
      }
      case 1: {
        Condition a = condition(depth - 1), b = condition(depth - 1);
        return {"(" + a.text + ") or (" + b.text + ")", [a, b](const Row& r) { return a.holds(r) || b.holds(r); }};
      }
      default: {
        Condition a = condition(depth - 1);
        return {"not (" + a.text + ")", [a](const Row& r) { return !a.holds(r); }};
      }
    }
  }

  // Both bounds are inclusive: pick(0, 2) yields 0, 1 or 2.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }

 private:
  // op follows the order of ops[] in atom: 0 is "=", 1 is "<>" and so on up to 5, ">=".
  template <class T>
  static bool relate(int op, T a, T b) {
    switch (op) {
      case 0: return a == b;
      case 1: return a != b;
      case 2: return a < b;
      case 3: return a <= b;
      case 4: return a > b;
      default: return a >= b;
    }
  }

  // op is drawn before the kind on every call, even for kinds that ignore it. The nine kinds are
  // equally likely.
  Condition atom() {
    static const char* ops[] = {"=", "<>", "<", "<=", ">", ">="};
    int op = pick(0, 5);
    switch (pick(0, 8)) {
      case 0: {
        // The range -6 to 6 is wider than the records' -5 to 5, so some comparisons hold for every
        // row or for none.
        int k = pick(-6, 6);
        return {"quantity " + std::string(ops[op]) + " " + number(k),
                [op, k](const Row& r) { return relate(op, r.quantity, k); }};
      }
      case 1: {
        static const double values[] = {-1, 0, 0.5, 1, 2.5};
        double v = values[pick(0, 4)];
        // Each value is written as its own literal, and -1 goes through a subtraction like the
        // ones number produces.
        std::string literal = v == -1 ? "(0-1.0)" : v == 0.5 ? "0.5" : v == 2.5 ? "2.5" : v == 0 ? "0" : "1";
        return {"price " + std::string(ops[op]) + " " + literal,
                [op, v](const Row& r) { return relate(op, r.price, v); }};
      }
      case 2: {
        std::string lit = randomName(2, "abAB");
        // std::string::compare orders by byte, so with this alphabet "B" sorts before "a". relate
        // then compares its sign with 0.
        return {"name " + std::string(ops[op]) + " '" + lit + "'",
                [op, lit](const Row& r) { return relate(op, r.name.compare(lit), 0); }};
      }
      case 3:
        return {"active", [](const Row& r) { return r.active; }};
      case 4: {
        // lo may exceed hi; then the predicate is false for every row, and the engine must select
        // nothing.
        int lo = pick(-6, 6), hi = pick(-6, 6);
        return {"quantity between " + number(lo) + " and " + number(hi),
                [lo, hi](const Row& r) { return lo <= r.quantity && r.quantity <= hi; }};
      }
      case 5: {
        std::string pattern = randomName(3, "ab%_");
        return {"name like '" + pattern + "'",
                [pattern](const Row& r) { return likeReference(r.name.c_str(), pattern.c_str()); }};
      }
      case 6: {
        // 2q+1 for quantities from -5 to 5 spans -9 to 11, so -12 to 12 also reaches values that
        // no row produces.
        int k = pick(-12, 12);
        return {"quantity * 2 + 1 " + std::string(ops[op]) + " " + number(k),
                [op, k](const Row& r) { return relate(op, r.quantity * 2 + 1, k); }};
      }
      case 7: {
        int a = pick(-6, 6), b = pick(-6, 6);
        return {"quantity in (" + number(a) + ", " + number(b) + ")",
                [a, b](const Row& r) { return r.quantity == a || r.quantity == b; }};
      }
      default: {
        // Names have at most three characters, so n from 0 to 3 covers every length a record can
        // have.
        int n = pick(0, 3);
        return {"length(name) " + std::string(ops[op]) + " " + number(n),
                [op, n](const Row& r) { return relate(op, int(r.name.size()), n); }};
      }
    }
  }

  // Negative numbers are written as subtraction from zero, for example -4 becomes "(0-4)", so no
  // negative literal is needed.
  static std::string number(int k) { return k < 0 ? "(0-" + std::to_string(-k) + ")" : std::to_string(k); }

  // The only generator; pick, randomName and condition all draw from it.
  std::mt19937 random;
};

class QueryProperty : public QueryFixture {};

TEST_F(QueryProperty, InterpreterAgreesWithAPlainPredicate) {
  RandomConditions gen(20261212);
  std::vector<Row> model;
  std::vector<std::string> names;  // the records keep pointers to these until insert copies them
  for (int i = 0; i < 150; i++) {
    // The elements of a braced initialiser are evaluated left to right, so the draws happen in a
    // fixed order. The price 3 appears in no atom literal.
    Row r{i + 1, gen.pick(-5, 5), std::vector<double>{-1, 0, 0.5, 1, 2.5, 3}[size_t(gen.pick(0, 5))],
          gen.randomName(3, "abAB"), gen.pick(0, 1) == 1};
    model.push_back(r);
  }
  for (const Row& r : model) {
    QItem item;
    item.id = r.id;
    item.quantity = r.quantity;
    item.price = r.price;
    item.name = r.name.c_str();
    item.active = r.active;
    addItem(item);
  }
  for (int n = 0; n < 400; n++) {
    Condition c = gen.condition(3);
    std::vector<int32_t> expected;
    for (const Row& r : model) {
      // expected is in model order, and the comparison of whole vectors means selectIds must
      // return the ids in that same order.
      if (c.holds(r)) expected.push_back(r.id);
    }
    // ASSERT stops at the first disagreement and prints the condition text that caused it.
    ASSERT_EQ(selectIds(c.text.c_str()), expected) << c.text;
  }
}

// Random strings of the language's words: compiling never crashes, and what
// compiles evaluates on every record without crashing (engine errors allowed).
TEST_F(QueryProperty, RandomTextNeverCrashesTheCompilerOrTheInterpreter) {
  // Item a reaches the branch through branch and branches. Item b has an empty name and sets only
  // from, so paths through b's other references are exercised.
  oid_t north = addBranch("North", 1);
  QItem a;
  a.id = 1;
  a.name = "apple";
  a.quantity = 3;
  a.branch = dbReference<QBranch>(north);
  a.branches.append(dbReference<QBranch>(north));
  // codes has two elements, so index expressions such as codes[2] fall past the end.
  const signed char codes[] = {1, 2};
  a.codes = dbArray<signed char>(codes, 2);
  addItem(a);
  QItem b;
  b.id = 2;
  b.name = "";
  b.from = dbReference<QBranch>(north);
  addItem(b);

  // The vocabulary mixes field names, operators, keywords and literals with strings outside the
  // grammar, so that tokenising and parsing errors are exercised as well.
  static const char* words[] = {
      "quantity", "name", "price", "ratio", "small", "big", "active", "branch", "from", "transDate", "branches",
      "codes", "code", "stamp", "year", "i", "j", "(", ")", "[", "]", ".", ",", ":", "^", "+", "-", "*", "/", "=",
      "<>", "<", "<=", ">", ">=", "||", "'a'", "'%'", "''", "0", "1", "2", "9999999999", "1.5", "1e3", "and", "or",
      "not", "between", "like", "escape", "in", "is", "null", "true", "false", "exists", "length", "lower", "upper",
      "abs", "integer", "real", "string", "first", "last", "current", "start", "follow", "by", "order", "asc",
      "desc", "where", "select", "!", "|", "'", "--", "\n", "$x", "\xA4\xA4"};
  std::mt19937 random(99);
  auto word = [&] { return std::string(words[random() % (sizeof(words) / sizeof(words[0]))]); };
  // Expressions of a wanted type, so that most of them compile; their values
  // still divide by zero, index past the end and follow null references.
  enum Type { Int, Real, Text, Bool, Ref };
  auto pickOf = [&](std::initializer_list<const char*> choices) {
    return std::string(*(choices.begin() + random() % choices.size()));
  };
  // Returns text meant to have type t. It bottoms out at depth 0, or with one chance in four, and
  // every branch passes depth - 1 to its operands.
  std::function<std::string(Type, int)> typed = [&](Type t, int depth) -> std::string {
    bool leaf = depth == 0 || random() % 4 == 0;
    switch (t) {
      case Int:
        // "9999999999" needs more than 32 bits.
        if (leaf) return pickOf({"quantity", "small", "big", "0", "1", "2", "9999999999", "transDate.stamp", "transDate.year"});
        switch (random() % 8) {
          case 0: return "length(" + typed(Text, depth - 1) + ")";
          case 1: return "length(codes)";
          case 2: return "codes[" + typed(Int, depth - 1) + "]";
          case 3: return typed(Text, depth - 1) + "[" + typed(Int, depth - 1) + "]";
          case 4: return pickOf({"branch", "from", "branches[0]"}) + ".code";
          case 5: return "integer(" + typed(Real, depth - 1) + ")";
          case 6: return "-(" + typed(Int, depth - 1) + ")";
          default: return "(" + typed(Int, depth - 1) + pickOf({" + ", " - ", " * ", " / ", " ^ "}) + typed(Int, depth - 1) + ")";
        }
      case Real:
        if (leaf) return pickOf({"price", "ratio", "1.5", "0.0", "1e300"});
        switch (random() % 3) {
          case 0: return "real(" + typed(Int, depth - 1) + ")";
          case 1: return "abs(" + typed(Real, depth - 1) + ")";
          default: return "(" + typed(Real, depth - 1) + pickOf({" + ", " - ", " * ", " / ", " ^ "}) + typed(random() % 2 ? Real : Int, depth - 1) + ")";
        }
      case Text:
        if (leaf) return pickOf({"name", "'a'", "''", "'O''x'"});
        switch (random() % 5) {
          case 0: return pickOf({"upper", "lower"}) + "(" + typed(Text, depth - 1) + ")";
          case 1: return "string(" + typed(random() % 2 ? Int : Real, depth - 1) + ")";
          case 2: return "(" + typed(Text, depth - 1) + " || " + typed(Text, depth - 1) + ")";
          case 3: return pickOf({"branch", "from", "branches[1]"}) + ".name";
          default: return typed(Ref, depth - 1) + ".name";
        }
      case Ref:
        if (leaf) return pickOf({"branch", "from", "current", "first", "last", "null"});
        return "branches[" + typed(Int, depth - 1) + "]";
      // Bool is the only enumerator not handled above, so this branch builds the boolean
      // expressions.
      default:
        if (leaf) return pickOf({"active", "true", "false"});
        switch (random() % 11) {
          case 0: return typed(Int, depth - 1) + pickOf({" = ", " <> ", " < ", " >= "}) + typed(Int, depth - 1);
          case 1: return typed(Real, depth - 1) + pickOf({" = ", " > ", " <= "}) + typed(random() % 2 ? Real : Int, depth - 1);
          case 2: return typed(Text, depth - 1) + pickOf({" = ", " < ", " > "}) + typed(Text, depth - 1);
          case 3: return "(" + typed(Bool, depth - 1) + pickOf({" and ", " or "}) + typed(Bool, depth - 1) + ")";
          case 4: return "not (" + typed(Bool, depth - 1) + ")";
          case 5: return typed(Text, depth - 1) + pickOf({" like '%a_'", " not like 'a%' escape 'a'", " like ''"});
          case 6: return typed(Int, depth - 1) + " between " + typed(Int, depth - 1) + " and " + typed(Int, depth - 1);
          case 7: return typed(Int, depth - 1) + pickOf({" in codes", " in (1, 2)"});
          case 8: return typed(Ref, depth - 1) + pickOf({" is null", " is not null", " in branches", " = branch"});
          case 9: return "exists i: (codes[i] = " + typed(Int, depth - 1) + " or name[i] = 97)";
          default: return typed(Text, depth - 1) + " in " + typed(Text, depth - 1);
        }
    }
  };
  // Four times in five the expression is Bool. Otherwise random() % 4 picks Int, Real, Text or
  // Bool, never Ref.
  auto expression = [&](int depth) { return typed(Type(random() % 5 == 0 ? int(random() % 4) : int(Bool)), depth); };
  int compiled = 0;
  for (int n = 0; n < 4000; n++) {
    std::string text;
    // Every fourth text is raw word soup; the rest come from the typed grammar.
    if (n % 4 == 0) {  // pure soup
      int length = int(random() % 14) + 1;
      for (int i = 0; i < length; i++) text += word() + (random() % 3 == 0 ? "" : " ");
    } else {
      text = expression(int(random() % 4));
      if (random() % 3 == 0) text += " order by " + expression(int(random() % 2)) + (random() % 2 ? " desc" : "");
      // The insert position ranges over 0 to size, so the stray word can also land at either end.
      if (random() % 5 == 0) text.insert(random() % (text.size() + 1), " " + word() + " ");  // one stray word
    }
    dbQuery query(text.c_str());
    ::testing::internal::CaptureStderr();
    // stderr is captured around compiling because a rejected text must report an error containing
    // " in position ", and an accepted one must print nothing.
    bool ok = query.compileFor(db.get(), items());
    std::string errors = ::testing::internal::GetCapturedStderr();
    if (!ok) {
      EXPECT_NE(errors.find(" in position "), std::string::npos) << text;
      continue;
    }
    EXPECT_EQ(errors, "") << text;
    compiled += 1;
    ::testing::internal::CaptureStderr();
    for (oid_t oid : rows(items())) {
      try {
        // Runtime errors arrive as dbException and are accepted here. Only a crash or another
        // exception fails the test; their stderr output is captured and discarded.
        dbEvaluateCondition(*db, query.tree.get(), oid, items());
      } catch (const dbException&) {
      }
    }
    std::vector<oid_t> ids = rows(items());
    try {
      // This also runs when the text had no order by clause.
      dbSortSelection(*db, query.orderBy, ids.data(), ids.size());
    } catch (const dbException&) {
    }
    ::testing::internal::GetCapturedStderr();
  }
  // At most 3000 of the 4000 texts come from the grammar, so this checks that over a third of all
  // texts compiled.
  EXPECT_GT(compiled, 1000) << compiled;  // most of the grammar's output compiles
}

}  // namespace
}  // namespace varnel::test
