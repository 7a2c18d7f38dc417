// The budget of failed logins per address, on a clock the test moves.

#include "server/operations/login_budget.h"

#include <gtest/gtest.h>

#include <string>

namespace varnel {
namespace {

using namespace std::chrono_literals;
using Admission = LoginBudget::Admission;

class LoginBudgetTest : public ::testing::Test {
 protected:
  LoginBudgetTest() : budget(rules(), [this] { return now; }) {}

  static LoginBudget::Rules rules() {
    LoginBudget::Rules r;
    r.failures = 3;
    r.windowSeconds = 60;
    r.delaySeconds = 30;
    r.maxAddresses = 8;
    r.knownSeconds = 3600;
    r.maxKnownAddresses = 4;
    return r;
  }
  void failTimes(const std::string& peer, int n) {
    for (int i = 0; i < n; i++) {
      ASSERT_EQ(budget.admit(peer), Admission::check) << peer << " failure " << i;
      budget.failed(peer);
    }
  }

  LoginBudget::Clock::time_point now{};
  LoginBudget budget;
};

TEST_F(LoginBudgetTest, AfterItsFailuresAnAddressIsRefusedUncheckedUntilTheDelayHasPassed) {
  now += 1000s;
  failTimes("10.0.0.1", 2);
  EXPECT_EQ(budget.admit("10.0.0.1"), Admission::check) << "two mistakes cost nothing";
  budget.failed("10.0.0.1");
  EXPECT_EQ(budget.admit("10.0.0.1"), Admission::refusedFirst);
  EXPECT_EQ(budget.admit("10.0.0.1"), Admission::refused) << "told once, not once per attempt";
  EXPECT_EQ(budget.admit("10.0.0.2"), Admission::check) << "another address is not held";
  now += 29s;
  EXPECT_EQ(budget.admit("10.0.0.1"), Admission::refused) << "refusals do not lengthen the wait";
  now += 1s;
  EXPECT_EQ(budget.admit("10.0.0.1"), Admission::check) << "the employee gets in after the delay";
}

TEST_F(LoginBudgetTest, FailuresFurtherApartThanTheWindowDoNotAddUp) {
  now += 1000s;
  for (int i = 0; i < 10; i++) {
    failTimes("10.0.0.1", 2);
    now += 61s;
  }
  EXPECT_EQ(budget.admit("10.0.0.1"), Admission::check);
}

TEST_F(LoginBudgetTest, AnEpisodeIsToldOnceUntilTheAddressHasBeenQuietForAWindow) {
  now += 1000s;
  failTimes("10.0.0.1", 3);
  EXPECT_EQ(budget.admit("10.0.0.1"), Admission::refusedFirst);
  // It keeps on: a new round of failures after the delay, the same episode.
  now += 30s;
  failTimes("10.0.0.1", 3);
  EXPECT_EQ(budget.admit("10.0.0.1"), Admission::refused);
  // Quiet for a window after the delay: a new episode is told again.
  now += 30s + 60s;
  failTimes("10.0.0.1", 3);
  EXPECT_EQ(budget.admit("10.0.0.1"), Admission::refusedFirst);
}

TEST_F(LoginBudgetTest, NoFailuresAllowedMeansNoBudget) {
  LoginBudget::Rules off = rules();
  off.failures = 0;
  budget.setRules(off);
  for (int i = 0; i < 100; i++) budget.failed("10.0.0.1");
  EXPECT_EQ(budget.admit("10.0.0.1"), Admission::check);
  EXPECT_EQ(budget.trackedAddresses(), 0u);
}

// Many addresses cannot grow the budget without limit, and an address still
// refused and still trying is kept over those with nothing to remember or
// idle longer.
TEST_F(LoginBudgetTest, MemoryStaysBoundedAndAnActiveRefusalIsKept) {
  now += 1000s;
  for (int i = 0; i < 7; i++) failTimes("10.1.0." + std::to_string(i), 1);
  now += 120s;  // those have nothing left to say
  failTimes("10.0.0.1", 3);
  for (int i = 0; i < 10000; i++) {
    failTimes("10.2." + std::to_string(i / 250) + "." + std::to_string(i % 250), 1);
    ASSERT_LE(budget.trackedAddresses(), 8u);
    now += 1ms;
    ASSERT_NE(budget.admit("10.0.0.1"), Admission::check) << "after " << i << " other addresses";
  }
}

// An address is known for its last success, for knownSeconds; failures,
// however many, never make it known, nor does a success end its refusal.
TEST_F(LoginBudgetTest, ASuccessMakesItsAddressKnownForAWhileAndAFailureNever) {
  now += 1000s;
  failTimes("10.0.0.1", 3);
  EXPECT_FALSE(budget.succeededLately("10.0.0.1"));
  budget.succeeded("10.0.0.2");
  EXPECT_TRUE(budget.succeededLately("10.0.0.2"));
  budget.succeeded("10.0.0.1");
  EXPECT_TRUE(budget.succeededLately("10.0.0.1"));
  EXPECT_NE(budget.admit("10.0.0.1"), Admission::check) << "its refusal runs on";
  now += 3599s;
  budget.succeeded("10.0.0.2");
  now += 1s;
  EXPECT_FALSE(budget.succeededLately("10.0.0.1")) << "an hour after its success";
  EXPECT_TRUE(budget.succeededLately("10.0.0.2")) << "renewed by its later success";
}

// However many addresses log in, few are remembered: past the bound the
// one whose last success is oldest is forgotten.
TEST_F(LoginBudgetTest, KnownAddressesStayBoundedAndTheOldestSuccessIsForgotten) {
  now += 1000s;
  for (int i = 0; i < 4; i++) {
    budget.succeeded("10.0.0." + std::to_string(i));
    now += 1s;
  }
  budget.succeeded("10.0.0.0");  // renewed: now the latest
  for (int i = 0; i < 1000; i++) {
    now += 1ms;
    budget.succeeded("10.3." + std::to_string(i / 250) + "." + std::to_string(i % 250));
    ASSERT_LE(budget.knownAddresses(), 4u);
    if (i == 0) {
      EXPECT_FALSE(budget.succeededLately("10.0.0.1")) << "the oldest success goes first";
      EXPECT_TRUE(budget.succeededLately("10.0.0.0"));
    }
  }
  EXPECT_TRUE(budget.succeededLately("10.3.3.249")) << "the newest is kept";
}

}  // namespace
}  // namespace varnel
