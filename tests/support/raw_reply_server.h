#pragma once
// A server on a free 127.0.0.1 port that answers every request of its one
// client with raw wire bytes the test gives, as a hostile or broken server
// would: a length announcing more than a reply may hold (with nothing, or
// only some of it, behind it), or a reply trickled a few bytes at a time. It
// tells whether the client dropped the connection.

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "channel/connection.h"
#include "channel/socket.h"

namespace varnel::test {

class RawReplyServer {
 public:
  struct Answer {
    std::string wire;                       // the bytes sent for each request
    size_t chunk = 0;                       // 0: all at once; else so many at a time,
    std::chrono::milliseconds pause{0};     // with this pause after each
  };

  explicit RawReplyServer(Answer answer) : answer_(std::move(answer)) {
    listener_ = std::make_unique<win_socket>("127.0.0.1:0");
    listener_->open(1);
    port_ = listener_->get_local_port();
    thread_ = std::thread([this] { serve(); });
  }
  // Ends the session even while its client is still connected.
  ~RawReplyServer() {
    listener_->cancel_accept();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      if (peer_) peer_->shutdown();
    }
    changed_.notify_all();
    thread_.join();
  }
  RawReplyServer(const RawReplyServer&) = delete;
  RawReplyServer& operator=(const RawReplyServer&) = delete;

  // "127.0.0.1:port"
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // True once the client has closed its end (waits for it, within a bound
  // that only a hang reaches).
  bool clientClosed() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [this] { return done_; });
    return closed_;
  }

 private:
  void serve() {
    std::unique_ptr<socket_t> peer = listener_->accept();
    if (!peer) return finish(false);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return finish(false);
      peer_ = peer.get();
    }
    WWWconnection c(WWWconnection::kMaxRequestLength);
    c.sock = peer.get();
    c.readLimitSeconds = 20;
    bool closed = false;
    for (;;) {
      // Each request: its code, then [length][payload] (a logout has none).
      int32_t code = 0;
      if (!c.readRequestCode(code, 20)) {
        auto* tcp = dynamic_cast<win_socket*>(peer.get());
        closed = tcp != nullptr && tcp->get_error_code() != ETIMEDOUT;
        break;
      }
      if (code == 11) continue;
      if (!c.receive()) {
        closed = true;
        break;
      }
      if (!answer()) {
        closed = true;
        break;
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      peer_ = nullptr;
      closed = closed && !stopping_;
    }
    finish(closed);
  }

  // Sends the answer; false when the client has gone (or the server stops).
  bool answer() {
    const std::string& wire = answer_.wire;
    const size_t step = answer_.chunk == 0 ? wire.size() : answer_.chunk;
    for (size_t at = 0; at < wire.size(); at += step) {
      socket_t* peer;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || peer_ == nullptr) return false;
        peer = peer_;
      }
      if (!peer->write(wire.data() + at, std::min(step, wire.size() - at))) return false;
      if (answer_.pause.count() > 0) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (changed_.wait_for(lock, answer_.pause, [this] { return stopping_; })) return false;
      }
    }
    return true;
  }

  void finish(bool closed) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = closed;
      done_ = true;
    }
    changed_.notify_all();
  }

  const Answer answer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  socket_t* peer_ = nullptr;  // the accepted client while it is served; guarded by mutex_
  bool stopping_ = false;     // guarded by mutex_
  bool done_ = false;         // the session is over; guarded by mutex_
  bool closed_ = false;       // it ended by the client's close; guarded by mutex_
  std::unique_ptr<win_socket> listener_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace varnel::test
