#include "client/models/report_dates.h"

#include <cctype>
#include <climits>
#include <cstdio>

namespace varnel::reports {
namespace {

// Reads 1 to maxDigits digits at pos; false when there is none.
bool readNumber(const std::string& text, size_t& pos, size_t maxDigits, int& value) {
  size_t start = pos;
  value = 0;
  while (pos < text.size() && pos - start < maxDigits && std::isdigit(static_cast<unsigned char>(text[pos]))) {
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  return pos > start;
}

struct tm localParts(time_t t) {
  struct tm parts;
  localtime_r(&t, &parts);
  return parts;
}

time_t localTime(int year, int month, int day, int hour, int minute, int second) {
  struct tm parts = {};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  parts.tm_isdst = -1;  // daylight saving decided by the conversion
  return mktime(&parts);
}

}  // namespace

// Times past 2038-01-19 and before 1901 do not fit the stamp: held to its ends.
int32_t stampOf(time_t t) { return t > INT32_MAX ? INT32_MAX : t < INT32_MIN ? INT32_MIN : int32_t(t); }

time_t startOfDay(time_t t) {
  struct tm parts = localParts(t);
  return localTime(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, 0, 0, 0);
}

time_t endOfDay(time_t t) {
  struct tm parts = localParts(t);
  return localTime(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, 23, 59, 59);
}

std::optional<time_t> parseCutOffDate(const std::string& text) {
  size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  int year, month, day;
  if (!readNumber(text, pos, 4, year) || pos >= text.size() || text[pos++] != '/') return std::nullopt;
  if (!readNumber(text, pos, 2, month) || pos >= text.size() || text[pos++] != '/') return std::nullopt;
  if (!readNumber(text, pos, 2, day)) return std::nullopt;
  // Whatever follows a blank (a time) is ignored; anything else spoils the date.
  if (pos < text.size() && text[pos] != ' ') return std::nullopt;
  if (year < 1901 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  time_t t = localTime(year, month, day, 0, 0, 0);
  struct tm back = localParts(t);
  // mktime rolls 2026/02/30 over into March: no such day.
  if (back.tm_year + 1900 != year || back.tm_mon + 1 != month || back.tm_mday != day) return std::nullopt;
  return t;
}

}  // namespace varnel::reports
