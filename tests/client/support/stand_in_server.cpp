#include "stand_in_server.h"

#include <gtest/gtest.h>

#include <cstring>

namespace varnel::test {
namespace {

// Builds the value from the lowest byte up, so the bytes 01 00 00 00 read as 1.
bool readInt(socket_t& s, int32_t& value) {
  unsigned char bytes[4];
  if (!s.read_exact(bytes, 4, 10)) return false;
  value = int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24);
  return true;
}

bool writeInt(socket_t& s, int32_t value) {
  unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                            static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  return s.write(bytes, 4);
}

// A missing value stays missing, so no reply is sent. A value of 1 becomes the four bytes 01 00 00
// 00.
std::optional<std::string> intPayload(std::optional<int32_t> value) {
  if (!value) return std::nullopt;
  std::string payload(4, '\0');
  for (int i = 0; i < 4; ++i) payload[i] = static_cast<char>(uint32_t(*value) >> (8 * i));
  return payload;
}

}  // namespace

// The reply queue is left empty, so only logins are ever answered.
StandInServer::StandInServer(std::optional<int32_t> loginReply) : StandInServer(intPayload(loginReply), {}) {}

StandInServer::StandInServer(std::deque<std::optional<std::string>> replies)
    : StandInServer(std::nullopt, std::move(replies)) {}

StandInServer::StandInServer(std::optional<std::string> loginReply, std::deque<std::optional<std::string>> replies)
    : loginReply_(std::move(loginReply)), replies_(std::move(replies)) {
  // Port 0 lets the system pick a free port, and get_local_port reads which one it picked.
  listener_ = std::make_unique<win_socket>("127.0.0.1:0");
  EXPECT_TRUE(listener_->open(5)) << listener_->get_error_text();
  port_ = listener_->get_local_port();
  thread_ = std::thread([this] { serve(); });
}

StandInServer::~StandInServer() {
  // Setting the flag before cancelling the accept stops serve from looping again. The join still
  // waits for any connection being served to close.
  stopping_ = true;
  listener_->cancel_accept();
  thread_.join();
}

std::vector<int32_t> StandInServer::requestCodes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return codes_;
}

void StandInServer::serve() {
  while (!stopping_) {
    // Connections are served one at a time, so a second client is not read until the first one
    // closes.
    std::unique_ptr<socket_t> connection = listener_->accept();
    if (!connection) return;
    ++accepted_;
    serveConnection(*connection);
  }
}

void StandInServer::serveConnection(socket_t& connection) {
  for (;;) {
    int32_t code = 0;
    if (!readInt(connection, code)) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      codes_.push_back(code);
    }
    if (code == 11) return;  // logout: no payload, no reply
    int32_t length = 0;
    // A negative length, or one over 1 MiB, ends the connection without reading the payload.
    if (!readInt(connection, length) || length < 0 || length > (1 << 20)) return;
    std::vector<char> payload(static_cast<size_t>(length));
    if (length > 0 && !connection.read_exact(payload.data(), payload.size(), 10)) return;
    std::optional<std::string> reply;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A login takes the fixed reply without using up a queued one.
      if (code == 1 && loginReply_) {
        reply = loginReply_;
      } else if (!replies_.empty()) {
        reply = replies_.front();
        replies_.pop_front();
      }
    }
    // An empty or missing reply writes nothing, and the loop goes on to read the next request.
    if (reply && !reply->empty()) {
      if (!writeInt(connection, static_cast<int32_t>(reply->size())) || !connection.write(reply->data(), reply->size())) return;
    }
  }
}

}  // namespace varnel::test
