/*
 * Converts between the 32-bit stamp and local calendar time, the form layer's fractional day count
 * and display text, and describes how a stored date is laid out. The calendar parts go through
 * mktime and localtime_r, so every result depends on the process's time zone. The date half of the
 * day count goes through gmtime_r and timegm instead, so whole days are never shifted by the zone.
 */
#include "engine286/datetime.h"

#include <climits>
#include <cmath>
#include <cstdio>

#include "engine286/class.h"

namespace {

// 1899-12-30, the day the form layer's day count starts, is 25,569 days
// before 1970-01-01.
constexpr double dayCountOfEpoch = 25569.0;

}  // namespace

// Saturates rather than truncates: a time_t of 2^31 becomes INT32_MAX, not a negative stamp.
int32_t dbDateTime::clampToStamp(time_t t) {
  if (t > INT32_MAX) return INT32_MAX;
  if (t < INT32_MIN) return INT32_MIN;
  return int32_t(t);
}

dbDateTime::dbDateTime(int year, int month, int day, int hour, int minute, int second) {
  struct tm parts = {};
  parts.tm_year = year > 1900 ? year - 1900 : year;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // -1 lets mktime decide whether daylight saving applies on that date; mktime also rolls
  // out-of-range parts over (month 13 becomes January of the next year) and returns -1 on failure,
  // which is the stored "no date".
  parts.tm_isdst = -1;
  stamp = clampToStamp(mktime(&parts));
}

dbDateTime dbDateTime::current() { return dbDateTime(time(nullptr)); }

dbDateTime dbDateTime::today() {
  time_t now = time(nullptr);
  struct tm parts;
  localtime_r(&now, &parts);
  parts.tm_hour = parts.tm_min = parts.tm_sec = 0;
  // Clearing tm_isdst makes mktime find the real local midnight even on a day whose offset differs
  // from the current moment's.
  parts.tm_isdst = -1;
  return dbDateTime(mktime(&parts));
}

dbDateTime dbDateTime::fromDateTime(double days) {
  // The day count's calendar date and time of day, read as local time.
  double whole = std::floor(days);
  // Example: 25569.5 gives whole 25569 and 43200 seconds, so dateUtc is 0 (1970-01-01) and the
  // result is 12:00:00 local.
  long secondsOfDay = std::lround((days - whole) * 86400.0);
  // A fraction within half a second of the next day rounds to 86400; capping at 86399 keeps it on
  // the same date as 23:59:59.
  if (secondsOfDay >= 86400) secondsOfDay = 86399;
  time_t dateUtc = time_t((whole - dayCountOfEpoch) * 86400.0);
  struct tm date;
  // The UTC midnight is read with gmtime_r so its calendar date is exactly the day count's,
  // whatever the zone.
  gmtime_r(&dateUtc, &date);
  return dbDateTime(date.tm_year + 1900, date.tm_mon + 1, date.tm_mday, int(secondsOfDay / 3600),
                    int(secondsOfDay / 60 % 60), int(secondsOfDay % 60));
}

// Inverse of fromDateTime: timegm turns the local date into a UTC midnight, an exact multiple of
// 86400, and the local clock time becomes the fraction; local 1970-01-02 06:00 gives 25570.25.
double dbDateTime::toDateTime() const {
  struct tm local = parts();
  struct tm dateOnly = {};
  dateOnly.tm_year = local.tm_year;
  dateOnly.tm_mon = local.tm_mon;
  dateOnly.tm_mday = local.tm_mday;
  time_t dateUtc = timegm(&dateOnly);
  double days = double(dateUtc / 86400) + dayCountOfEpoch;
  return days + (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
}

// Every part getter and text format reads through here; localtime_r fills this local struct, so
// concurrent callers share no buffer.
struct tm dbDateTime::parts() const {
  time_t t = stamp;
  struct tm local;
  localtime_r(&t, &local);
  return local;
}

std::string dbDateTime::asTimeText() const {
  // The check below zero also catches the empty date -1, which would otherwise show the local time
  // of the last second of 1969.
  if (stamp < 0) return "00:00";
  struct tm local = parts();
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
  return text;
}

std::string dbDateTime::asText() const {
  struct tm local = parts();
  char text[32];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return text;
}

dbFieldDescriptor* dbDateTime::describeComponents() {
  auto* stamp = new dbFieldDescriptor("stamp", offsetof(dbDateTime, stamp), 4, HASHED | INDEXED);
  stamp->asInt4();
  using Method = int (dbDateTime::*)() const;
  struct Part {
    const char* name;
    Method method;
  };
  static const Part methods[] = {
      {"year", &dbDateTime::year},           {"month", &dbDateTime::month},
      {"day", &dbDateTime::day},             {"dayOfYear", &dbDateTime::dayOfYear},
      {"dayOfWeek", &dbDateTime::dayOfWeek}, {"hour", &dbDateTime::hour},
      {"minute", &dbDateTime::minute},       {"second", &dbDateTime::second},
  };
  // Each getter is chained after the stamp in table order.
  for (const Part& part : methods) {
    auto* method = new dbFieldDescriptor(part.name);
    method->dbType = method->memType = dbFieldMethodInt4;
    method->trampoline = std::make_unique<dbMethodTrampoline<dbDateTime, int>>(method, part.method);
    stamp->chain(method);
  }
  return stamp;
}
