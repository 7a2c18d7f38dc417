/*
 * Wraps poll around an eventfd so one thread can wait on many sockets and be woken by another.
 * Each wait() builds a fresh poll list with the wake handle first; wake() adds to the eventfd
 * counter, which stays readable until wait() drains it.
 */
#include "channel/readiness.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "engine286/exception.h"

ReadinessWaiter::ReadinessWaiter() : wakeHandle(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) { dbCheck(wakeHandle >= 0); }

ReadinessWaiter::~ReadinessWaiter() { close(wakeHandle); }

void ReadinessWaiter::wake() {
  uint64_t one = 1;
  // Fails only when the counter is full, and then a wake is pending anyway.
  ssize_t written = write(wakeHandle, &one, sizeof one);
  (void)written;
}

std::vector<int> ReadinessWaiter::wait(const std::vector<int>& toRead, const std::vector<int>& toWrite,
                                       int64_t timeoutMs) {
  std::vector<pollfd> fds;
  fds.reserve(toRead.size() + toWrite.size() + 1);
  fds.push_back(pollfd{wakeHandle, POLLIN, 0});
  for (int h : toRead) fds.push_back(pollfd{h, POLLIN, 0});
  for (int h : toWrite) fds.push_back(pollfd{h, POLLOUT, 0});
  // Negative means no limit; beyond poll's int range the limit is cut, so 3,000,000,000 ms waits
  // INT_MAX ms.
  int timeout = timeoutMs < 0 ? -1 : timeoutMs > INT_MAX ? INT_MAX : int(timeoutMs);
  int n = poll(fds.data(), fds.size(), timeout);
  std::vector<int> ready;
  if (n <= 0) return ready;  // time-out, or a signal: the caller looks again
  // The read resets the counter to zero, so several wakes end only this one wait.
  if (fds[0].revents != 0) {
    uint64_t count;
    ssize_t taken = read(wakeHandle, &count, sizeof count);
    (void)taken;
  }
  // Index 0 is the wake handle and is never reported.
  for (size_t i = 1; i < fds.size(); i++) {
    if (fds[i].revents != 0) ready.push_back(fds[i].fd);
  }
  return ready;
}
