#pragma once
// A local wall-clock time as seconds, for tests that set dates and midnights.

#include <ctime>

namespace varnel::test {

inline time_t localTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  parts.tm_isdst = -1;  // let the zone decide summer time
  return mktime(&parts);
}

}  // namespace varnel::test
