/*
 * Runs a tick handler every interval, either on a precise QTimer or, while a TestClock exists, on
 * simulated time. A file-level pointer holds the one active clock. restart, called by setInterval
 * and setEnabled, picks the path; under a clock it registers the timer and stores its due time.
 * advance then fires due timers one at a time in due order, each handler going through runGuarded.
 */
#include "platform/forms/timer.h"

#include <algorithm>

#include "platform/forms/exception_guard.h"

namespace varnel::forms {
namespace {

TestClock* activeClock = nullptr;

}  // namespace

Timer::Timer() {
  qtTimer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&qtTimer_, &QTimer::timeout, [this] { tick(); });
}

Timer::~Timer() {
  if (activeClock) activeClock->remove(this);
}

void Timer::setInterval(int milliseconds) {
  intervalMs_ = milliseconds;
  restart();
}

void Timer::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  restart();
}

// A zero or negative interval counts as stopped. E.g. interval 500 enabled at clock time 1200
// becomes due at 1700.
void Timer::restart() {
  bool running = enabled_ && intervalMs_ > 0;
  if (activeClock) {
    qtTimer_.stop();
    activeClock->add(this);
    if (running) dueAt_ = activeClock->now() + intervalMs_;
  } else if (running) {
    qtTimer_.start(intervalMs_);
  } else {
    qtTimer_.stop();
  }
}

void Timer::tick() {
  if (onTimer) runGuarded(onTimer);
}

TestClock::TestClock() { activeClock = this; }

TestClock::~TestClock() {
  // Cleared only if this is still the active clock, so destroying an older clock leaves a newer
  // one in place.
  if (activeClock == this) activeClock = nullptr;
}

TestClock* TestClock::active() { return activeClock; }

void TestClock::add(Timer* timer) {
  // Duplicates are skipped because restart adds the timer on every call.
  if (std::find(timers_.begin(), timers_.end(), timer) == timers_.end()) timers_.push_back(timer);
}

void TestClock::remove(Timer* timer) {
  timers_.erase(std::remove(timers_.begin(), timers_.end(), timer), timers_.end());
}

void TestClock::advance(int64_t milliseconds) {
  const int64_t target = nowMs_ + milliseconds;
  for (;;) {
    Timer* next = nullptr;
    for (Timer* timer : timers_) {
      if (timer->enabled_ && timer->intervalMs_ > 0 && timer->dueAt_ <= target &&
          (!next || timer->dueAt_ < next->dueAt_)) {
        next = timer;
      }
    }
    if (!next) break;
    nowMs_ = next->dueAt_;
    // The next tick counts from this one; the handler may change the interval,
    // which restarts the count from now.
    next->dueAt_ = nowMs_ + next->intervalMs_;
    next->tick();
  }
  nowMs_ = target;
}

}  // namespace varnel::forms
