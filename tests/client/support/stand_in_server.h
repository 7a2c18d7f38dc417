#pragma once
// A stand-in for the server on a free 127.0.0.1 port: it accepts connections,
// records every request it receives and answers a login with a fixed first
// int32 (-3 for an outdated client, -2 for a refusal), or not at all. For the
// replies a real server never gives, and for checking that nothing was sent.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "channel/socket.h"

namespace varnel::test {

class StandInServer {
 public:
  // loginReply: the int32 a login gets; none: the login gets no reply.
  explicit StandInServer(std::optional<int32_t> loginReply);
  ~StandInServer();
  StandInServer(const StandInServer&) = delete;
  StandInServer& operator=(const StandInServer&) = delete;

  int port() const { return port_; }
  int connectionsAccepted() const { return accepted_.load(); }
  // The request codes received, in order.
  std::vector<int32_t> requestCodes() const;

 private:
  void serve();
  void serveConnection(socket_t& connection);

  std::optional<int32_t> loginReply_;
  std::unique_ptr<win_socket> listener_;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<int32_t> codes_;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace varnel::test
