/*
 * Checks the number formatting and parsing functions against fixed tables of inputs and expected
 * strings or values. checkEveryTable runs every table, so the C-locale test and the
 * comma-decimal-locale test share one set of expectations. Thrown ConvertError exceptions are
 * matched on their message text. The locale test changes LC_NUMERIC and LOCPATH for the whole
 * process and puts both back on every path, so later tests run under the C locale.
 */
#include "platform/number_format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "platform/convert_error.h"
#include "support/temp_dir.h"

namespace varnel {
namespace {

// NaN and both infinities are expected to give "Nan" from the fixed formatters and "NAN" from
// FormatAmount.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct TwoDecimalsCase { double x; const char* expected; };
struct FixedCase { double x; int n; const char* expected; };
struct AmountCase { double x; bool twoDecimals; int n; const char* expected; };
struct TextCase { const char* text; const char* expected; };
struct IntCase { const char* text; int32_t expected; };
struct RealCase { const char* text; double expected; };
struct EqualCase { double a; double b; bool expected; };
struct BadTextCase { const char* text; const char* message; };

const std::vector<TwoDecimalsCase> kTwoDecimals = {
    {1.5, "1.50"},     {1.05, "1.05"},   {1.004, "1"},       {1.005, "1.01"},
    {1.995, "2"},      {0.00005, "0"},   {-1234.5, "-1234.50"}, {-0.00009, "0"},
    {0.5, "0.50"},     {0.001, "0"},     {12.3, "12.30"},    {99.999, "100"},
    {kNaN, "Nan"},     {kInf, "Nan"},    {-kInf, "Nan"},
};

// With n of 3 or more a whole result is shown bare (1 gives "1", 2.0005 gives "2"), while n of 2
// keeps the zeros (1.999 gives "2.00"). n = -1 is expected to act as 2, and 5 gives "0" for n = 7
// or -2.
const std::vector<FixedCase> kFixed = {
    {1, 2, "1.00"},        {1, 3, "1"},              {1.5, 3, "1.500"},     {2.5, 0, "3"},
    {0.95, 1, "1.0"},      {1.23456, 4, "1.2345"},   {3.14159265, 6, "3.141592"}, {5, 7, "0"},
    {kNaN, 2, "Nan"},      {1, -1, "1.00"},          {2.4, 0, "2"},         {1.04, 1, "1.0"},
    {1.05, 1, "1.1"},      {1.999, 2, "2.00"},       {1.05, 2, "1.05"},     {2.0005, 3, "2"},
    {1.25, 3, "1.250"},    {7, 4, "7"},              {7.00001, 5, "7.00001"}, {-1.5, 1, "-1.5"},
    {0.0000005, 2, "0"},   {-1.25, -1, "-1.25"},     {5, -2, "0"},          {kInf, 2, "Nan"},
    {-kInf, 2, "Nan"},
};

// twoDecimals picks the bare-whole style (1234 gives "1,234") over always showing cents
// ("1,234.00"). Magnitudes up to 1e14 are grouped in threes, and 2e14 of either sign gives "NAN".
const std::vector<AmountCase> kAmounts = {
    {1234, true, -1, "1,234"},
    {1234, false, -1, "1,234.00"},
    {1234567.891, true, -1, "1,234,567.89"},
    {-1234.5, true, -1, "-1,234.50"},
    {2e14, true, -1, "NAN"},
    {-2e14, true, -1, "NAN"},
    {1e14, true, -1, "100,000,000,000,000"},
    {-1e14, true, -1, "-100,000,000,000,000"},
    {1e14, false, -1, "100,000,000,000,000.00"},
    {kNaN, true, -1, "NAN"},
    {kInf, true, -1, "NAN"},
    {0.00005, true, -1, "0"},
    {-0.00009, false, -1, "0"},
    {0, true, -1, "0"},
    {123, true, -1, "123"},
    {999.995, true, -1, "1,000"},
    {-0.5, true, -1, "-0.50"},
    {1234567, true, -1, "1,234,567"},
    {0.001, true, -1, "0"},
    // The separator step re-formats with two decimals whatever n asked for.
    {1234.5, false, 0, "1,235.00"},
    {1234.56789, false, 4, "1,234.57"},
};

// Commas go every three characters counted from the right; empty text stays empty.
const std::vector<TextCase> kSeparators = {
    {"", ""}, {"123", "123"}, {"1234", "1,234"}, {"123456", "123,456"},
    {"1234567", "1,234,567"}, {"-123", "-,123"},
};

// The text is parsed, commas allowed, then re-formatted in the two-decimal style without
// separators, so "0" stays "0".
const std::vector<TextCase> kNumberTexts = {
    {"1,234.567", "1234.57"}, {"5", "5.00"}, {"-2.5", "-2.50"}, {"0", "0"},
};

// Unlike the rows above, two decimals are always kept and the whole part is grouped, so "12" gives
// "12.00".
const std::vector<TextCase> kSeparatedNumberTexts = {
    {"-1234.5", "-1,234.50"}, {"1,234", "1,234.00"}, {"1234567.891", "1,234,567.89"}, {"12", "12.00"},
};

// Commas and any fraction are dropped, truncating toward zero ("-12.9" gives -12); empty text
// gives 0 and both int32_t limits parse.
const std::vector<IntCase> kInts = {
    {"", 0},          {"1,234", 1234},   {"1,234.56", 1234}, {"12.9", 12},
    {"-12.9", -12},   {"+7", 7},         {"0", 0},           {"2147483647", 2147483647},
    {"-2147483648", std::numeric_limits<int32_t>::min()},    {"12.", 12},
};

// Messages quote the text with commas removed, so "," quotes '' and ".5" quotes its empty whole
// part. Spaces, hex, exponents and 2147483648, one past the int32_t maximum, are refused.
const std::vector<BadTextCase> kBadInts = {
    {"-", "'-' is not a valid integer value"},
    {",", "'' is not a valid integer value"},
    {",,,", "'' is not a valid integer value"},
    {".5", "'' is not a valid integer value"},
    {"abc", "'abc' is not a valid integer value"},
    {" 5", "' 5' is not a valid integer value"},
    {"5 ", "'5 ' is not a valid integer value"},
    {"2147483648", "'2147483648' is not a valid integer value"},
    {"$1F", "'$1F' is not a valid integer value"},
    {"0x1F", "'0x1F' is not a valid integer value"},
    {"1e3", "'1e3' is not a valid integer value"},
};

// Empty text gives 0; a bare leading or trailing point, a sign and an exponent in either case are
// accepted.
const std::vector<RealCase> kReals = {
    {"", 0},   {"1,234.5", 1234.5}, {"-0.25", -0.25}, {".5", 0.5},
    {"7.", 7}, {"1e3", 1000},       {"+2.5E-1", 0.25}, {"12,345,678.125", 12345678.125},
};

// As with integers, the quoted text has its commas removed, so "1,5e999" is reported as '15e999',
// a value beyond the range of a double.
const std::vector<BadTextCase> kBadReals = {
    {"-", "'-' is not a valid floating point value"},
    {",", "'' is not a valid floating point value"},
    {"abc", "'abc' is not a valid floating point value"},
    {"1.2.3", "'1.2.3' is not a valid floating point value"},
    {" 1", "' 1' is not a valid floating point value"},
    {"inf", "'inf' is not a valid floating point value"},
    {"nan", "'nan' is not a valid floating point value"},
    {"1e", "'1e' is not a valid floating point value"},
    {"1,5e999", "'15e999' is not a valid floating point value"},
};

// A 1e-6 gap from 1 is expected unequal and 0.99999991 equal; the two 5e-7 gaps either side of 1
// are expected to give different answers.
const std::vector<EqualCase> kEquals = {
    {1.0000005, 1, true}, {0.9999995, 1, false}, {1, 1, true},
    {1.000001, 1, false}, {0.99999991, 1, true}, {-2, -2.0000005, true},
};

// Every table, so that it can be run once per process locale.
void checkEveryTable() {
  for (const auto& c : kTwoDecimals) {
    // SCOPED_TRACE attaches the row's input to any failure in this loop, since EXPECT_EQ alone
    // shows only the two strings.
    SCOPED_TRACE(c.x);
    EXPECT_EQ(FormatTwoDecimals(c.x), c.expected);
  }
  for (const auto& c : kFixed) {
    SCOPED_TRACE(testing::Message() << c.x << " with " << c.n << " decimals");
    EXPECT_EQ(FormatFixed(c.x, c.n), c.expected);
  }
  for (const auto& c : kAmounts) {
    SCOPED_TRACE(testing::Message() << c.x << (c.twoDecimals ? " two-decimal" : " fixed") << " n=" << c.n);
    EXPECT_EQ(FormatAmount(c.x, c.twoDecimals, c.n), c.expected);
  }
  for (const auto& c : kSeparators) EXPECT_EQ(InsertThousandsSeparators(c.text), c.expected) << c.text;
  for (const auto& c : kNumberTexts) EXPECT_EQ(FormatNumberText(c.text), c.expected) << c.text;
  for (const auto& c : kSeparatedNumberTexts) {
    EXPECT_EQ(AddSeparatorsToNumberText(c.text), c.expected) << c.text;
  }
  for (const auto& c : kInts) EXPECT_EQ(ParseIntText(c.text), c.expected) << "'" << c.text << "'";
  for (const auto& c : kReals) EXPECT_DOUBLE_EQ(ParseRealText(c.text), c.expected) << "'" << c.text << "'";
  for (const auto& c : kBadInts) {
    try {
      ParseIntText(c.text);
      // Reached only when no exception was thrown; any other exception type escapes and fails the
      // whole test.
      ADD_FAILURE() << "'" << c.text << "' was accepted as an integer";
    } catch (const ConvertError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  for (const auto& c : kBadReals) {
    try {
      ParseRealText(c.text);
      ADD_FAILURE() << "'" << c.text << "' was accepted as a real";
    } catch (const ConvertError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  for (const auto& c : kEquals) {
    EXPECT_EQ(RealsEqual(c.a, c.b), c.expected) << c.a << " vs " << c.b;
  }
  // Unlike the parsers, both text formatters are expected to throw on empty text instead of
  // treating it as zero.
  for (const char* bad : {"", "-", ",,", "abc"}) {
    EXPECT_THROW(FormatNumberText(bad), ConvertError) << "'" << bad << "'";
    EXPECT_THROW(AddSeparatorsToNumberText(bad), ConvertError) << "'" << bad << "'";
  }
}

TEST(NumberFormatTest, EveryTableUnderTheCLocale) {
  test::TempDir dir;
  checkEveryTable();
}

TEST(NumberFormatTest, WholeNumbersBeyondTheLimitUseExponentForm) {
  // 1e15 comes out in exponent form from both formatters, while 99999999999999 keeps all its
  // digits.
  EXPECT_EQ(FormatTwoDecimals(1e15), "1e+15");
  EXPECT_EQ(FormatFixed(1e15, 0), "1e+15");
  EXPECT_EQ(FormatTwoDecimals(99999999999999.0), "99999999999999");
}

// A German numeric locale uses "," as its decimal point: the results must not
// change. The locale is compiled into the test's own directory, so the test
// does not depend on what the machine has installed.
TEST(NumberFormatTest, EveryTableUnderACommaDecimalLocale) {
  test::TempDir dir;
  // Output is silenced; success is judged below by setlocale and the decimal point it reports.
  std::string command = "localedef -c -i de_DE -f UTF-8 '" + dir.path() + "/de_DE.UTF-8' >/dev/null 2>&1";
  int rc = std::system(command.c_str());
  (void)rc;  // localedef reports warnings with status 1 and still writes the locale
  // LOCPATH makes the C library look for locales in the temporary directory where de_DE.UTF-8 was
  // written.
  setenv("LOCPATH", dir.path().c_str(), 1);
  const char* set = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  // Without a comma decimal point the run would only repeat the C-locale test, so it is skipped
  // after the environment is restored.
  if (!set || std::string(std::localeconv()->decimal_point) != ",") {
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    GTEST_SKIP() << "no German numeric locale could be made";
  }
  checkEveryTable();
  // Only LC_NUMERIC was changed, so this and dropping LOCPATH return the process to the C numeric
  // locale for later tests.
  std::setlocale(LC_NUMERIC, "C");
  unsetenv("LOCPATH");
}

}  // namespace
}  // namespace varnel
