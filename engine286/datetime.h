#pragma once
// A point in time as the database stores it: seconds since 1970-01-01 00:00
// UTC in 32 bits, -1 for "no date". Every part (year, hour ...) is read in the
// server's local time zone, so server and clients should run with the same TZ.

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

class dbFieldDescriptor;

// Header-only, so that the client uses dates without the engine library.
//
// Value type; copying is a plain copy of the stamp. The 32-bit stamp is the
// file format: times past 2038-01-19 03:14:07 UTC are clamped to that last
// second rather than wrapped, and times before 1901 to the first one.
class dbDateTime {
 public:
  dbDateTime() = default;  // no date
  explicit dbDateTime(time_t t) : stamp(clampToStamp(t)) {}
  // Local time from its parts. A year of 1900 or below counts from 1900 (so
  // 124 is 2024); daylight saving is decided by the conversion.
  dbDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

  static dbDateTime current();
  static dbDateTime today();  // local midnight of the current day

  // Days since 1899-12-30 with the time as the fraction, as the form layer's
  // date pickers count; milliseconds are dropped.
  static dbDateTime fromDateTime(double days);
  double toDateTime() const;

  bool isValid() const { return stamp != -1; }
  int32_t getStamp() const { return stamp; }
  time_t asTime() const { return stamp; }

  // Parts in local time; for the empty date they are those of 1969-12-31
  // 23:59:59 UTC in local time, so callers test isValid() first.
  int year() const { return parts().tm_year + 1900; }
  int month() const { return parts().tm_mon + 1; }  // 1..12
  int day() const { return parts().tm_mday; }
  int dayOfYear() const { return parts().tm_yday + 1; }  // 1..366
  int dayOfWeek() const { return parts().tm_wday + 1; }  // 1..7, Sunday 1
  int hour() const { return parts().tm_hour; }
  int minute() const { return parts().tm_min; }
  int second() const { return parts().tm_sec; }

  // "HH:MM" of the local time; "00:00" for a stamp below 0.
  std::string asTimeText() const;
  // The short date "yyyy/MM/dd", whatever the locale. Each call returns its own
  // string, so two dates in one expression or on two threads never collide.
  std::string asText() const;

  dbDateTime operator+(const dbDateTime& other) const { return dbDateTime(time_t(stamp) + other.stamp); }
  dbDateTime operator-(const dbDateTime& other) const { return dbDateTime(time_t(stamp) - other.stamp); }
  bool operator==(const dbDateTime& other) const { return stamp == other.stamp; }
  bool operator!=(const dbDateTime& other) const { return stamp != other.stamp; }
  bool operator<(const dbDateTime& other) const { return stamp < other.stamp; }
  bool operator<=(const dbDateTime& other) const { return stamp <= other.stamp; }
  bool operator>(const dbDateTime& other) const { return stamp > other.stamp; }
  bool operator>=(const dbDateTime& other) const { return stamp >= other.stamp; }

  static int32_t clampToStamp(time_t t);

  // The stored structure: component "stamp" (int4 at 0) and the eight part
  // methods, in that order. Used by dbFieldDescriptor::asDateTime.
  static dbFieldDescriptor* describeComponents();

  int32_t stamp = -1;  // the stored bytes; public so the descriptor can name it
 private:
  // 1899-12-30, the day the form layer's day count starts, is 25,569 days
  // before 1970-01-01.
  static constexpr double kDayCountOfEpoch = 25569.0;

  struct tm parts() const;
};

static_assert(sizeof(dbDateTime) == 4, "dbDateTime is stored as its 4-byte stamp");

// ---- the value functions ----

inline int32_t dbDateTime::clampToStamp(time_t t) {
  if (t > INT32_MAX) return INT32_MAX;
  if (t < INT32_MIN) return INT32_MIN;
  return int32_t(t);
}

inline dbDateTime::dbDateTime(int year, int month, int day, int hour, int minute, int second) {
  struct tm parts = {};
  parts.tm_year = year > 1900 ? year - 1900 : year;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  parts.tm_isdst = -1;
  stamp = clampToStamp(mktime(&parts));
}

inline dbDateTime dbDateTime::current() { return dbDateTime(time(nullptr)); }

inline dbDateTime dbDateTime::today() {
  time_t now = time(nullptr);
  struct tm parts;
  localtime_r(&now, &parts);
  parts.tm_hour = parts.tm_min = parts.tm_sec = 0;
  parts.tm_isdst = -1;
  return dbDateTime(mktime(&parts));
}

inline dbDateTime dbDateTime::fromDateTime(double days) {
  // The day count's calendar date and time of day, read as local time.
  double whole = std::floor(days);
  long secondsOfDay = std::lround((days - whole) * 86400.0);
  if (secondsOfDay >= 86400) secondsOfDay = 86399;
  time_t dateUtc = time_t((whole - kDayCountOfEpoch) * 86400.0);
  struct tm date;
  gmtime_r(&dateUtc, &date);
  return dbDateTime(date.tm_year + 1900, date.tm_mon + 1, date.tm_mday, int(secondsOfDay / 3600),
                    int(secondsOfDay / 60 % 60), int(secondsOfDay % 60));
}

inline double dbDateTime::toDateTime() const {
  struct tm local = parts();
  struct tm dateOnly = {};
  dateOnly.tm_year = local.tm_year;
  dateOnly.tm_mon = local.tm_mon;
  dateOnly.tm_mday = local.tm_mday;
  time_t dateUtc = timegm(&dateOnly);
  double days = double(dateUtc / 86400) + kDayCountOfEpoch;
  return days + (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
}

inline struct tm dbDateTime::parts() const {
  time_t t = stamp;
  struct tm local;
  localtime_r(&t, &local);
  return local;
}

inline std::string dbDateTime::asTimeText() const {
  if (stamp < 0) return "00:00";
  struct tm local = parts();
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
  return text;
}

inline std::string dbDateTime::asText() const {
  struct tm local = parts();
  char text[32];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return text;
}
