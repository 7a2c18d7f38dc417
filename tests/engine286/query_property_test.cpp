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

struct Row {
  int32_t id;
  int32_t quantity;
  double price;
  std::string name;
  bool active;
};

using Predicate = std::function<bool(const Row&)>;

struct Condition {
  std::string text;
  Predicate holds;
};

// LIKE written the obvious recursive way, as a reference for the engine's.
bool likeReference(const char* text, const char* pattern) {
  if (*pattern == '\0') return *text == '\0';
  if (*pattern == '%') return likeReference(text, pattern + 1) || (*text != '\0' && likeReference(text + 1, pattern));
  if (*text == '\0') return false;
  return (*pattern == '_' || *pattern == *text) && likeReference(text + 1, pattern + 1);
}

class RandomConditions {
 public:
  explicit RandomConditions(uint32_t seed) : random(seed) {}

  std::string randomName(int maxLength, const char* alphabet) {
    std::string s;
    int n = pick(0, maxLength);
    for (int i = 0; i < n; i++) s += alphabet[pick(0, int(std::strlen(alphabet)) - 1)];
    return s;
  }

  Condition condition(int depth) {
    if (depth == 0 || pick(0, 2) == 0) return atom();
    switch (pick(0, 2)) {
      case 0: {
        Condition a = condition(depth - 1), b = condition(depth - 1);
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

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }

 private:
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

  Condition atom() {
    static const char* ops[] = {"=", "<>", "<", "<=", ">", ">="};
    int op = pick(0, 5);
    switch (pick(0, 8)) {
      case 0: {
        int k = pick(-6, 6);
        return {"quantity " + std::string(ops[op]) + " " + number(k),
                [op, k](const Row& r) { return relate(op, r.quantity, k); }};
      }
      case 1: {
        static const double values[] = {-1, 0, 0.5, 1, 2.5};
        double v = values[pick(0, 4)];
        std::string literal = v == -1 ? "(0-1.0)" : v == 0.5 ? "0.5" : v == 2.5 ? "2.5" : v == 0 ? "0" : "1";
        return {"price " + std::string(ops[op]) + " " + literal,
                [op, v](const Row& r) { return relate(op, r.price, v); }};
      }
      case 2: {
        std::string lit = randomName(2, "abAB");
        return {"name " + std::string(ops[op]) + " '" + lit + "'",
                [op, lit](const Row& r) { return relate(op, r.name.compare(lit), 0); }};
      }
      case 3:
        return {"active", [](const Row& r) { return r.active; }};
      case 4: {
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
        int n = pick(0, 3);
        return {"length(name) " + std::string(ops[op]) + " " + number(n),
                [op, n](const Row& r) { return relate(op, int(r.name.size()), n); }};
      }
    }
  }

  static std::string number(int k) { return k < 0 ? "(0-" + std::to_string(-k) + ")" : std::to_string(k); }

  std::mt19937 random;
};

class QueryProperty : public QueryFixture {};

TEST_F(QueryProperty, InterpreterAgreesWithAPlainPredicate) {
  RandomConditions gen(20261212);
  std::vector<Row> model;
  std::vector<std::string> names;  // the records keep pointers to these until insert copies them
  for (int i = 0; i < 150; i++) {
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
      if (c.holds(r)) expected.push_back(r.id);
    }
    ASSERT_EQ(selectIds(c.text.c_str()), expected) << c.text;
  }
}

}  // namespace
}  // namespace varnel::test
