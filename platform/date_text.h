#pragma once
// The one short date format of both programs, "yyyy/MM/dd", and the time of
// day "HH:MM", of a local time, whatever the locale.

#include <ctime>
#include <string>

namespace varnel {

// "yyyy/MM/dd" of the local date of t.
std::string shortDateText(time_t t);
// "HH:MM" of the local time of t.
std::string shortTimeText(time_t t);

}  // namespace varnel
