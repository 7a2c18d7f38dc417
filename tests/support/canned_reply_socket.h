#pragma once
// A socket that takes whatever a client sends and answers with one canned
// reply payload, framed as a server frames it: for client code that must meet
// a reply no real server sends (a broken one), or a recorded reply without a
// server (benchmarks). Payloads over 64 KB arrive in pieces as usual; the
// client's acknowledgements are taken and dropped.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "channel/socket.h"

namespace varnel::test {

class CannedReplySocket : public socket_t {
 public:
  explicit CannedReplySocket(const std::string& payload) {
    uint32_t n = uint32_t(payload.size());
    for (int k = 0; k < 4; k++) bytes_.push_back(char((n >> (8 * k)) & 0xFF));
    bytes_ += payload;
    state = ss_open;
  }

  // After the reply the peer has closed.
  int read(void* buf, size_t min_size, size_t max_size, int) override {
    size_t n = std::min(max_size, bytes_.size() - pos_);
    if (n < min_size) return -1;
    std::memcpy(buf, bytes_.data() + pos_, n);
    pos_ += n;
    return int(n);
  }
  bool write(const void*, size_t) override { return true; }
  bool read_string(char*, size_t, int) override { return false; }
  bool write_string(const char*) override { return true; }
  bool is_ok() override { return true; }
  void get_error_text(char* buf, size_t size) override {
    if (size) buf[0] = 0;
  }
  std::unique_ptr<socket_t> accept() override { return nullptr; }
  bool cancel_accept() override { return false; }
  bool shutdown() override { return true; }
  bool close() override { return true; }
  std::unique_ptr<char[]> get_peer_name() override { return nullptr; }
  int get_handle() override { return -1; }

 private:
  std::string bytes_;  // the length field, then the payload
  size_t pos_ = 0;     // bytes handed out so far
};

}  // namespace varnel::test
