// The midnight tick's timing and the purge of old staff messages, in fixed
// time zones so that daylight-saving days are exercised.
#include "server/midnight_job.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "engine286/cursor.h"
#include "engine286/tarvo_database.h"
#include "records/emp_msg.h"
#include "server/operations/server_records.h"
#include "support/temp_dir.h"
#include "support/local_time.h"

namespace varnel {
namespace {

// Sets TZ for the test's lifetime.
class TimeZone {
 public:
  // The previous value is saved, or its absence is noted, and tzset makes the local-time
  // conversions use the new zone at once.
  explicit TimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  // This restores the earlier TZ or removes it, so each loop iteration below leaves the
  // environment as it found it.
  ~TimeZone() {
    if (hadOld_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool hadOld_ = false;
  std::string old_;
};

using varnel::test::localTime;

TEST(MidnightJobTest, TickComesOneSecondAfterTheNextLocalMidnight) {
  struct Case {
    const char* zone;
    int month, day, hour, minute, second;
    long long expectedMs;
  };
  // At 23:59:30, midnight is 30 s away and the tick comes 1 s later, so 31000 ms; from 00:00 on an
  // ordinary day it is 24 h plus 1 s, 86401000.
  const std::vector<Case> cases = {
      {"Asia/Taipei", 3, 10, 23, 59, 30, 31000},
      {"Asia/Taipei", 3, 10, 0, 0, 0, 86401000},
      {"Asia/Taipei", 3, 10, 12, 0, 0, 43201000},
      // Europe/London: 29 March 2026 has 23 hours, 25 October 2026 has 25.
      {"Europe/London", 3, 28, 23, 59, 30, 31000},
      {"Europe/London", 3, 29, 0, 0, 0, 82801000},
      {"Europe/London", 10, 25, 0, 0, 0, 90001000},
      {"Europe/London", 10, 25, 23, 0, 0, 3601000},
  };
  // On the 23-hour day the wait from 00:00 is 82801000, on the 25-hour day it is 90001000, and at
  // 23:00 that day it is one hour plus 1 s.
  for (const auto& c : cases) {
    TimeZone zone(c.zone);
    // localTime reads the wall-clock fields in whatever zone is active, so the TimeZone must be
    // built first.
    time_t now = localTime(2026, c.month, c.day, c.hour, c.minute, c.second);
    EXPECT_EQ(msUntilMidnightTick(now), c.expectedMs) << c.zone << " " << c.month << "/" << c.day << " " << c.hour;
  }
}

TEST(MidnightJobTest, CutoffIsTheSameWallClockTimeSevenDaysBack) {
  TimeZone zone("Europe/London");
  EXPECT_EQ(staffMessageCutoff(localTime(2026, 3, 10, 0, 0, 1)), localTime(2026, 3, 3, 0, 0, 1));
  // Across the spring change the interval is 7 days less one hour.
  time_t now = localTime(2026, 4, 2, 0, 0, 1);
  EXPECT_EQ(staffMessageCutoff(now), localTime(2026, 3, 26, 0, 0, 1));
  EXPECT_EQ(now - staffMessageCutoff(now), 7 * 86400 - 3600);
}

TEST(MidnightJobTest, PurgeRemovesOnlyMessagesOlderThanTheCutoff) {
  test::TempDir dir;
  registerServerTables();
  tarvoDatabase db;
  ASSERT_TRUE(db.open("VarnelNet"));
  const time_t now = localTime(2026, 3, 10, 0, 0, 1);
  const time_t cutoff = staffMessageCutoff(now);
  // Two of these are older than the cutoff, one equals it, and two are newer.
  for (time_t sent : {cutoff - 86400, cutoff - 1, cutoff, cutoff + 1, now}) {
    EmpMsg message;
    message.transDate = dbDateTime(sent);
    message.message = "hello";
    insert(message);
  }
  db.commit();
  // Only the two strictly older messages go; the one sent exactly at the cutoff stays.
  EXPECT_EQ(purgeOldStaffMessages(db, now), 2);
  std::vector<time_t> left;
  {
    dbCursor<EmpMsg> messages;
    if (messages.selectAll() > 0) {
      do {
        left.push_back(messages->transDate.asTime());
      } while (messages.next());
    }
    db.commit();
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<time_t>{cutoff, cutoff + 1, now}));
  // A second purge at the same time finds nothing more to remove.
  EXPECT_EQ(purgeOldStaffMessages(db, now), 0);
  db.close();
}

}  // namespace
}  // namespace varnel
