/*
 * Decides what the list forms send and show: a page request's filter condition, the paging labels,
 * the opening date ranges and the row date texts. Every date goes through localtime_r and mktime,
 * so ranges and texts follow the machine's local time zone and summer time.
 */
#include "client/models/document_list_rules.h"

#include <algorithm>

#include "platform/big5_text.h"
#include "platform/number_format.h"
#include "platform/query_literal.h"

namespace varnel {
namespace {

std::tm localParts(time_t seconds) {
  std::tm parts{};
  localtime_r(&seconds, &parts);
  return parts;
}

// Turns local calendar fields into seconds. tm_isdst -1 lets mktime decide summer time, and mktime
// normalizes fields out of range, so a day of 0 or less rolls back into the previous month.
time_t localTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  parts.tm_isdst = -1;
  return mktime(&parts);
}

time_t startOfDay(time_t seconds) {
  std::tm d = localParts(seconds);
  return localTime(d.tm_year + 1900, d.tm_mon + 1, d.tm_mday, 0, 0, 0);
}

time_t endOfDay(time_t seconds) {
  std::tm d = localParts(seconds);
  return localTime(d.tm_year + 1900, d.tm_mon + 1, d.tm_mday, 23, 59, 59);
}

}  // namespace

std::string documentCondition(const DocumentFilter& filter) {
  // Converted first: a bad number must leave nothing half built.
  std::optional<int32_t> number;
  std::string numberText = trimBlanks(filter.numberText);
  if (!numberText.empty()) number = parseDecimalInt(numberText);

  std::string condition;
  if (filter.branchOid != 0) {
    std::string oid = std::to_string(filter.branchOid);
    condition = filter.branchClause == BranchClause::branch ? "and branch=" + oid
                                                            : "and (from=" + oid + " or to=" + oid + ")";
  }
  if (number) condition += " and id=" + std::to_string(*number);
  std::string text = trimBlanks(filter.text);
  if (!filter.textField.empty() && !text.empty()) {
    condition += " and " + filter.textField + " like " + quoteQueryLiteral("%" + text + "%");
  }
  // Example: branch 7 as fromOrTo, number "12", active only gives "and (from=7 or to=7) and id=12
  // and cancel=false". With no branch, the condition starts " and id=12".
  condition += filter.activeOnly ? " and cancel=false" : " and cancel=true";
  return condition;
}

PageLabels pageLabels(int32_t total, int32_t startOffset, int32_t dataRows) {
  PageLabels labels;
  labels.totalRecord = big5("總數: ") + std::to_string(total);
  std::string first = std::to_string(int64_t{startOffset} + 1);
  // The sums are widened to 64 bits so they cannot overflow. Example: total 250, offset 200, 50
  // rows: 250 is not below 250, so "201-250" shows and next stays off. Offset 100 with 100 rows
  // gives "101-200" with next on.
  if (int64_t{dataRows} + startOffset < total) {
    labels.displayRecord = big5("顯示: ") + first + "-" + std::to_string(int64_t{startOffset} + dataRows);
    labels.nextEnabled = true;
  } else {
    labels.displayRecord = big5("顯示: ") + first + "-" + std::to_string(total);
  }
  labels.previousEnabled = startOffset != 0;
  return labels;
}

DateRange yearBackRange(time_t now) {
  std::tm d = localParts(now);
  int day = d.tm_mday;
  // Only 29 February moves, to the 28th, because the year before may lack it and mktime would roll
  // it to 1 March.
  if (d.tm_mon == 1 && day > 28) day = 28;
  return {localTime(d.tm_year + 1900 - 1, d.tm_mon + 1, day, 0, 0, 0), endOfDay(now)};
}

DateRange todayRange(time_t now) { return {startOfDay(now), endOfDay(now)}; }

DateRange threeDaysBackRange(time_t now) {
  std::tm d = localParts(now);
  // Counted in calendar days, so a change of summer time cannot shift the day.
  return {localTime(d.tm_year + 1900, d.tm_mon + 1, d.tm_mday - 3, 0, 0, 0), endOfDay(now)};
}

dbDateTime documentDate(time_t seconds) {
  dbDateTime date;
  // Values of time_t outside the stamp's range are held to INT32_MIN or INT32_MAX.
  date.stamp = static_cast<int32_t>(std::clamp<time_t>(seconds, INT32_MIN, INT32_MAX));
  return date;
}

std::string listDateText(int32_t stamp) {
  std::tm d = localParts(stamp);
  char text[32];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d", d.tm_year + 1900, d.tm_mon + 1, d.tm_mday);
  return text;
}

std::string listDateTimeText(int32_t stamp) {
  int hour = 0, minute = 0;
  // A stamp of -1 keeps 00:00 as its time, but its date is still read as listDateText reads it.
  if (stamp != -1) {
    std::tm d = localParts(stamp);
    hour = d.tm_hour;
    minute = d.tm_min;
  }
  char time[16];
  std::snprintf(time, sizeof time, "%02d:%02d", hour, minute);
  return listDateText(stamp) + " " + time;
}

}  // namespace varnel
