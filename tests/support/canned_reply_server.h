#pragma once
// A server on a free 127.0.0.1 port that answers every request of its one
// client with the same canned reply payload, framed as a real server frames it
// (pieces of 64 KB with their acknowledgements): for client code that must
// meet a reply no real server sends (a broken one), or a recorded reply
// without the database behind it (benchmarks).

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "channel/connection.h"
#include "channel/socket.h"

namespace varnel::test {

class CannedReplyServer {
 public:
  explicit CannedReplyServer(std::string payload) : payload_(std::move(payload)) {
    listener_ = std::make_unique<win_socket>("127.0.0.1:0");
    listener_->open(1);
    port_ = listener_->get_local_port();
    thread_ = std::thread([this] { serve(); });
  }
  // Ends the session even while its client is still connected.
  ~CannedReplyServer() {
    listener_->cancel_accept();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      if (peer_) peer_->shutdown();
    }
    thread_.join();
  }
  CannedReplyServer(const CannedReplyServer&) = delete;
  CannedReplyServer& operator=(const CannedReplyServer&) = delete;

  // "127.0.0.1:port"
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  void serve() {
    std::unique_ptr<socket_t> peer = listener_->accept();
    if (!peer) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      peer_ = peer.get();
    }
    WWWconnection c(WWWconnection::kMaxRequestLength);
    c.sock = peer.get();
    c.readLimitSeconds = 10;
    // Each request: its code, then [length][payload]; the reply is the canned one.
    char code[4];
    while (peer->read_exact(code, sizeof code, 10) && c.receive()) {
      c.reset();
      c.append(payload_.data(), payload_.size());
      if (!c.flush()) break;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    peer_ = nullptr;
  }

  std::string payload_;
  std::mutex mutex_;
  socket_t* peer_ = nullptr;  // the accepted client while it is served; guarded by mutex_
  bool stopping_ = false;     // guarded by mutex_
  std::unique_ptr<win_socket> listener_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace varnel::test
