#pragma once
// Local-time arithmetic of the automatic backups: the day a backup belongs
// to, and the backup time of day kept in the date of the last daily backup.

#include <ctime>
#include <string>

#include "engine286/datetime.h"

namespace varnel {

// Local midnight (00:00:00) of the calendar day that holds t.
time_t localMidnight(time_t t);

// The time of day of a date as "HH:MM", local time; "00:00" for no date.
std::string timeOfDayText(const dbDateTime& date);

// Sets the time of day of a date from "HH:MM" (two digits, ":" as third
// character, two digits). Seconds become 59 when the minutes end in 9, else 0.
// An empty date first becomes `now`. The C library normalises the result, so
// "25:00" is 01:00 of the next day. Returns false, the date unchanged, for a
// text of any other form.
bool setTimeText(dbDateTime& date, const std::string& text, time_t now);

}  // namespace varnel
