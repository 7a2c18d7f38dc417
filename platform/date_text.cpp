/*
 * Formats a time_t as the local date "yyyy/MM/dd" or time "HH:MM" through localtime_r, so both
 * results follow the process's time zone.
 */
#include "platform/date_text.h"

#include <cstdio>

namespace varnel {
namespace {

struct tm localParts(time_t t) {
  struct tm parts;
  localtime_r(&t, &parts);
  return parts;
}

}  // namespace

std::string shortDateText(time_t t) {
  struct tm parts = localParts(t);
  char text[32];
  // tm_year counts years from 1900 and tm_mon months from 0, hence the two additions.
  std::snprintf(text, sizeof text, "%04d/%02d/%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
  return text;
}

std::string shortTimeText(time_t t) {
  struct tm parts = localParts(t);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", parts.tm_hour, parts.tm_min);
  return text;
}

}  // namespace varnel
