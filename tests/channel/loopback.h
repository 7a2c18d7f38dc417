#pragma once
// A real TCP connection over 127.0.0.1 for the channel's tests: a listener on a
// free port, a client connected to it, and the accepted server end.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channel/socket.h"

namespace varnel::test {

struct LoopbackPair {
  std::unique_ptr<win_socket> listener;
  std::unique_ptr<win_socket> client;
  std::unique_ptr<win_socket> server;  // the accepted end
};

// A listener on 127.0.0.1 and a free port (asserts on failure).
std::unique_ptr<win_socket> listenOnLoopback();
LoopbackPair makeLoopbackPair();
// The same with the client bound to another loopback address first (Linux
// routes all of 127.0.0.0/8 to the loopback), so that the server sees a peer
// of that address.
LoopbackPair makeLoopbackPairFrom(const char* clientAddress);
std::string loopbackAddress(int port);

// A clock for win_socket::set_clock that returns the scripted times in turn
// (the last one forever) and runs the action of a step, if any, before it
// returns that step's time. Lets a test play out long limits in no time.
class ScriptedClock {
 public:
  struct Step {
    int64_t ms;
    std::function<void()> action;
  };
  explicit ScriptedClock(std::vector<Step> steps) : steps_(std::move(steps)) {}
  int64_t operator()();
  size_t calls() const { return calls_; }

 private:
  std::vector<Step> steps_;
  size_t calls_ = 0;
};

// Reads whatever arrives until the peer closes (or 10 seconds pass).
std::string readUntilClosed(socket_t& s);

}  // namespace varnel::test
