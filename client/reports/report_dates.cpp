#include "client/reports/report_dates.h"

#include <cctype>

#include "engine286/datetime.h"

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

}  // namespace

std::string shortDateText(time_t t) { return dbDateTime(t).asText(); }

int32_t stampOf(time_t t) { return dbDateTime::clampToStamp(t); }

time_t startOfDay(time_t t) {
  struct tm parts;
  localtime_r(&t, &parts);
  return dbDateTime(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday).asTime();
}

time_t endOfDay(time_t t) {
  struct tm parts;
  localtime_r(&t, &parts);
  return dbDateTime(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, 23, 59, 59).asTime();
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
  time_t t = dbDateTime(year, month, day).asTime();
  struct tm back;
  localtime_r(&t, &back);
  // mktime rolls 2026/02/30 over into March: no such day.
  if (back.tm_year + 1900 != year || back.tm_mon + 1 != month || back.tm_mday != day) return std::nullopt;
  return t;
}

}  // namespace varnel::reports
