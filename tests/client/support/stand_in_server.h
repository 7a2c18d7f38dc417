#pragma once
// A stand-in for the server on a free 127.0.0.1 port: it accepts connections,
// records every request it receives and answers them with scripted replies in
// order (a logout gets none), or not at all once the script is used up. For
// the replies a real server never gives, and for checking that nothing was
// sent.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "channel/socket.h"

namespace varnel::test {

class StandInServer {
 public:
  // loginReply: the int32 every login gets; none: no request gets a reply.
  explicit StandInServer(std::optional<int32_t> loginReply);
  // Each request but a logout gets the next payload; none: no reply to it.
  explicit StandInServer(std::deque<std::optional<std::string>> replies);
  ~StandInServer();
  StandInServer(const StandInServer&) = delete;
  StandInServer& operator=(const StandInServer&) = delete;

  int port() const { return port_; }
  int connectionsAccepted() const { return accepted_.load(); }
  // The request codes received, in order.
  std::vector<int32_t> requestCodes() const;

 private:
  StandInServer(std::optional<std::string> loginReply, std::deque<std::optional<std::string>> replies);
  void serve();
  void serveConnection(socket_t& connection);

  const std::optional<std::string> loginReply_;      // every login's reply, when set
  std::deque<std::optional<std::string>> replies_;  // guarded by mutex_
  std::unique_ptr<win_socket> listener_;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<int32_t> codes_;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace varnel::test
