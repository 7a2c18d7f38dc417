/*
 * Tracks, for each peer address, its recent failed logins and the refusal period they trigger, and
 * keeps a separate record of which employees recently logged in from which address. admit() is
 * asked before a login is checked; failed() or succeeded() is called after it; failedLately() and
 * succeededLately() only read. Both tables are bounded. makeRoom() evicts addresses, and the
 * success table is kept within its per-employee and overall bounds by forgetOldestOf(),
 * forgetExpired() and trimKnown(). One mutex guards all state, and the private helpers assume it
 * is held.
 */
#include "server/operations/login_budget.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/big5_text.h"
#include "protocol/reply_status.h"

namespace varnel {

// Delegates with default Rules and a null clock, so now() reads the steady clock.
LoginBudget::LoginBudget() : LoginBudget(Rules{}) {}

LoginBudget::LoginBudget(Rules rules, std::function<Clock::time_point()> clock)
    : rules_(rules), clock_(std::move(clock)) {}

void LoginBudget::setRules(Rules rules) {
  std::lock_guard<std::mutex> lock(guard);
  rules_ = rules;
  // A lowered maxAddresses evicts at once so that the size bound holds; trimKnown then brings the
  // success table under the new bounds.
  if (addresses.size() > rules_.maxAddresses) makeRoom(now());
  trimKnown(now());
}

LoginBudget::Rules LoginBudget::rules() const {
  std::lock_guard<std::mutex> lock(guard);
  return rules_;
}

LoginBudget::Clock::time_point LoginBudget::now() const { return clock_ ? clock_() : Clock::now(); }

LoginBudget::Admission LoginBudget::admit(const std::string& peer) {
  std::lock_guard<std::mutex> lock(guard);
  auto found = addresses.find(peer);
  // An address that never failed, or that makeRoom has forgotten, is checked without further
  // state.
  if (found == addresses.end()) return Admission::check;
  Address& a = found->second;
  const Clock::time_point at = now();
  // Still within the delay: the refusal counts as an attempt, which keeps the episode alive, but
  // refusedUntil never moves.
  if (at < a.refusedUntil) {
    a.lastAttempt = at;
    if (a.episodeTold) return Admission::refused;
    a.episodeTold = true;
    return Admission::refusedFirst;
  }
  // After the delay, a whole window with no attempt ends the episode, so the next refusal is
  // reported as first again. Example: with windowSeconds 60 and the last refusal at t=100, an
  // admit at t=150 keeps the episode and one at t=160 ends it.
  if (a.episodeTold && at - a.lastAttempt >= std::chrono::seconds(rules_.windowSeconds)) a.episodeTold = false;
  return Admission::check;
}

void LoginBudget::failed(const std::string& peer) {
  std::lock_guard<std::mutex> lock(guard);
  // A failures value of 0 disables the budget, and a maxAddresses of 0 leaves no room to track
  // anything.
  if (rules_.failures <= 0 || rules_.maxAddresses == 0) return;
  const Clock::time_point at = now();
  auto found = addresses.find(peer);
  if (found == addresses.end()) {
    // Room is made only when a new address joins; makeRoom leaves the size below maxAddresses, so
    // the emplace keeps the bound.
    if (addresses.size() >= rules_.maxAddresses) makeRoom(at);
    found = addresses.emplace(peer, Address{}).first;
  }
  Address& a = found->second;
  // Only the failures of the last window count.
  const auto window = std::chrono::seconds(rules_.windowSeconds);
  // Old failures drop before the new one is added, and the list is cleared at the threshold, so
  // failedAt never holds more than `failures` entries.
  std::erase_if(a.failedAt, [&](Clock::time_point t) { return at - t >= window; });
  a.failedAt.push_back(at);
  a.lastAttempt = at;
  // Example: with failures 10 and delaySeconds 30, a tenth failure within the window at t=500
  // refuses the address until t=530 and starts a fresh count.
  if (a.failedAt.size() >= size_t(rules_.failures)) {
    a.refusedUntil = at + std::chrono::seconds(rules_.delaySeconds);
    a.failedAt.clear();
  }
}

bool LoginBudget::failedLately(const std::string& peer) const {
  std::lock_guard<std::mutex> lock(guard);
  auto found = addresses.find(peer);
  // An address stays reported while it is refused or while its last attempt is less than a window
  // old; makeRoom drops an address by the same test.
  return found != addresses.end() && !forgettable(found->second, now());
}

size_t LoginBudget::trackedAddresses() const {
  std::lock_guard<std::mutex> lock(guard);
  return addresses.size();
}

void LoginBudget::succeeded(const std::string& peer, int32_t employee) {
  std::lock_guard<std::mutex> lock(guard);
  if (rules_.maxKnownAddresses == 0 || rules_.knownPerEmployee == 0) return;
  const Clock::time_point at = now();
  auto found = known.find(peer);
  if (found != known.end()) {
    // A repeated success of the same employee from the same address only refreshes its time and
    // changes no count.
    if (auto mine = found->second.find(employee); mine != found->second.end()) {
      mine->second = at;
      return;
    }
  }
  // Past its own bound the employee's own oldest goes; past the bound of
  // all, the expired go, then again only the employee's own oldest. A
  // success never takes a colleague's place.
  if (knownOf[employee] >= rules_.knownPerEmployee) {
    // Freeing one of the employee's own entries and then adding one leaves the overall total
    // unchanged.
    forgetOldestOf(employee);
  } else if (knownSuccesses >= rules_.maxKnownAddresses) {
    forgetExpired(at);
    // Still full after expiry, only this employee's own oldest may go. An employee with nothing
    // remembered has none to give, so the success is dropped, and the zero entry that
    // knownOf[employee] just created is erased.
    if (knownSuccesses >= rules_.maxKnownAddresses && !forgetOldestOf(employee)) {
      if (knownOf[employee] == 0) knownOf.erase(employee);
      return;  // not remembered
    }
  }
  known[peer][employee] = at;
  knownOf[employee]++;
  knownSuccesses++;
}

bool LoginBudget::succeededLately(const std::string& peer) const {
  std::lock_guard<std::mutex> lock(guard);
  auto found = known.find(peer);
  if (found == known.end()) return false;
  const Clock::time_point at = now();
  // Only unexpired successes count; expired ones linger until forgetExpired or trimKnown removes
  // them.
  return std::any_of(found->second.begin(), found->second.end(),
                     [&](const auto& success) { return !expired(success.second, at); });
}

size_t LoginBudget::knownAddresses() const {
  std::lock_guard<std::mutex> lock(guard);
  return known.size();
}

bool LoginBudget::expired(Clock::time_point success, Clock::time_point at) const {
  // Example: with knownSeconds 2592000, a success exactly that old is already expired.
  return at - success >= std::chrono::seconds(rules_.knownSeconds);
}

void LoginBudget::forgetSuccess(const std::string& peer, int32_t employee) {
  auto found = known.find(peer);
  // The per-address map, the employee's count and the overall total fall together; empty maps are
  // erased so that known.size() counts addresses.
  if (found == known.end() || found->second.erase(employee) == 0) return;
  if (found->second.empty()) known.erase(found);
  knownSuccesses--;
  if (auto count = knownOf.find(employee); count != knownOf.end() && --count->second == 0) knownOf.erase(count);
}

// Successes are rare (each needs a password): one scan per success past a
// bound costs little.
bool LoginBudget::forgetOldestOf(int32_t employee) {
  const std::string* oldestPeer = nullptr;
  Clock::time_point oldest = Clock::time_point::max();
  for (const auto& [peer, successes] : known) {
    auto mine = successes.find(employee);
    if (mine != successes.end() && mine->second < oldest) {
      oldest = mine->second;
      oldestPeer = &peer;
    }
  }
  if (oldestPeer == nullptr) return false;
  // The key is copied first, because forgetSuccess may erase the map entry that oldestPeer points
  // into.
  forgetSuccess(std::string(*oldestPeer), employee);
  return true;
}

void LoginBudget::forgetExpired(Clock::time_point at) {
  // Pairs are collected before any erase, so that the iteration over `known` is not invalidated.
  std::vector<std::pair<std::string, int32_t>> old;
  for (const auto& [peer, successes] : known) {
    for (const auto& [employee, success] : successes) {
      if (expired(success, at)) old.emplace_back(peer, employee);
    }
  }
  for (const auto& [peer, employee] : old) forgetSuccess(peer, employee);
}

void LoginBudget::trimKnown(Clock::time_point at) {
  if (rules_.maxKnownAddresses == 0 || rules_.knownPerEmployee == 0) {
    known.clear();
    knownOf.clear();
    knownSuccesses = 0;
    return;
  }
  forgetExpired(at);
  std::vector<int32_t> over;
  for (const auto& [employee, count] : knownOf) {
    if (count > rules_.knownPerEmployee) over.push_back(employee);
  }
  for (int32_t employee : over) {
    while (knownOf[employee] > rules_.knownPerEmployee) forgetOldestOf(employee);
  }
  // While the total is still over the bound, whoever has the most entries loses its oldest; each
  // pass removes exactly one success.
  while (knownSuccesses > rules_.maxKnownAddresses) {
    auto most = std::max_element(knownOf.begin(), knownOf.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    forgetOldestOf(most->first);
  }
}

bool LoginBudget::forgettable(const Address& a, Clock::time_point at) const {
  return at >= a.refusedUntil && at - a.lastAttempt >= std::chrono::seconds(rules_.windowSeconds);
}

void LoginBudget::makeRoom(Clock::time_point at) {
  // Entries with nothing left to remember go first; if that makes room, nothing else goes.
  std::erase_if(addresses, [&](const auto& entry) { return forgettable(entry.second, at); });
  if (addresses.size() < rules_.maxAddresses) return;
  // Many addresses, all active: those idle longest go, a quarter at once, so
  // that the scan is rare.
  std::vector<std::pair<Clock::time_point, const std::string*>> byAge;
  byAge.reserve(addresses.size());
  for (const auto& [peer, a] : addresses) byAge.emplace_back(a.lastAttempt, &peer);
  // Keeps about three quarters of maxAddresses - 1. Example: with maxAddresses 4096, keep = 4095 -
  // 1023 = 3072, so of 4096 active addresses the 1024 idle longest are dropped.
  size_t keep = rules_.maxAddresses - 1 - (rules_.maxAddresses - 1) / 4;
  size_t drop = byAge.size() - std::min(keep, byAge.size());
  // nth_element places the `drop` earliest lastAttempt times first, without a full sort.
  std::nth_element(byAge.begin(), byAge.begin() + ptrdiff_t(drop), byAge.end());
  std::vector<std::string> oldest;
  oldest.reserve(drop);
  // The names are copied before erasing, since byAge points at keys inside `addresses`.
  for (size_t i = 0; i < drop; i++) oldest.push_back(*byAge[i].second);
  for (const std::string& peer : oldest) addresses.erase(peer);
}

// Clears whatever the reply held, then writes the refusal status and the busy text passed through
// big5().
void writeServerBusyRefusal(PayloadWriter& out) {
  out.clear();
  out.putInt(protocol::kRefused);
  out.putText(big5(kServerBusyText).c_str());
}

}  // namespace varnel
