// The session registry and the server log: rows in login order, changes
// handed to the listener in the order they happened, also from many threads.

#include "server/operations/session_registry.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/big5_text.h"

namespace varnel {
namespace {

// add returns a session id, and remove with that id succeeds once and then fails. Each change
// reports the row count after it, so three adds and one remove report 1, 2, 3, 2.
TEST(SessionRegistry, RowsCounterAndEventsInOrder) {
  SessionRegistry registry;
  std::vector<std::pair<SessionEvent::Kind, int>> events;
  registry.setListener([&](const SessionEvent& e) { events.push_back({e.kind, e.rowCount}); });
  uint64_t a = registry.add(5, "Ann", "10.0.0.1");
  uint64_t b = registry.add(6, "Bob", "10.0.0.2");
  uint64_t c = registry.add(5, "Ann", "10.0.0.3");
  EXPECT_EQ(registry.counterText(), big5("總登入: ") + "3");
  EXPECT_TRUE(registry.remove(c));   // the session's own row, not the first of that employee
  EXPECT_FALSE(registry.remove(c));
  EXPECT_FALSE(registry.remove(999));
  std::vector<SessionRow> rows = registry.rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].sessionId, a);
  EXPECT_EQ(rows[0].peer, "10.0.0.1");
  EXPECT_EQ(rows[1].sessionId, b);
  // The login time text is 19 characters long.
  EXPECT_EQ(rows[0].loginTime.size(), 19u);
  using K = SessionEvent::Kind;
  EXPECT_EQ(events, (std::vector<std::pair<K, int>>{{K::Added, 1}, {K::Added, 2}, {K::Added, 3}, {K::Removed, 2}}));
}

// Four threads each do 200 add/remove pairs, giving 1600 events. If the listener sees them in the
// order they happened, each reported count is exactly one above or one below the one before.
TEST(SessionRegistry, ConcurrentChangesReachTheListenerInOrder) {
  SessionRegistry registry;
  std::vector<int> counts;
  registry.setListener([&](const SessionEvent& e) { counts.push_back(e.rowCount); });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; i++) registry.remove(registry.add(t, "x", "p"));
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(registry.count(), 0);
  ASSERT_EQ(counts.size(), 1600u);
  // Replaying the events gives each reported count.
  int open = 0;
  for (size_t i = 0; i < counts.size(); i++) {
    bool added = counts[i] == open + 1;
    EXPECT_TRUE(added || counts[i] == open - 1) << i;
    open = counts[i];
  }
}

// Only the newest kKeptLines lines are kept, so after kKeptLines + 5 appends the first kept line
// is "5". The listener still saw every append.
TEST(ServerLog, KeepsTheNewestLinesAndFeedsTheListener) {
  ServerLog log;
  std::vector<std::string> seen;
  log.setListener([&](const std::string& line) { seen.push_back(line); });
  for (size_t i = 0; i < ServerLog::kKeptLines + 5; i++) log.append(std::to_string(i));
  std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), ServerLog::kKeptLines);
  EXPECT_EQ(lines.front(), "5");
  EXPECT_EQ(seen.size(), ServerLog::kKeptLines + 5);
}

}  // namespace
}  // namespace varnel
