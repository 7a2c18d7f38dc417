#include "loopback.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace varnel::test {

std::string loopbackAddress(int port) { return "127.0.0.1:" + std::to_string(port); }

std::unique_ptr<win_socket> listenOnLoopback() {
  // Port 0 lets the kernel choose a free port, which get_local_port then reports.
  auto listener = std::make_unique<win_socket>("127.0.0.1:0");
  EXPECT_TRUE(listener->open(5)) << listener->get_error_text();
  EXPECT_NE(listener->get_local_port(), 0);
  return listener;
}

LoopbackPair makeLoopbackPair() {
  LoopbackPair pair;
  pair.listener = listenOnLoopback();
  pair.client = std::make_unique<win_socket>(loopbackAddress(pair.listener->get_local_port()).c_str());
  // One attempt with no pause, since the listener is already listening.
  EXPECT_TRUE(pair.client->connect(1, 0)) << pair.client->get_error_text();
  std::unique_ptr<socket_t> accepted = pair.listener->accept();
  EXPECT_NE(accepted, nullptr) << pair.listener->get_error_text();
  // Every accepted socket is a win_socket; tests want its error code and clock.
  pair.server.reset(static_cast<win_socket*>(accepted.release()));
  return pair;
}

LoopbackPair makeLoopbackPairFrom(const char* clientAddress) {
  LoopbackPair pair;
  pair.listener = listenOnLoopback();
  // A raw descriptor is used so that bind to the source address can happen before connect; the
  // port stays 0, so the kernel picks one.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_GE(fd, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, clientAddress, &local.sin_addr);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0) << clientAddress;
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(uint16_t(pair.listener->get_local_port()));
  inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
  pair.client = std::make_unique<win_socket>(fd);
  std::unique_ptr<socket_t> accepted = pair.listener->accept();
  EXPECT_NE(accepted, nullptr) << pair.listener->get_error_text();
  pair.server.reset(static_cast<win_socket*>(accepted.release()));
  return pair;
}

int64_t ScriptedClock::operator()() {
  // With steps {0, 100}, calls 0, 1 and 2 use indexes 0, 1 and 1. A step's action runs only the
  // first time its index is reached, so the repeated last step never runs it again.
  size_t i = std::min(calls_, steps_.size() - 1);
  ++calls_;
  if (i + 1 == calls_ && steps_[i].action) steps_[i].action();
  return steps_[i].ms;
}

std::string readUntilClosed(socket_t& s) {
  std::string out;
  char buf[65536];
  for (;;) {
    // Minimum 1 and a 10-second limit: a time-out returns 0 and a closed peer returns -1, and
    // either ends the loop.
    int n = s.read(buf, 1, sizeof buf, 10);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace varnel::test
