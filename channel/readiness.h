#pragma once
// Waits on one thread until any of several sockets has something to read (or
// room to send), or has closed or failed, or until another thread wakes it:
// the server's listener uses it to watch its listening socket and the
// connections it holds in one wait.
//
// One thread waits; any thread may wake. A wake that comes while nobody
// waits ends the next wait at once.

#include <cstdint>
#include <vector>

class ReadinessWaiter {
 public:
  ReadinessWaiter();  // throws dbException when no waking handle can be made
  ~ReadinessWaiter();
  ReadinessWaiter(const ReadinessWaiter&) = delete;
  ReadinessWaiter& operator=(const ReadinessWaiter&) = delete;

  // Ends the current (or next) wait. Safe from any thread.
  void wake();
  // Waits at most timeoutMs (-1: no limit) for one of the handles to be
  // readable, closed or failed, or for a wake. Returns the handles that are,
  // in the order given (none after a wake or the time-out).
  std::vector<int> wait(const std::vector<int>& handles, int64_t timeoutMs) { return wait(handles, {}, timeoutMs); }
  // The same, with handles watched for room to send as well (after the
  // readable ones, in the result too).
  std::vector<int> wait(const std::vector<int>& toRead, const std::vector<int>& toWrite, int64_t timeoutMs);

 private:
  int wakeHandle = -1;  // an eventfd: readable while a wake is pending
};
