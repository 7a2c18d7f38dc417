#pragma once
// The evaluation budget: how long one select may spend evaluating conditions
// and ORDER BY expressions while it holds the database lock.
//
// A condition from outside (a staff filter) can be made to cost minutes: a
// LIKE over concatenated long texts is quadratic, EXISTS multiplies it per
// record. Each select therefore runs under a budget, by default about one
// second, settable per database (dbDatabase::setEvaluationBudget; 0 means no
// limit). The interpreter counts its steps (nodes evaluated, bytes of
// temporary strings, LIKE and substring steps, EXISTS rounds included) and
// looks at the clock every few thousand of them; once the select's time is
// spent it raises dbEvaluationBudgetExceeded, which aborts the select:
// the cursor is left empty, the lock stays held and the transaction is the
// caller's to go on with or roll back (nothing was changed by evaluating).
//
// For the server's list request: catch dbEvaluationBudgetExceeded around the
// select, answer as for a condition that does not compile, and log why
// (getArg() is the milliseconds spent). Every other dbException keeps its
// meaning. An uncaught one ends the request like any engine failure.
//
// The budget belongs to the calling thread while its select runs; nothing is
// shared between threads.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "engine286/exception.h"

// Raised when a select's evaluation outlasts its budget. Code
// dbDatabase::EvaluationBudgetExceeded (13); argument: milliseconds spent.
class dbEvaluationBudgetExceeded : public dbException {
 public:
  explicit dbEvaluationBudgetExceeded(int elapsedMs);
};

class dbEvaluationBudget {
 public:
  using Clock = std::chrono::steady_clock;
  // Interpreter steps between two looks at the clock: a step costs a few
  // nanoseconds, so the clock is read every few microseconds at most.
  static constexpr int64_t stepsPerClockCheck = 4096;

  // The budget of the running select on the calling thread, or none.
  static dbEvaluationBudget* current() { return active; }

  // The clock budgets read: the steady clock, unless a test sets one of its
  // own (null: the steady clock again), so that a deadline is met by what
  // the test decides rather than by the speed of the machine.
  using ClockSource = Clock::time_point (*)();
  static void setClockSource(ClockSource source) { clockSource.store(source); }
  static Clock::time_point now() {
    ClockSource source = clockSource.load();
    return source != nullptr ? source() : Clock::now();
  }

  // Spends n steps; raises once the time is over.
  void spend(int64_t n = 1) {
    countdown -= n;
    if (countdown <= 0) checkClock();
  }

 private:
  friend class dbEvaluationBudgetScope;
  void checkClock();

  Clock::time_point start;
  Clock::time_point deadline;
  int64_t countdown = stepsPerClockCheck;
  static thread_local dbEvaluationBudget* active;
  static std::atomic<ClockSource> clockSource;
};

// Puts a budget in force on the calling thread for its lifetime (one select).
// A limit of zero puts none in force. Nested scopes keep the outer budget,
// so a select's whole evaluation counts against one deadline.
class dbEvaluationBudgetScope {
 public:
  explicit dbEvaluationBudgetScope(std::chrono::milliseconds limit);
  ~dbEvaluationBudgetScope();
  dbEvaluationBudgetScope(const dbEvaluationBudgetScope&) = delete;
  dbEvaluationBudgetScope& operator=(const dbEvaluationBudgetScope&) = delete;

 private:
  dbEvaluationBudget budget;
  bool installed = false;  // this scope set the thread's budget
};
