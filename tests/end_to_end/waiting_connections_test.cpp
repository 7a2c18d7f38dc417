// Connections that have not logged in wait in the listener, not in a worker:
// a worker serves a connection only once a whole request of its has arrived,
// and a connection still not logged in after a request goes back to wait. So
// peers that connect and say nothing, or send a wrong login and then nothing,
// never keep a colleague from logging in. The listener keeps a few such
// connections per address and a few hundred in all, closing the oldest of an
// address that has too many, and closes each at the first-request limit.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "channel/little_endian.h"
#include "protocol/payload_writer.h"
#include "protocol/request_codes.h"
#include "running_server.h"
#include "server/operations/password_hash.h"

namespace varnel::test {
namespace {

using namespace std::chrono_literals;

// A raw TCP connection to the server from a chosen loopback address.
class RawPeer {
 public:
  RawPeer(const char* from, int port) : fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    connected = connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
  }
  ~RawPeer() { close(fd); }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  bool send(const std::string& bytes) const {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
  }
  // The server closed the connection, as seen within `within`.
  bool closedWithin(std::chrono::milliseconds within) const {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, int(within.count())) <= 0) return false;
    char byte;
    return recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
  }

  int fd;
  bool connected = false;
};

std::string int32(int32_t v) {
  char b[4];
  storeInt32LE(b, v);
  return std::string(b, 4);
}

// A whole login request as a client sends it: [1][length][payload].
std::string loginRequest(const std::string& id, const std::string& password) {
  PayloadWriter w;
  w.putInt(protocol::kProtocolVersion);
  w.putInt(0);
  w.putText(id);
  w.putText(password);
  return int32(protocol::kLogin) + int32(int32_t(w.size())) + w.bytes();
}

class WaitingConnections : public RunningServer {
 protected:
  WaitingConnections() { maxClient = 2; }

  void SetUp() override {
    RunningServer::SetUp();
    addEmployee("B", hashPassword("pw"));
  }

  // A colleague from 127.0.0.1 logs in; true when the login was answered
  // with the employee within the bound (a hang fails, it is not measured).
  bool colleagueLogsIn(std::chrono::seconds bound) {
    auto login = std::async(std::launch::async, [this] {
      auto colleague = connect();
      return colleague->login("B", "pw");
    });
    if (login.wait_for(bound) != std::future_status::ready) return false;
    return login.get() > 0;
  }
};

// The attack: 32 connections from 127.0.0.2 that never send a byte, each
// opened again at once whenever the server closes it.
class IdleCrowd {
 public:
  IdleCrowd(int port, int size)
      : thread([this, port, size] {
          std::vector<std::unique_ptr<RawPeer>> peers;
          for (int i = 0; i < size; i++) peers.push_back(std::make_unique<RawPeer>("127.0.0.2", port));
          in = true;
          while (!stop) {
            for (auto& peer : peers) {
              if (peer->closedWithin(0ms)) {
                peer = std::make_unique<RawPeer>("127.0.0.2", port);
                reopened++;
              }
            }
            std::this_thread::sleep_for(5ms);
          }
        }) {}
  ~IdleCrowd() {
    stop = true;
    thread.join();
  }
  // Waits until every connection of the crowd has been opened once.
  bool isIn(std::chrono::seconds bound) {
    for (auto until = std::chrono::steady_clock::now() + bound; !in;) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
  std::atomic<int> reopened{0};

 private:
  std::atomic<bool> in{false};
  std::atomic<bool> stop{false};
  std::thread thread;
};

TEST_F(WaitingConnections, ThirtyTwoIdleConnectionsFromOneAddressDoNotKeepAColleagueOut) {
  IdleCrowd crowd(port, 32);
  ASSERT_TRUE(crowd.isIn(60s));
  for (int attempt = 0; attempt < 5; attempt++) {
    EXPECT_TRUE(colleagueLogsIn(2s)) << "attempt " << attempt;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_GT(crowd.reopened, 0) << "the server closed connections of the crowd";
}

// A wrong login, then silence: the worker that answered it is free again.
TEST_F(WaitingConnections, AConnectionStillNotLoggedInAfterARequestGoesBackToWait) {
  std::vector<std::unique_ptr<RawPeer>> peers;
  for (int i = 0; i < 4; i++) {
    peers.push_back(std::make_unique<RawPeer>("127.0.0.2", port));
    ASSERT_TRUE(peers.back()->send(loginRequest("B", "wrong")));
  }
  std::this_thread::sleep_for(300ms);  // answered, and silent since
  EXPECT_TRUE(colleagueLogsIn(2s));
  // The connection is still served: a right login on it now succeeds.
  TestClient again(port);
  EXPECT_EQ(again.login("B", "wrong"), -2);
  EXPECT_GT(again.login("B", "pw"), 0);
}

// The bytes read while the connection waited reach the worker intact, a
// request sent in parts and one longer than a piece (acknowledged by the
// worker) alike.
TEST_F(WaitingConnections, ARequestReadWhileWaitingIsServedWhole) {
  RawPeer slow("127.0.0.1", port);
  std::string request = loginRequest("B", "pw");
  ASSERT_TRUE(slow.send(request.substr(0, 3)));
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(slow.send(request.substr(3, 6)));
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(slow.send(request.substr(9)));
  WWWconnection c;  // reads the reply on the raw peer's socket
  win_socket borrowed(dup(slow.fd));
  c.sock = &borrowed;
  c.readLimitSeconds = 20;
  ASSERT_TRUE(c.receive());
  EXPECT_GT(c.getInt(), 0);

  TestClient longId(port);
  EXPECT_EQ(longId.login(std::string(100000, 'X'), "pw"), -2) << "answered: no such employee";
  EXPECT_GT(longId.login("B", "pw"), 0);
}

class WaitingLimits : public WaitingConnections {
 protected:
  WaitingLimits() {
    adjustOptions = [](ServerStartOptions& o) {
      o.waitingPerAddress = 3;
      o.waitingTotal = 5;
    };
  }
};

class ShortFirstRequestLimit : public WaitingConnections {
 protected:
  ShortFirstRequestLimit() {
    adjustOptions = [](ServerStartOptions& o) { o.firstRequestSeconds = 1; };
  }
};

TEST_F(WaitingLimits, OverTheCapsTheOldestOfTheBusiestAddressIsClosed) {
  // Over the cap of one address: its oldest go.
  std::vector<std::unique_ptr<RawPeer>> two;
  for (int i = 0; i < 5; i++) {
    two.push_back(std::make_unique<RawPeer>("127.0.0.2", port));
    std::this_thread::sleep_for(50ms);  // accepted in this order
  }
  EXPECT_TRUE(two[0]->closedWithin(5s));
  EXPECT_TRUE(two[1]->closedWithin(5s));
  // Over the cap of all: the busiest address (127.0.0.2, three waiting)
  // loses its oldest, not the newcomer from another address.
  RawPeer three("127.0.0.3", port);
  std::this_thread::sleep_for(50ms);
  RawPeer fourth("127.0.0.4", port);
  std::this_thread::sleep_for(50ms);
  RawPeer fifth("127.0.0.5", port);
  EXPECT_TRUE(two[2]->closedWithin(5s));
  EXPECT_FALSE(three.closedWithin(0ms));
  EXPECT_FALSE(fourth.closedWithin(0ms));
  EXPECT_FALSE(fifth.closedWithin(0ms));
  EXPECT_FALSE(two[3]->closedWithin(0ms));
  EXPECT_FALSE(two[4]->closedWithin(0ms));
}

TEST_F(ShortFirstRequestLimit, AConnectionWhoseRequestIsNotWholeIsClosedAtTheLimit) {
  RawPeer idle("127.0.0.2", port);
  RawPeer partial("127.0.0.3", port);
  ASSERT_TRUE(partial.send(loginRequest("B", "pw").substr(0, 10)));
  EXPECT_TRUE(idle.closedWithin(10s));
  EXPECT_TRUE(partial.closedWithin(10s));
  EXPECT_TRUE(colleagueLogsIn(10s)) << "the listener goes on";
}

}  // namespace
}  // namespace varnel::test
