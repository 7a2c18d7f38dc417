// The text bound table both programs read, and the rule a server cuts a
// stored text by: never past the bound, never through a Big5 character.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "protocol/text_bounds.h"

namespace varnel::text_bounds {
namespace {

TEST(TextBoundTable, ACutEndsBetweenTwoCharacters) {
  const std::string zhong = "\xA4\xA4";  // 中 in Big5
  const std::string latin = "\xA4@";     // a lead byte with a trail byte in the ASCII range
  struct Case {
    const char* name;
    std::string text;
    size_t bound;
    size_t expected;
  } cases[] = {
      {"within the bound", "abc", 3, 3},
      {"empty", "", 0, 0},
      {"ASCII past the bound", std::string(300, 'A'), 256, 256},
      {"Chinese ending on the bound", std::string(1, 'A') + [&] {
         std::string s;
         for (int i = 0; i < 200; i++) s += zhong;
         return s;
       }(), 257, 257},
      {"Chinese across the bound", std::string(1, 'A') + [&] {
         std::string s;
         for (int i = 0; i < 200; i++) s += zhong;
         return s;
       }(), 256, 255},
      {"a trail byte that looks like a lead byte", zhong + zhong + "x", 3, 2},
      {"a trail byte in the ASCII range", latin + latin + "x", 3, 2},
      {"a lead byte at the very end", "ab\xA4", 2, 2},
      {"bound 0", "abc", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fittingLength(c.text, c.bound), c.expected) << c.name;
  }
}

// Every field of the table is named once, with a label and a bound that
// holds a one-line text at the least.
template <class R>
void expectSound(std::set<std::string>& names) {
  for (const TextField<R>& field : kTextFieldsOf<R>) {
    EXPECT_TRUE(names.insert(field.name).second) << field.name;
    EXPECT_NE(std::string(field.label), "") << field.name;
    EXPECT_GE(field.bound, kOneLine) << field.name;
    EXPECT_EQ(&fieldOf(field.member), &field) << field.name;
  }
}

TEST(TextBoundTable, EveryFieldHasOneEntry) {
  std::set<std::string> names;
  expectSound<Employee>(names);
  expectSound<Product>(names);
  expectSound<ProductCategory>(names);
  expectSound<Branch>(names);
  expectSound<PO>(names);
  expectSound<SO>(names);
  expectSound<EmpMsg>(names);
  EXPECT_EQ(names.size(), 6u + 5u + 2u + 5u + 1u + 1u + 1u);
  static_assert(fieldOf(&Product::name).bound == kProductName);
  static_assert(textBytesAtBounds<Shift>() == 0);
}

}  // namespace
}  // namespace varnel::text_bounds
