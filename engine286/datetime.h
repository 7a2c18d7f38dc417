#pragma once
// A point in time as the database stores it: seconds since 1970-01-01 00:00
// UTC in 32 bits, -1 for "no date". Every part (year, hour ...) is read in the
// server's local time zone, so server and clients should run with the same TZ.

#include <cstdint>
#include <ctime>
#include <string>

class dbFieldDescriptor;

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
  struct tm parts() const;
};

static_assert(sizeof(dbDateTime) == 4, "dbDateTime is stored as its 4-byte stamp");
