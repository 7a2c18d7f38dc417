#pragma once
// Quantities and amounts as the users see them: "," thousands separators, "."
// decimal point, 0 to 6 decimals, and the parsing of such texts back into
// numbers. Both programs use the formatters (the server formats list and report
// columns with them), so this file has no Qt dependency.
//
// Every function works on 8-bit texts and the "C" numeric conventions, whatever
// the process locale: no function here reads LC_NUMERIC.

#include <cstdint>
#include <string>

namespace varnel {

// The platform's decimal text-to-integer conversion. Accepted: an optional "+"
// or "-", then one or more digits 0-9, and nothing else (no blanks, no hex, no
// separators); the value must fit in 32 bits. Anything else throws ConvertError.
int32_t parseDecimalInt(const std::string& text);

// The platform's text-to-float conversion. Accepted: an optional sign, digits
// with at most one "." ("1.", ".5" and "1.5"; at least one digit), then an
// optional exponent "e" or "E" with an optional sign and digits. No blanks, no
// "inf" or "nan", no hex, nothing beyond the range of a double. Anything else
// throws ConvertError.
double parseDecimalReal(const std::string& text);

// Groups a digit text by threes from the right: "1234567" -> "1,234,567".
// Counts characters only; a sign must be removed by the caller.
std::string InsertThousandsSeparators(const std::string& digits);

// At most two decimals, rounded half up on the thousandths, none at all when
// they round to zero: 1.5 -> "1.50", 1.004 -> "1", -1234.5 -> "-1234.50".
std::string FormatTwoDecimals(double x);

// Exactly n decimals for n = 0..2 (rounded half up); for n = 3..6 the decimals
// are truncated and dropped with the point when all are zero. n = -1 means 2;
// any other n gives "0". NaN gives "Nan".
std::string FormatFixed(double x, int n = -1);

// Drops every "," and re-formats the number with two decimals. Throws
// ConvertError when what is left is not a number.
std::string FormatNumberText(const std::string& text);

// FormatNumberText with thousands separators, the sign kept: "-1234.5" ->
// "-1,234.50".
std::string AddSeparatorsToNumberText(const std::string& text);

// The one formatter the forms call. "0" inside +-0.0001; "NAN" beyond +-1e14 or
// for NaN. twoDecimalMode: FormatTwoDecimals with separators. Otherwise
// FormatFixed(x, n) with separators; note that the separator step re-formats
// with two decimals, so this mode always shows two.
std::string FormatAmount(double x, bool twoDecimalMode = true, int n = -1);

// "" -> 0; otherwise drops the commas, cuts at the first "." ("12.9" -> 12) and
// converts with parseDecimalInt.
int32_t ParseIntText(const std::string& text);

// "" -> 0; otherwise drops the commas and converts with parseDecimalReal.
double ParseRealText(const std::string& text);

// a equals b within the window (b - 1e-7, b + 1e-6); narrower below b.
bool RealsEqual(double a, double b);

// A number as the forms show one ("-2,147,483,648", "1,234.50", "7"): an
// optional "-", digits with or without "," between them, and an optional "."
// with digits; at most 24 characters. A figure cut at its left edge reads as
// another number, so screens and printouts never cut one.
bool isFigureText(const std::string& text);

}  // namespace varnel
