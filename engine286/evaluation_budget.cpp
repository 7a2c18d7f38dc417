/*
 * Holds the per-thread active budget, the replaceable clock and the slow path of spending. spend()
 * counts down, and every stepsPerClockCheck steps checkClock reads the clock and throws once the
 * deadline has passed.
 */
#include "engine286/evaluation_budget.h"

#include "engine286/database.h"

thread_local dbEvaluationBudget* dbEvaluationBudget::active = nullptr;
std::atomic<dbEvaluationBudget::ClockSource> dbEvaluationBudget::clockSource{nullptr};

dbEvaluationBudgetExceeded::dbEvaluationBudgetExceeded(int elapsedMs)
    : dbException(dbDatabase::EvaluationBudgetExceeded, "Evaluation budget exceeded", elapsedMs) {}

void dbEvaluationBudget::checkClock() {
  // Refilling first spaces the next look at the clock another 4096 steps on.
  countdown = stepsPerClockCheck;
  Clock::time_point reading = now();
  if (reading < deadline) return;
  // The argument is milliseconds since the scope began: a 1000 ms limit found spent at 1003 ms
  // reports 1003.
  auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(reading - start).count();
  throw dbEvaluationBudgetExceeded(int(spent));
}

dbEvaluationBudgetScope::dbEvaluationBudgetScope(std::chrono::milliseconds limit) {
  if (limit.count() <= 0 || dbEvaluationBudget::active != nullptr) return;
  budget.start = dbEvaluationBudget::now();
  budget.deadline = budget.start + limit;
  dbEvaluationBudget::active = &budget;
  installed = true;
}

dbEvaluationBudgetScope::~dbEvaluationBudgetScope() {
  // Clears only a budget this scope installed, so a nested scope leaves the outer one in force.
  if (installed) dbEvaluationBudget::active = nullptr;
}
