#pragma once
// Dates of the report forms: the stamps they send, the days their pickers
// start on, and the cut-off date a person types for the no-movement report.
// Dates are shown in the one short format of platform/date_text.h.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace varnel::reports {

// The 32-bit stamp a request carries for t.
int32_t stampOf(time_t t);

// The local midnight that begins the day t falls on, plus the given seconds.
time_t startOfDay(time_t t);
time_t endOfDay(time_t t);  // 23:59:59 of that day

// A typed cut-off date: year "/" month "/" day, month and day of one or two
// digits; a time after a blank is ignored. The local midnight of that day, or
// nothing when the text names no real date.
std::optional<time_t> parseCutOffDate(const std::string& text);

}  // namespace varnel::reports
