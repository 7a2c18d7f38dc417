// The document lists' and editors' rules without a screen: the filter
// condition, the paging labels, the dates a list opens on, the branch a new
// document starts on, and the quantity a line is sent with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/models/document_lines.h"
#include "client/models/document_list_rules.h"
#include "platform/big5_text.h"
#include "platform/convert_error.h"
#include "support/local_time.h"

namespace varnel {
namespace {

using test::localTime;

// The name labels a failing case, and expected is the whole condition text compared exactly.
struct ConditionCase {
  const char* name;
  DocumentFilter filter;
  const char* expected;
};

TEST(DocumentRulesTest, ConditionTexts) {
  // Passing false for active asks for voided documents only, so the condition ends in cancel=true
  // rather than cancel=false.
  auto filter = [](int32_t branch, BranchClause clause, const char* number, const char* field, const char* text,
                   bool active) {
    DocumentFilter f;
    f.branchOid = branch;
    f.branchClause = clause;
    f.numberText = number;
    f.textField = field;
    f.text = text;
    f.activeOnly = active;
    return f;
  };
  const BranchClause one = BranchClause::branch;
  // The clauses come in a fixed order: branch, id, text, cancel. When a branch clause is first,
  // the text starts with "and" and has no leading blank. The number is read with its blanks and
  // sign, so "+3 " gives 3. The text is trimmed and its apostrophes are doubled, but % and _ pass
  // through as LIKE wildcards. An empty text field drops the text entirely.
  const std::vector<ConditionCase> cases = {
      {"nothing, active", filter(0, one, "", "remark", "", true), " and cancel=false"},
      {"voided only", filter(0, one, "", "remark", "", false), " and cancel=true"},
      {"branch, no leading blank", filter(7, one, "", "remark", "", true), "and branch=7 and cancel=false"},
      {"transfer branch both ways", filter(7, BranchClause::fromOrTo, "", "", "", true),
       "and (from=7 or to=7) and cancel=false"},
      {"number as read", filter(0, one, " 12", "remark", "", true), " and id=12 and cancel=false"},
      {"signed number", filter(0, one, "+3 ", "remark", "", true), " and id=3 and cancel=false"},
      {"remark trimmed", filter(0, one, "", "remark", " AB ", true), " and remark like '%AB%' and cancel=false"},
      {"apostrophe doubled", filter(0, one, "", "remark", "O'K", true),
       " and remark like '%O''K%' and cancel=false"},
      {"wildcards kept", filter(0, one, "", "remark", "A_%", true), " and remark like '%A_%%' and cancel=false"},
      {"product id", filter(3, one, "", "product.id", "P1", false),
       "and branch=3 and product.id like '%P1%' and cancel=true"},
      {"no text field ignores text", filter(0, one, "", "", "X", true), " and cancel=false"},
      {"everything", filter(2, one, "5", "remark", "B", true),
       "and branch=2 and id=5 and remark like '%B%' and cancel=false"},
  };
  for (const ConditionCase& c : cases) EXPECT_EQ(documentCondition(c.filter), c.expected) << c.name;
}

TEST(DocumentRulesTest, NumberFilterThatIsNoWholeNumberIsRefused) {
  // Trailing letters, an added clause, a fraction, a value beyond 32 bits and an inner blank each
  // throw ConvertError instead of yielding a condition.
  for (const char* text : {"12a", "0 or cancel=true", "1.5", "99999999999", "1 2"}) {
    DocumentFilter f;
    f.numberText = text;
    EXPECT_THROW(documentCondition(f), ConvertError) << text;
  }
}

TEST(DocumentRulesTest, PageLabels) {
  struct Case {
    int32_t total, start, rows;
    const char* display;
    bool next, previous;
  };
  // The cases fit this rule: the display runs from start + 1 to the lesser of start + rows and
  // total. Next is on when start + rows < total, and previous is on when start > 0. For example,
  // {1, 50, 0} shows "51-1" with only previous on.
  const std::vector<Case> cases = {
      {0, 0, 0, "1-0", false, false},    {60, 0, 25, "1-25", true, false},  {60, 25, 25, "26-50", true, true},
      {60, 50, 10, "51-60", false, true}, {25, 0, 25, "1-25", false, false}, {1, 50, 0, "51-1", false, true},
  };
  for (const Case& c : cases) {
    PageLabels labels = pageLabels(c.total, c.start, c.rows);
    EXPECT_EQ(labels.totalRecord, big5("總數: ") + std::to_string(c.total));
    EXPECT_EQ(labels.displayRecord, big5("顯示: ") + c.display);
    EXPECT_EQ(labels.nextEnabled, c.next) << c.display;
    EXPECT_EQ(labels.previousEnabled, c.previous) << c.display;
  }
}

TEST(DocumentRulesTest, DatesTheListsOpenOn) {
  // Going back a year from the leap day lands on 2023-02-28, since 2023 has no Feb 29. Each range
  // starts at midnight and ends at 23:59:59 of the given day, whatever its time.
  const time_t leapDay = localTime(2024, 2, 29, 15, 30, 12);
  DateRange year = yearBackRange(leapDay);
  EXPECT_EQ(year.from, localTime(2023, 2, 28));
  EXPECT_EQ(year.to, localTime(2024, 2, 29, 23, 59, 59));
  DateRange plain = yearBackRange(localTime(2025, 7, 31, 1, 2, 3));
  EXPECT_EQ(plain.from, localTime(2024, 7, 31));
  DateRange today = todayRange(leapDay);
  EXPECT_EQ(today.from, localTime(2024, 2, 29));
  EXPECT_EQ(today.to, localTime(2024, 2, 29, 23, 59, 59));
  // Three days back from 2 March 2024 counts the leap day and gives 28 February.
  DateRange three = threeDaysBackRange(localTime(2024, 3, 2, 8));
  EXPECT_EQ(three.from, localTime(2024, 2, 28));
  EXPECT_EQ(three.to, localTime(2024, 3, 2, 23, 59, 59));
}

TEST(DocumentRulesTest, ListDates) {
  // Seconds since the epoch are cast to int32. The text uses zero-padded fields and drops the
  // seconds.
  EXPECT_EQ(listDateTimeText(static_cast<int32_t>(localTime(2024, 3, 5, 7, 8, 9))), "2024/03/05 07:08");
  EXPECT_EQ(listDateText(static_cast<int32_t>(localTime(2024, 12, 31, 23, 59))), "2024/12/31");
}

TEST(DocumentRulesTest, LineQuantities) {
  struct Case {
    const char* cell;
    int32_t sent;
  };
  // Commas are removed and fractions are cut toward zero, so 2.9 gives 2 and -2.9 gives -2. An
  // empty cell gives 0, an exponent is accepted (1e3 gives 1000), and INT32_MAX still fits.
  for (const Case& c : std::vector<Case>{{"2.9", 2}, {"-3", -3}, {"", 0}, {"1,000", 1000}, {"-2.9", -2},
                                         {"2147483647", 2147483647}, {"1e3", 1000}}) {
    EXPECT_EQ(lineQuantity(c.cell), c.sent) << c.cell;
  }
  // One past either end of int32 throws, as do 1e20 and trailing junk. A leading blank is refused
  // here, although the filter's number text accepts one.
  for (const char* bad : {"abc", "1.2x", "2147483648", "-2147483649", "1e20", " 1"}) {
    EXPECT_THROW(lineQuantity(bad), ConvertError) << bad;
  }
}

}  // namespace
}  // namespace varnel
