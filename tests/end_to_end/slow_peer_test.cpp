// Peers that try to hold a worker: one that trickles its first request before
// any login, one that trickles a request after it, one that never reads a
// download, and one that reads it a few bytes now and then. The server runs
// one worker, so a bystander's login is answered only once the worker is free
// again; it must be, within seconds.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "running_server.h"
#include "server/operations/password_hash.h"

namespace varnel::test {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string incompressibleBytes(size_t n) {
  std::mt19937 random(7);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

// A connection whose receive buffer is made small before it connects, so a
// download cannot vanish into the kernel's buffers. Returns the handle.
int connectWithSmallBuffer(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// The server has dropped the connection (reset it, as it does a peer that
// does not keep the pace), seen within `within` without reading from it.
bool droppedWithin(int fd, std::chrono::seconds within) {
  Clock::time_point until = Clock::now() + within;
  while (Clock::now() < until) {
    pollfd p{fd, 0, 0};  // only the errors and the hang-up, which poll always reports
    if (poll(&p, 1, 50) > 0 && (p.revents & (POLLERR | POLLHUP)) != 0) return true;
  }
  return false;
}

class SlowPeer : public RunningServer {
 protected:
  SlowPeer() {
    maxClient = 1;
    adjustOptions = [](ServerStartOptions& o) {
      o.firstRequestSeconds = 1;
      o.stallSeconds = 1;
      o.graceSeconds = 1;
    };
  }

  // A colleague logs in while the slow peer is being served: the one worker
  // must come free for it within seconds (its own read limit is 20; without
  // the pace the slow peer would hold the worker far longer).
  void expectBystanderServed() {
    Clock::time_point start = Clock::now();
    auto bystander = connect();
    EXPECT_GT(bystander->login("B", "pw"), 0);
    EXPECT_LT(secondsSince(start), 10.0);
  }

  // Writes bytes one at a time, a pause apart, until the server drops the
  // connection or the time runs out; returns the seconds it kept going.
  static double trickle(socket_t& s, size_t count, int pauseMs) {
    Clock::time_point start = Clock::now();
    for (size_t i = 0; i < count && secondsSince(start) < 30; ++i) {
      char byte = 'x';
      if (!s.write(&byte, 1)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    return secondsSince(start);
  }

  void SetUp() override {
    RunningServer::SetUp();
    addEmployee("B", hashPassword("pw"));
  }

  // A program file too big for the socket buffers, downloaded once whole so
  // that the server has it compressed already when the slow peer asks.
  void writeProgramAndWarmTheCache() {
    std::ofstream("VarnelClient", std::ios::binary) << incompressibleBytes(10 << 20);
    auto reader = connect();
    ASSERT_TRUE(reader->c.sendRequest(0));
    unsigned char field[4];
    ASSERT_TRUE(reader->socket().read_exact(field, 4, 20));

    size_t left = field[0] | field[1] << 8 | field[2] << 16 | size_t(field[3]) << 24;
    char name[64];
    ASSERT_TRUE(reader->socket().read_string(name, sizeof name, 20));
    std::vector<char> buf(1 << 16);
    while (left > 0) {
      int got = reader->socket().read(buf.data(), 1, std::min(left, buf.size()), 20);
      ASSERT_GT(got, 0);
      left -= static_cast<size_t>(got);
    }

  }
};

TEST_F(SlowPeer, AnAnonymousTrickleBeforeAnyLoginIsDropped) {
  auto peer = connect();
  unsigned char head[8] = {1, 0, 0, 0, 0xE8, 0x03, 0, 0};  // login, 1,000 bytes announced
  ASSERT_TRUE(peer->socket().write(head, sizeof head));
  std::atomic<double> kept{0};
  std::thread slow([&] { kept = trickle(peer->socket(), 1000, 50); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  expectBystanderServed();
  slow.join();
  EXPECT_LT(kept.load(), 25.0);  // the server closed the connection
}

TEST_F(SlowPeer, ATrickledRequestAfterLoginIsDropped) {
  auto peer = connect();
  ASSERT_GT(peer->login("B", "pw"), 0);
  unsigned char head[8] = {9, 0, 0, 0, 0x40, 0x0D, 0x03, 0};  // a list, 200,000 bytes announced
  ASSERT_TRUE(peer->socket().write(head, sizeof head));
  std::atomic<double> kept{0};
  std::thread slow([&] { kept = trickle(peer->socket(), 200000, 20); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  expectBystanderServed();
  slow.join();
  EXPECT_LT(kept.load(), 25.0);
}

TEST_F(SlowPeer, APeerThatNeverReadsADownloadIsDropped) {
  writeProgramAndWarmTheCache();
  int peer = connectWithSmallBuffer(port);
  const char download[4] = {0, 0, 0, 0};
  ASSERT_EQ(send(peer, download, 4, MSG_NOSIGNAL), 4);  // and never reads
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  expectBystanderServed();
  EXPECT_TRUE(droppedWithin(peer, std::chrono::seconds(20))) << "the download is not kept going for it";
  close(peer);
}

class SlowReader : public SlowPeer {
 protected:
  SlowReader() {
    adjustOptions = [](ServerStartOptions& o) {
      o.stallSeconds = 5;  // each wait is short enough; the average is not
      o.graceSeconds = 1;
      o.minimumBytesPerSecond = 4 << 20;
    };
  }
};

TEST_F(SlowReader, APeerThatTakesAFewBytesNowAndThenIsDroppedAtTheRate) {
  writeProgramAndWarmTheCache();
  int peer = connectWithSmallBuffer(port);
  const char download[4] = {0, 0, 0, 0};
  ASSERT_EQ(send(peer, download, 4, MSG_NOSIGNAL), 4);
  std::atomic<bool> done{false};
  std::atomic<bool> ended{false};
  std::thread slow([&] {
    char buf[2048];
    while (!done && recv(peer, buf, sizeof buf, 0) > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ended = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  expectBystanderServed();
  // Its download ends long before the 10 MiB could come at its pace.
  for (Clock::time_point until = Clock::now() + std::chrono::seconds(20); !ended && Clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(ended) << "the server dropped the slow reader";
  done = true;
  shutdown(peer, SHUT_RDWR);
  slow.join();
  close(peer);
}

}  // namespace
}  // namespace varnel::test
