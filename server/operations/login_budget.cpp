#include "server/operations/login_budget.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/big5_text.h"
#include "protocol/reply_status.h"

namespace varnel {

LoginBudget::LoginBudget() : LoginBudget(Rules{}) {}

LoginBudget::LoginBudget(Rules rules, std::function<Clock::time_point()> clock)
    : rules_(rules), clock_(std::move(clock)) {}

void LoginBudget::setRules(Rules rules) {
  std::lock_guard<std::mutex> lock(guard);
  rules_ = rules;
  if (addresses.size() > rules_.maxAddresses) makeRoom(now());
  while (known.size() > rules_.maxKnownAddresses) makeRoomForKnown(now());
}

LoginBudget::Rules LoginBudget::rules() const {
  std::lock_guard<std::mutex> lock(guard);
  return rules_;
}

LoginBudget::Clock::time_point LoginBudget::now() const { return clock_ ? clock_() : Clock::now(); }

LoginBudget::Admission LoginBudget::admit(const std::string& peer) {
  std::lock_guard<std::mutex> lock(guard);
  auto found = addresses.find(peer);
  if (found == addresses.end()) return Admission::check;
  Address& a = found->second;
  const Clock::time_point at = now();
  if (at < a.refusedUntil) {
    a.lastAttempt = at;
    if (a.episodeTold) return Admission::refused;
    a.episodeTold = true;
    return Admission::refusedFirst;
  }
  if (a.episodeTold && at - a.lastAttempt >= std::chrono::seconds(rules_.windowSeconds)) a.episodeTold = false;
  return Admission::check;
}

void LoginBudget::failed(const std::string& peer) {
  std::lock_guard<std::mutex> lock(guard);
  if (rules_.failures <= 0 || rules_.maxAddresses == 0) return;
  const Clock::time_point at = now();
  auto found = addresses.find(peer);
  if (found == addresses.end()) {
    if (addresses.size() >= rules_.maxAddresses) makeRoom(at);
    found = addresses.emplace(peer, Address{}).first;
  }
  Address& a = found->second;
  if (a.failures == 0 || at - a.windowStart >= std::chrono::seconds(rules_.windowSeconds)) {
    a.failures = 0;
    a.windowStart = at;
  }
  a.lastAttempt = at;
  if (++a.failures >= rules_.failures) {
    a.refusedUntil = at + std::chrono::seconds(rules_.delaySeconds);
    a.failures = 0;
  }
}

bool LoginBudget::failedLately(const std::string& peer) const {
  std::lock_guard<std::mutex> lock(guard);
  auto found = addresses.find(peer);
  return found != addresses.end() && !forgettable(found->second, now());
}

size_t LoginBudget::trackedAddresses() const {
  std::lock_guard<std::mutex> lock(guard);
  return addresses.size();
}

void LoginBudget::succeeded(const std::string& peer) {
  std::lock_guard<std::mutex> lock(guard);
  if (rules_.maxKnownAddresses == 0) return;
  const Clock::time_point at = now();
  auto found = known.find(peer);
  if (found != known.end()) {
    found->second = at;
    return;
  }
  if (known.size() >= rules_.maxKnownAddresses) makeRoomForKnown(at);
  known.emplace(peer, at);
}

bool LoginBudget::succeededLately(const std::string& peer) const {
  std::lock_guard<std::mutex> lock(guard);
  auto found = known.find(peer);
  return found != known.end() && now() - found->second < std::chrono::seconds(rules_.knownSeconds);
}

size_t LoginBudget::knownAddresses() const {
  std::lock_guard<std::mutex> lock(guard);
  return known.size();
}

void LoginBudget::makeRoomForKnown(Clock::time_point at) {
  std::erase_if(known, [&](const auto& entry) { return at - entry.second >= std::chrono::seconds(rules_.knownSeconds); });
  if (known.empty() || known.size() < rules_.maxKnownAddresses) return;
  // Successes are rare (each needs a password): one scan per success past
  // the bound costs little.
  auto oldest = std::min_element(known.begin(), known.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
  known.erase(oldest);
}

bool LoginBudget::forgettable(const Address& a, Clock::time_point at) const {
  return at >= a.refusedUntil && at - a.lastAttempt >= std::chrono::seconds(rules_.windowSeconds);
}

void LoginBudget::makeRoom(Clock::time_point at) {
  std::erase_if(addresses, [&](const auto& entry) { return forgettable(entry.second, at); });
  if (addresses.size() < rules_.maxAddresses) return;
  // Many addresses, all active: those idle longest go, a quarter at once, so
  // that the scan is rare.
  std::vector<std::pair<Clock::time_point, const std::string*>> byAge;
  byAge.reserve(addresses.size());
  for (const auto& [peer, a] : addresses) byAge.emplace_back(a.lastAttempt, &peer);
  size_t keep = rules_.maxAddresses - 1 - (rules_.maxAddresses - 1) / 4;
  size_t drop = byAge.size() - std::min(keep, byAge.size());
  std::nth_element(byAge.begin(), byAge.begin() + ptrdiff_t(drop), byAge.end());
  std::vector<std::string> oldest;
  oldest.reserve(drop);
  for (size_t i = 0; i < drop; i++) oldest.push_back(*byAge[i].second);
  for (const std::string& peer : oldest) addresses.erase(peer);
}

void writeServerBusyRefusal(PayloadWriter& out) {
  out.clear();
  out.putInt(protocol::kRefused);
  out.putText(big5(kServerBusyText).c_str());
}

}  // namespace varnel
