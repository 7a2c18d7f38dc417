#pragma once
// Failed logins budgeted per peer address. Every login checked costs a
// password hash on a worker, so a peer that loops wrong logins, from however
// many addresses, must not buy an unbounded share of the workers: an address
// that has failed `failures` times within the last `windowSeconds` has its
// further logins refused unchecked (no hash, no lock) for `delaySeconds`.
// Then it may try again, so an employee who mistyped a few times gets in
// after a short wait. The window slides: the failures counted are always
// those of the last windowSeconds, so failures spread across the end of any
// fixed window still add up.
//
// A refusal unchecked does not lengthen the wait, and a success does not end
// it early: a peer must not reset its budget with a login of its own. The
// budget is by address, not by employee id, so that nobody can lock a
// colleague's id out from elsewhere. failedLately() tells the listener
// which addresses to serve behind the others.
//
// An episode starts with the first refusal of an address and lasts until it
// has made no attempt for a whole window; admit() says which refusal is the
// first of its episode, so that the log names it once, not once per attempt.
//
// Logins of one address checked at the same time on several workers are
// each admitted, so an address may exceed its budget by fewer checks than
// there are workers, once per round.
//
// Memory is bounded: at most maxAddresses addresses are tracked, each with
// the times of at most `failures` failures. Past that, addresses with
// nothing to remember go first, then those idle longest.
//
// Addresses from which an employee logged in are remembered apart, for
// knownSeconds after that employee's last success there: the listener serves
// them before every other address (succeededLately()). A failure never makes
// an address known, so no peer without a password can be one. Each employee
// has at most knownPerEmployee addresses remembered; past that, its own
// oldest success is forgotten. So one employee's successes, from however
// many addresses, never take the place of another employee's. At most
// maxKnownAddresses successes (an address once per employee who logged in
// from it) are remembered in all; once that many are, those older than
// knownSeconds make room, and failing that a new success replaces the same
// employee's oldest or is not remembered: never a colleague's. The bound of
// all is far above what the staff of a small chain need, each within their
// own bound, so in practice only an address nobody logged in from lately
// goes unremembered.
//
// Thread-safe.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "protocol/payload_writer.h"

namespace varnel {

class LoginBudget {
 public:
  using Clock = std::chrono::steady_clock;

  struct Rules {
    int failures = 10;       // failed logins an address may make within the last window (0: no budget)...
    int windowSeconds = 60;
    int delaySeconds = 30;   // ...before its logins are refused unchecked for this long
    size_t maxAddresses = 4096;
    int knownSeconds = 30 * 24 * 60 * 60;  // a success keeps its address known this long
    size_t maxKnownAddresses = 1024;  // remembered successes in all
    size_t knownPerEmployee = 8;      // remembered addresses of one employee
  };

  enum class Admission {
    check,         // the login may be checked
    refused,       // refused unchecked
    refusedFirst,  // refused unchecked, the first refusal of its episode
  };

  LoginBudget();
  // clock: where the time is read (null: the steady clock); tests move one.
  explicit LoginBudget(Rules rules, std::function<Clock::time_point()> clock = nullptr);
  LoginBudget(const LoginBudget&) = delete;
  LoginBudget& operator=(const LoginBudget&) = delete;

  void setRules(Rules rules);
  Rules rules() const;

  // Whether a login from the address may be checked now.
  Admission admit(const std::string& peer);
  // A login from the address was checked and failed.
  void failed(const std::string& peer);
  // The address has failed or been refused within the window, or is
  // refused now.
  bool failedLately(const std::string& peer) const;
  // Addresses tracked now (never above maxAddresses).
  size_t trackedAddresses() const;

  // The employee (its object id) logged in from the address.
  void succeeded(const std::string& peer, int32_t employee);
  // An employee logged in from the address within knownSeconds.
  bool succeededLately(const std::string& peer) const;
  // Addresses remembered for a success (never above maxKnownAddresses).
  size_t knownAddresses() const;

 private:
  struct Address {
    // Its failures within the last window, oldest first; at most
    // rules_.failures of them.
    std::vector<Clock::time_point> failedAt;
    Clock::time_point refusedUntil;     // logins refused unchecked before this
    Clock::time_point lastAttempt;      // its last failure or refusal
    bool episodeTold = false;           // admit() has reported this episode's first refusal
  };
  using Addresses = std::unordered_map<std::string, Address>;
  // The employees who logged in from an address, each with its last
  // success there.
  using Successes = std::unordered_map<int32_t, Clock::time_point>;

  Clock::time_point now() const;
  // Whether the address's state has nothing left to say at `at`.
  bool forgettable(const Address& a, Clock::time_point at) const;
  // Makes room for one more address. REQUIRES: guard held.
  void makeRoom(Clock::time_point at);

  bool expired(Clock::time_point success, Clock::time_point at) const;
  // Forgets the employee's success from the address. REQUIRES: guard held.
  void forgetSuccess(const std::string& peer, int32_t employee);
  // Forgets the employee's oldest remembered success; false when it has
  // none. REQUIRES: guard held.
  bool forgetOldestOf(int32_t employee);
  // Forgets every success older than knownSeconds. REQUIRES: guard held.
  void forgetExpired(Clock::time_point at);
  // Keeps the remembered successes within the rules after they changed: the
  // oldest of whoever has the most go first. REQUIRES: guard held.
  void trimKnown(Clock::time_point at);

  mutable std::mutex guard;  // guards everything below
  Rules rules_;
  std::function<Clock::time_point()> clock_;  // null: the steady clock
  Addresses addresses;                       // size() <= rules_.maxAddresses
  std::unordered_map<std::string, Successes> known;  // by address
  std::unordered_map<int32_t, size_t> knownOf;        // by employee: its addresses in `known`
  size_t knownSuccesses = 0;                          // in `known`; <= rules_.maxKnownAddresses
};

// The answer to a login from an address without a recent success that the
// listener turns away unchecked, for want of room: -2 and kServerBusyText.
inline constexpr const char* kServerBusyText = "伺服器忙碌中, 請稍後再試.";
void writeServerBusyRefusal(PayloadWriter& out);

}  // namespace varnel
