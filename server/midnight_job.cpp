/*
 * Times and performs the nightly purge of staff messages: the milliseconds to just past the next
 * local midnight, and the removal in one transaction of messages dated before the same time seven
 * days back.
 */
#include "server/midnight_job.h"

#include "engine286/cursor.h"
#include "engine286/query.h"
#include "engine286/tarvo_database.h"
#include "records/emp_msg.h"
#include "server/window_transaction.h"

namespace varnel {
namespace {

// The local wall-clock time of t moved by whole days; daylight saving is
// decided afresh for the new date.
time_t shiftDays(time_t t, int days, bool toMidnight) {
  tm local{};
  localtime_r(&t, &local);
  // mktime normalizes an out-of-range day, so the 31st plus 1 becomes the next month's 1st;
  // tm_isdst -1 lets it settle daylight saving for that date.
  local.tm_mday += days;
  if (toMidnight) local.tm_hour = local.tm_min = local.tm_sec = 0;
  local.tm_isdst = -1;
  return mktime(&local);
}

}  // namespace

long long msUntilMidnightTick(time_t now) {
  time_t nextMidnight = shiftDays(now, 1, true);
  // One second past midnight: at 23:59:30 this gives (30 + 1) * 1000 = 31000 ms.
  return (static_cast<long long>(nextMidnight) - now + 1) * 1000;
}

time_t staffMessageCutoff(time_t now) { return shiftDays(now, -7, false); }

int purgeOldStaffMessages(tarvoDatabase& db, time_t now) {
  int32_t cutoff = dbDateTime(staffMessageCutoff(now)).getStamp();
  WindowTransaction transaction(db);
  dbCursor<EmpMsg> messages(dbCursorForUpdate);
  dbQuery query;
  query.addFragment(dbDateTimeFragments::lessThan("transDate", &cutoff));
  int removed = messages.selectWith(query);
  if (removed > 0) messages.removeSelection();
  transaction.commit();
  return removed;
}

}  // namespace varnel
