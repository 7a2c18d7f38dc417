#pragma once
// A colleague who sends one request over and over on a connection of its
// own, logged in as the administrator, while a benchmark measures something
// else: how long the colleague's longest answer took since restart().

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>

#include "bench/admin_client.h"
#include "bench/bench_failure.h"
#include "protocol/payload_writer.h"

namespace bench {

class Colleague {
 public:
  using Clock = std::chrono::steady_clock;

  Colleague(int port, int32_t code, varnel::PayloadWriter request)
      : client(port), thread([this, code, request = std::move(request)] {
          while (!stop) {
            Clock::time_point t0 = Clock::now();
            if (!client.call(code, request)) die("colleague", "no reply");
            Clock::duration took = Clock::now() - t0;
            longest = std::max(longest.load(), took);
            lastAnsweredStart = t0;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}
  ~Colleague() {
    stop = true;
    thread.join();
  }
  // The longest wait, once a request asked after `moment` has been answered
  // (the one that waited longest may still be waiting when a report is).
  Clock::duration longestUpTo(Clock::time_point moment) const {
    while (lastAnsweredStart.load() < moment) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return longest;
  }
  void restart() { longest = Clock::duration::zero(); }

 private:
  AdminClient client;
  std::atomic<bool> stop{false};
  std::atomic<Clock::duration> longest{Clock::duration::zero()};
  std::atomic<Clock::time_point> lastAnsweredStart{Clock::time_point()};
  std::thread thread;
};

}  // namespace bench
