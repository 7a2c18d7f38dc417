/*
 * Tests the date-and-time value type under a fixed time zone. The fixture sets and restores TZ
 * around each case. Cases cover conversion between calendar parts and a 32-bit stamp, the empty
 * and clamped edges, the day count used by the form layer, and per-call text results. The last
 * test drives the stored-field component accessors through both their plain and optimized
 * trampolines.
 */
#include "engine286/datetime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "engine286/class.h"

namespace {

// Every case reads local time in Taipei, the zone the shops run in.
class DateTimeTest : public ::testing::Test {
 protected:
  // Saves whether TZ was set and its value so TearDown can restore it; tzset is needed after
  // setenv so the C library's local-time calls see the new zone.
  void SetUp() override {
    const char* old = std::getenv("TZ");
    savedTz = old ? old : "";
    hadTz = old != nullptr;
    setenv("TZ", "Asia/Taipei", 1);
    tzset();
  }
  void TearDown() override {
    // An absent TZ is unset rather than set to an empty string, since the two can select different
    // zones.
    if (hadTz) setenv("TZ", savedTz.c_str(), 1); else unsetenv("TZ");
    tzset();
  }
  std::string savedTz;
  bool hadTz = false;
};

struct PartsCase {
  int year, month, day, hour, minute, second;
  int32_t stamp;  // UTC seconds: Taipei is UTC+8 all year
  int dayOfYear, dayOfWeek;
  const char* timeText;
  const char* dateText;
};

// Each row pairs local parts with the expected UTC stamp, so 1970/01/01 08:00 in Taipei is stamp
// 0. dayOfWeek counts Sunday as 1, which makes that Thursday 5.
const PartsCase kPartsCases[] = {
    {2024, 2, 29, 13, 5, 9, 1709183109, 60, 5, "13:05", "2024/02/29"},
    {2024, 12, 31, 23, 59, 59, 1735660799, 366, 3, "23:59", "2024/12/31"},  // leap year's last day
    {2023, 1, 1, 0, 0, 0, 1672502400, 1, 1, "00:00", "2023/01/01"},        // a Sunday in January
    {1970, 1, 1, 8, 0, 0, 0, 1, 5, "08:00", "1970/01/01"},
    {2038, 1, 19, 11, 14, 7, INT32_MAX, 19, 3, "11:14", "2038/01/19"},     // the last stamp
};

TEST_F(DateTimeTest, PartsRoundTripInLocalTime) {
  // Besides checking each part, the last check round-trips the value through the form-layer day
  // count and back.
  for (const PartsCase& c : kPartsCases) {
    SCOPED_TRACE(c.dateText);
    dbDateTime d(c.year, c.month, c.day, c.hour, c.minute, c.second);
    EXPECT_EQ(d.getStamp(), c.stamp);
    EXPECT_EQ(d.year(), c.year);
    EXPECT_EQ(d.month(), c.month);
    EXPECT_EQ(d.day(), c.day);
    EXPECT_EQ(d.hour(), c.hour);
    EXPECT_EQ(d.minute(), c.minute);
    EXPECT_EQ(d.second(), c.second);
    EXPECT_EQ(d.dayOfYear(), c.dayOfYear);
    EXPECT_EQ(d.dayOfWeek(), c.dayOfWeek);
    EXPECT_EQ(d.asTimeText(), c.timeText);
    EXPECT_EQ(d.asText(), c.dateText);
    EXPECT_EQ(dbDateTime::fromDateTime(d.toDateTime()), d);
  }
}

TEST_F(DateTimeTest, EmptyDateAndEdgeRules) {
  dbDateTime none;
  // A default value has stamp -1 and is not valid, yet its time text is still "00:00".
  EXPECT_EQ(none.getStamp(), -1);
  EXPECT_FALSE(none.isValid());
  EXPECT_EQ(none.asTimeText(), "00:00");
  // A year of 1900 or below counts from 1900.
  EXPECT_EQ(dbDateTime(124, 2, 29, 13, 5, 9), dbDateTime(2024, 2, 29, 13, 5, 9));
  // Past the 32-bit end a date is clamped, never wrapped into the past.
  EXPECT_EQ(dbDateTime(2100, 1, 1).getStamp(), INT32_MAX);
  EXPECT_EQ(dbDateTime(time_t(1) << 40).getStamp(), INT32_MAX);
  // Sum and difference work on stamps.
  dbDateTime a(1000), b(400);
  // Both operators combine the raw stamps, so 1000 - 400 is 600 and 1000 + 400 is 1400, not a
  // calendar difference.
  EXPECT_EQ((a - b).getStamp(), 600);
  EXPECT_EQ((a + b).getStamp(), 1400);
}

TEST_F(DateTimeTest, TodayIsLocalMidnight) {
  dbDateTime today = dbDateTime::today();
  dbDateTime now = dbDateTime::current();
  EXPECT_EQ(today.hour(), 0);
  EXPECT_EQ(today.minute(), 0);
  EXPECT_EQ(today.second(), 0);
  EXPECT_LE(today, now);
  // Today's midnight must lie within one day before now and fall on the same calendar day.
  EXPECT_GT(today.getStamp() + 86400, now.getStamp());
  EXPECT_EQ(today.day(), now.day());
}

TEST_F(DateTimeTest, FormLayerDayCount) {
  // 2024-02-29 13:05:09 is day 45,351 plus the time of day.
  dbDateTime d(2024, 2, 29, 13, 5, 9);
  EXPECT_NEAR(d.toDateTime(), 45351.0 + (13 * 3600 + 5 * 60 + 9) / 86400.0, 1e-9);
  // A fraction of .5 is half a day, so day 45351.5 is noon on 2024/02/29.
  EXPECT_EQ(dbDateTime::fromDateTime(45351.5), dbDateTime(2024, 2, 29, 12, 0, 0));
}

TEST_F(DateTimeTest, TextsAreIndependentAcrossCallsAndThreads) {
  dbDateTime a(2024, 1, 2), b(2025, 3, 4);
  // Each call returns its own text, so two texts joined in one expression keep both dates.
  std::string both = a.asText() + " - " + b.asText();
  EXPECT_EQ(both, "2024/01/02 - 2025/03/04");
  std::string fromThread;
  // A call on another thread at the same time must not disturb the text produced here.
  std::thread t([&] { fromThread = b.asText(); });
  std::string here = a.asText();
  t.join();
  EXPECT_EQ(here, "2024/01/02");
  EXPECT_EQ(fromThread, "2025/03/04");
}

TEST_F(DateTimeTest, TrampolinesAgreeOnStoredBytes) {
  // The returned head descriptor begins a ring linked by next, and its members are the component
  // methods.
  dbFieldDescriptor* components = dbDateTime::describeComponents();
  // A stored record with the stamp at offset 20.
  char record[32] = {};
  dbDateTime d(2024, 2, 29, 13, 5, 9);
  std::memcpy(record + 20, &d.stamp, 4);
  components->dbOffset = 20;
  // Expected order: year, month, day, dayOfYear, dayOfWeek, hour, minute, second; 2024/02/29 is
  // day 60 and a Thursday (5).
  const int expected[] = {2024, 2, 29, 60, 5, 13, 5, 9};
  int i = 0;
  for (dbFieldDescriptor* m = components->next; m != components; m = m->next, ++i) {
    SCOPED_TRACE(m->name);
    ASSERT_EQ(m->dbType, dbFieldMethodInt4);
    // Each member reads the stamp through its subfields' head at dbOffset 20, the place the stamp
    // was copied into the record above.
    m->subfields = components;
    m->dbOffset = 20;
    int plain = 0, fast = 0;
    m->trampoline->invoke(record, &plain);
    // The optimized trampoline must give the same int as the plain one for the same stored bytes.
    std::unique_ptr<dbAnyMethodTrampoline> quick = m->trampoline->optimize();
    ASSERT_NE(quick, nullptr);
    quick->invoke(record, &fast);
    EXPECT_EQ(plain, expected[i]);
    EXPECT_EQ(fast, expected[i]);
  }
  EXPECT_EQ(i, 8);
  // Free the ring made above.
  dbFieldDescriptor* fd = components;
  // The next pointer is saved before each delete; the loop stops when it returns to the head.
  do {
    dbFieldDescriptor* nextFd = fd->next;
    delete fd;
    fd = nextFd;
  } while (fd != components);
}

}  // namespace
