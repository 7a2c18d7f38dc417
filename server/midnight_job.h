#pragma once
// The server's daily job at local midnight: when the next tick is due, and
// the purge of staff messages older than seven days.

#include <ctime>

class tarvoDatabase;

namespace varnel {

// Milliseconds from now to one second after the next local midnight. The
// midnight is computed from the calendar each time (the next day's 00:00:00
// through the C library), so a 23- or 25-hour day never shifts later ticks.
long long msUntilMidnightTick(time_t now);

// The oldest send time a staff message may have: the same local wall-clock
// time seven calendar days before now.
time_t staffMessageCutoff(time_t now);

// Removes every staff message sent before staffMessageCutoff(now) and commits.
// Returns how many were removed.
// REQUIRES: the calling thread is attached to db.
int purgeOldStaffMessages(tarvoDatabase& db, time_t now);

}  // namespace varnel
