// The budget of failed logins per address, on a clock the test moves.

#include "server/operations/login_budget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    r.maxKnownAddresses = 6;
    r.knownPerEmployee = 2;
    return r;
  }
  void failTimes(const std::string& peer, int n) {
    for (int i = 0; i < n; i++) {
      ASSERT_EQ(budget.admit(peer), Admission::check) << peer << " failure " << i;
      budget.failed(peer);
    }
  }

  static constexpr int32_t kColleague = 7;
  static constexpr int32_t kIntruder = 99;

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

// The failures counted are those of the last window, wherever it began:
// failures close together are refused even when an earlier failure opened
// a window that ended between them.
TEST_F(LoginBudgetTest, TheFailuresOfTheLastWindowAreCounted) {
  struct Case {
    const char* what;
    std::vector<int> failedAt;  // seconds
    bool refused;
  };
  const Case cases[] = {
      {"three at once", {0, 0, 0}, true},
      {"three within a window", {0, 30, 59}, true},
      {"across the end of the window the first failure opened", {0, 50, 61, 62}, true},
      {"two within any window", {0, 50, 111, 161}, false},
      {"one a window apart from the next two", {0, 60, 61}, false},
      {"the last window's three after many spread out", {0, 70, 140, 210, 260, 300, 310}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    LoginBudget fresh(rules(), [this] { return now; });
    const LoginBudget::Clock::time_point start = now + 1000s;
    for (int at : k.failedAt) {
      now = start + std::chrono::seconds(at);
      ASSERT_EQ(fresh.admit("10.0.0.1"), Admission::check) << "at " << at << " s";
      fresh.failed("10.0.0.1");
    }
    EXPECT_EQ(fresh.admit("10.0.0.1") != Admission::check, k.refused);
  }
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
  budget.succeeded("10.0.0.2", kColleague);
  EXPECT_TRUE(budget.succeededLately("10.0.0.2"));
  budget.succeeded("10.0.0.1", kColleague);
  EXPECT_TRUE(budget.succeededLately("10.0.0.1"));
  EXPECT_NE(budget.admit("10.0.0.1"), Admission::check) << "its refusal runs on";
  now += 3599s;
  budget.succeeded("10.0.0.2", kColleague);
  now += 1s;
  EXPECT_FALSE(budget.succeededLately("10.0.0.1")) << "an hour after its success";
  EXPECT_TRUE(budget.succeededLately("10.0.0.2")) << "renewed by its later success";
}

// One employee logs in from far more addresses than are kept, after
// colleagues logged in: past its own bound its own oldest success is
// forgotten, never a colleague's address, also when colleagues have filled
// the bound of all together, each within its own. Memory stays bounded.
TEST_F(LoginBudgetTest, OneEmployeesSuccessesNeverTakeTheRememberedAddressOfAnother) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, int32_t>> colleagues;  // address, employee
    int ownKept;  // of the one employee's addresses, the newest kept
  };
  const Case cases[] = {
      {"two colleagues", {{"10.0.0.1", 1}, {"10.0.0.2", 2}}, 2},
      {"one colleague from two addresses, another behind one of them",
       {{"10.0.0.1", 1}, {"10.0.0.2", 1}, {"10.0.0.2", 2}}, 2},
      {"colleagues fill the bound of all, each within its own",
       {{"10.0.0.1", 1}, {"10.0.0.2", 1}, {"10.0.0.3", 2}, {"10.0.0.4", 2}, {"10.0.0.5", 3}, {"10.0.0.6", 4}}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    LoginBudget fresh(rules(), [this] { return now; });
    now += 1000s;
    for (const auto& [peer, employee] : k.colleagues) {
      fresh.succeeded(peer, employee);
      now += 1s;
    }
    constexpr int kAddresses = 1000;
    auto own = [](int i) { return "10.3." + std::to_string(i / 250) + "." + std::to_string(i % 250); };
    for (int i = 0; i < kAddresses; i++) {
      now += 1ms;
      fresh.succeeded(own(i), kIntruder);
      ASSERT_LE(fresh.knownAddresses(), rules().maxKnownAddresses);
    }
    for (const auto& [peer, employee] : k.colleagues) EXPECT_TRUE(fresh.succeededLately(peer)) << peer;
    for (int i = 0; i < kAddresses; i++) {
      EXPECT_EQ(fresh.succeededLately(own(i)), i >= kAddresses - k.ownKept) << own(i);
    }
  }
}

// Once the bound of all is full, a new success takes no one's place until
// remembered successes grow older than knownSeconds; those go first.
TEST_F(LoginBudgetTest, KnownAddressesStayBoundedAndTheExpiredMakeRoom) {
  now += 1000s;
  for (int32_t employee = 1; employee <= 1000; employee++) {
    budget.succeeded("10.4." + std::to_string(employee / 250) + "." + std::to_string(employee % 250), employee);
    ASSERT_LE(budget.knownAddresses(), rules().maxKnownAddresses);
    now += 1ms;
  }
  EXPECT_TRUE(budget.succeededLately("10.4.0.1")) << "the first to log in is kept";
  EXPECT_FALSE(budget.succeededLately("10.4.3.249"));
  now += 3600s;
  budget.succeeded("10.0.0.9", kColleague);
  EXPECT_TRUE(budget.succeededLately("10.0.0.9"));
  EXPECT_EQ(budget.knownAddresses(), 1u) << "every other success was an hour old";
}

}  // namespace
}  // namespace varnel
