/*
 * Converts between a stored date and a backup time of day with the C library's local-time
 * functions. localtime_r splits a time into fields, the code overwrites some of them, and mktime
 * rebuilds and normalises the result. parseTwoDigitField turns a parse exception into a false
 * return, so setTimeText rejects bad text without throwing.
 */
#include "server/backup_time.h"

#include <cstdio>

#include "platform/convert_error.h"
#include "platform/number_format.h"

namespace varnel {
namespace {

bool parseTwoDigitField(const std::string& text, int& value) {
  try {
    value = parseDecimalInt(text);
    return true;
  } catch (const ConvertError&) {
    return false;
  }
}

}  // namespace

time_t localMidnight(time_t t) {
  tm local{};
  localtime_r(&t, &local);
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  // A value of -1 lets mktime decide whether daylight saving applies at midnight, instead of
  // reusing t's flag, which could move the result by an hour.
  local.tm_isdst = -1;
  return mktime(&local);
}

std::string timeOfDayText(const dbDateTime& date) {
  if (!date.isValid()) return "00:00";
  time_t t = date.asTime();
  tm local{};
  localtime_r(&t, &local);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
  return text;
}

bool setTimeText(dbDateTime& date, const std::string& text, time_t now) {
  if (text.size() < 3 || text[2] != ':') return false;
  int hours = 0;
  int minutes = 0;
  // substr(3, 2) takes at most two characters, so "12:5" parses "5" as the minutes.
  if (!parseTwoDigitField(text.substr(0, 2), hours) || !parseTwoDigitField(text.substr(3, 2), minutes)) return false;
  time_t base = date.isValid() ? date.asTime() : now;
  tm local{};
  localtime_r(&base, &local);
  local.tm_hour = hours;
  local.tm_min = minutes;
  local.tm_sec = minutes % 10 == 9 ? 59 : 0;
  local.tm_isdst = -1;
  date = dbDateTime(mktime(&local));
  return true;
}

}  // namespace varnel
