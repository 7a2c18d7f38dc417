#pragma once
// The old library's timer: an interval in milliseconds (up to a day), an
// enabled flag and a tick handler run inside the exception guard. Changing the
// interval or enabling restarts the count. Ticks are precise (Qt's coarse
// timers may move a 24-hour tick by over an hour).
//
// Every timer can be driven by a test clock instead of real time: a timer
// started (enabled, or its interval set) while a TestClock exists does not use
// Qt's timer and ticks only when the test advances the clock.

#include <QTimer>
#include <cstdint>
#include <functional>
#include <vector>

namespace varnel::forms {

class TestClock;

class Timer {
 public:
  Timer();
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  int interval() const { return intervalMs_; }
  void setInterval(int milliseconds);
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  std::function<void()> onTimer;

 private:
  friend class TestClock;
  void restart();
  void tick();

  int intervalMs_ = 1000;
  bool enabled_ = false;
  int64_t dueAt_ = 0;      // test clock time of the next tick, when started under a clock
  QTimer qtTimer_;          // real time; stopped while a test clock drives this timer
};

// Replaces real time for every Timer while it exists. One at a time.
class TestClock {
 public:
  TestClock();
  ~TestClock();
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  int64_t now() const { return nowMs_; }
  // Moves time forward, firing every tick that falls due, in time order.
  void advance(int64_t milliseconds);

  static TestClock* active();

 private:
  friend class Timer;
  void add(Timer* timer);
  void remove(Timer* timer);

  int64_t nowMs_ = 0;
  std::vector<Timer*> timers_;  // borrowed; each removes itself when destroyed
};

}  // namespace varnel::forms
