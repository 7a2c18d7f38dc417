/*
 * Formats doubles as grouped decimal text and parses such text back, using character scans,
 * std::to_chars and std::from_chars so no locale is read. The parsers check the whole text against
 * a fixed grammar before converting, and throw ConvertError on any mismatch. The formatters split
 * a value into its floor and a scaled fraction, round or truncate that fraction, and rebuild the
 * text from whole() and padded digits.
 */
#include "platform/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/convert_error.h"

namespace varnel {
namespace {

// The general 15-significant-digit conversion of a value without fraction: its
// plain digits up to 10^14, exponent form beyond 10^15.
std::string whole(double y) {
  char buf[64];
  auto result = std::to_chars(buf, buf + sizeof buf, y, std::chars_format::general, 15);
  return std::string(buf, result.ptr);
}

std::string padded(long long value, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", width, value);
  return buf;
}

std::string withoutCommas(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != ',') out.push_back(c);
  }
  return out;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the run of digits starting at pos.
size_t digitRun(const std::string& s, size_t pos) {
  size_t n = 0;
  while (pos + n < s.size() && isDigit(s[pos + n])) ++n;
  return n;
}

}  // namespace

int32_t parseDecimalInt(const std::string& text) {
  size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  // The digits must run from after the sign to the end of the text, so "+", "12a" and "" all
  // throw.
  size_t digits = digitRun(text, pos);
  if (digits == 0 || pos + digits != text.size()) throw ConvertError::notAnInteger(text);
  // Accumulate negatively so that -2147483648 fits.
  int64_t value = 0;
  for (size_t i = pos; i < text.size(); ++i) {
    value = value * 10 - (text[i] - '0');
    // The check runs on every digit, so a long digit string throws before the 64-bit accumulator
    // could overflow.
    if (value < INT32_MIN) throw ConvertError::notAnInteger(text);
  }
  // Example: "2147483648" accumulates to -2147483648, is negated to 2147483648 and throws; with a
  // leading "-" the same digits return INT32_MIN.
  if (!negative) {
    value = -value;
    if (value > INT32_MAX) throw ConvertError::notAnInteger(text);
  }
  return static_cast<int32_t>(value);
}

double parseDecimalReal(const std::string& text) {
  size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  // The sign is skipped here and applied again from text[0] at the end, because from_chars takes
  // no "+".
  size_t numberStart = pos;
  size_t intDigits = digitRun(text, pos);
  pos += intDigits;
  size_t fracDigits = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    fracDigits = digitRun(text, pos);
    pos += fracDigits;
  }
  if (intDigits + fracDigits == 0) throw ConvertError::notAReal(text);
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    size_t expDigits = digitRun(text, pos);
    if (expDigits == 0) throw ConvertError::notAReal(text);
    pos += expDigits;
  }
  if (pos != text.size()) throw ConvertError::notAReal(text);

  // from_chars takes no leading "+" and is independent of the locale.
  double value = 0;
  const char* first = text.data() + numberStart;
  const char* last = text.data() + text.size();
  auto result = std::from_chars(first, last, value, std::chars_format::general);
  // Out of range (beyond about 1e308 or below 1e-308) is no amount a user means.
  if (result.ec != std::errc() || result.ptr != last) {
    throw ConvertError::notAReal(text);
  }
  return text[0] == '-' ? -value : value;
}

std::string InsertThousandsSeparators(const std::string& digits) {
  // Each call peels off three digits: "1234567" becomes "1234" + ",567", then "1,234,567". Texts
  // of three characters or fewer, the empty text included, come back unchanged.
  if (digits.size() < 4) return digits;
  return InsertThousandsSeparators(digits.substr(0, digits.size() - 3)) + "," +
         digits.substr(digits.size() - 3);
}

std::string FormatTwoDecimals(double x) {
  // Infinity would reach the integer truncation below; NaN has no digits.
  if (!std::isfinite(x)) return "Nan";
  if (-0.0001 < x && x < 0.0001) return "0";
  if (x < 0) return "-" + FormatTwoDecimals(-x);
  double e = std::floor(x);
  // Thousandths, nudged against the binary representation, plus half a hundredth.
  long long v = static_cast<long long>(std::trunc((x - e + 0.0001) * 1000)) + 5;
  if (v >= 1000) return whole(e + 1);
  if (v >= 100) return whole(e) + "." + std::to_string(v / 10);
  if (v >= 10) return whole(e) + ".0" + std::to_string(v / 10);
  return whole(e);
}

std::string FormatFixed(double x, int n) {
  // NaN and the infinities both give "Nan". The zero window is tested before the infinity test,
  // and here it is ±1e-6 against ±1e-4 in FormatTwoDecimals.
  if (std::isnan(x)) return "Nan";
  if (-0.000001 < x && x < 0.000001) return "0";
  if (std::isinf(x)) return "Nan";
  if (x < 0) return "-" + FormatFixed(-x, n);
  if (n == -1) n = 2;
  double e = std::floor(x);
  // t holds the thousandths, truncated after the 0.0001 nudge. Cases 0 to 2 round half up by
  // adding half a unit of their last place; case 3 prints t unrounded.
  long long t = static_cast<long long>(std::trunc((x - e + 0.0001) * 1000));
  switch (n) {
    case 0:
      return t + 500 >= 1000 ? whole(e + 1) : whole(e);
    case 1: {
      long long v = t + 50;
      if (v < 100) return whole(e) + ".0";
      if (v >= 1000) return whole(e + 1) + ".0";
      return whole(e) + "." + std::to_string(v / 100);
    }
    case 2: {
      long long v = t + 5;
      if (v < 10) return whole(e) + ".00";
      if (v < 100) return whole(e) + ".0" + std::to_string(v / 10);
      if (v < 1000) return whole(e) + "." + std::to_string(v / 10);
      return whole(e + 1) + ".00";
    }
    case 3:
      if (t < 1) return whole(e);
      if (t >= 1000) return whole(e + 1);
      // Truncated: 2.0456 gives t = 45, and padding keeps the zero, giving "2.045".
      return whole(e) + "." + padded(t, 3);
    case 4:
    case 5:
    case 6: {
      // Truncation with a nudge one place below the last shown decimal.
      static const double nudge[] = {1e-5, 1e-6, 1e-7};
      static const double scale[] = {1e4, 1e5, 1e6};
      static const long long limit[] = {10000, 100000, 1000000};
      // n - 4 picks the table entry for 4, 5 or 6 decimals: 1.5 with n = 4 gives trunc(5000.1) =
      // 5000 and prints "1.5000".
      long long u = static_cast<long long>(std::trunc((x - e + nudge[n - 4]) * scale[n - 4]));
      if (u < 1) return whole(e);
      if (u >= limit[n - 4]) return whole(e + 1);
      return whole(e) + "." + padded(u, n);
    }
    default:
      return "0";
  }
}

std::string FormatNumberText(const std::string& text) {
  return FormatFixed(parseDecimalReal(withoutCommas(text)), -1);
}

std::string AddSeparatorsToNumberText(const std::string& text) {
  // The sign is peeled off first because InsertThousandsSeparators counts every character. A lone
  // "-" is not peeled, and FormatNumberText then throws on it.
  if (text.size() > 1 && text[0] == '-') return "-" + AddSeparatorsToNumberText(text.substr(1));
  std::string formatted = FormatNumberText(text);
  size_t point = formatted.find('.');
  if (point == std::string::npos) return InsertThousandsSeparators(formatted);
  return InsertThousandsSeparators(formatted.substr(0, point)) + formatted.substr(point);
}

std::string FormatAmount(double x, bool twoDecimalMode, int n) {
  if (-0.0001 < x && x < 0.0001) return "0";
  if (std::isnan(x) || x > 1e14 || x < -1e14) return "NAN";
  if (x < 0) return "-" + FormatAmount(-x, twoDecimalMode, n);
  if (!twoDecimalMode) return AddSeparatorsToNumberText(FormatFixed(x, n));
  std::string s = FormatTwoDecimals(x);
  // A text with decimals is parsed and formatted again before grouping; a whole number is grouped
  // as it stands.
  if (s.find('.') != std::string::npos) return AddSeparatorsToNumberText(s);
  return InsertThousandsSeparators(s);
}

int32_t ParseIntText(const std::string& text) {
  if (text.empty()) return 0;
  std::string digits = withoutCommas(text);
  size_t point = digits.find('.');
  // Cutting at the point truncates toward zero ("-12.9" gives -12). A text that starts with "."
  // leaves no digits and throws.
  if (point != std::string::npos) digits.resize(point);
  return parseDecimalInt(digits);
}

double ParseRealText(const std::string& text) {
  if (text.empty()) return 0;
  return parseDecimalReal(withoutCommas(text));
}

bool RealsEqual(double a, double b) { return b - 0.0000001 < a && a < b + 0.000001; }

bool isFigureText(const std::string& text) {
  constexpr size_t kLongestFigure = 24;  // beyond "-99,999,999,999,999.99", the widest amount shown
  if (text.empty() || text.size() > kLongestFigure) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  bool digits = false;
  // A comma is accepted only after some digit, so ",1" fails. The loop stops at the first "." or
  // at the end.
  for (; i < text.size() && text[i] != '.'; ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      digits = true;
    } else if (text[i] != ',' || !digits) {
      return false;
    }
  }
  // When digits is true, i is at least 1, so text[i - 1] is in range; a trailing comma as in "1,"
  // fails.
  if (!digits || text[i - 1] == ',') return false;
  if (i == text.size()) return true;
  if (++i == text.size()) return false;  // a point with no digits after it
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

}  // namespace varnel
