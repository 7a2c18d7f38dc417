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
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "channel/little_endian.h"
#include "protocol/login_layout.h"
#include "protocol/payload_writer.h"
#include "protocol/request_codes.h"
#include "running_server.h"
#include "server/operations/password_hash.h"

namespace varnel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string incompressibleBytes(size_t n) {
  std::mt19937 random(7);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

// A raw TCP connection to the server from a chosen loopback address.
class RawPeer {
 public:
  // receiveBuffer: the socket's receive buffer, when given, made small before
  // it connects, so that a reply it does not read cannot vanish into the
  // kernel's buffers.
  RawPeer(const char* from, int port, int receiveBuffer = 0) : fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // A send to a server that does not read gives up, never hangs a crowd.
    timeval sendLimit{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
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

// The first int32 of the reply to a request the raw peer sent; 0 when no
// reply comes.
int32_t firstIntOfReply(const RawPeer& peer) {
  WWWconnection c;  // reads the reply on the raw peer's socket
  win_socket borrowed(dup(peer.fd));
  c.sock = &borrowed;
  c.readLimitSeconds = 20;
  if (!c.receive()) return 0;
  return c.getInt();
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

// Peers that each send an opening (nothing, for an idle crowd) and then
// nothing more, each opened again at once whenever the server closes it.
class Crowd {
 public:
  Crowd(int port, std::vector<std::string> addresses, std::string opening = "")
      : thread([this, port, addresses = std::move(addresses), opening = std::move(opening)] {
          auto open = [&](const std::string& from) {
            auto peer = std::make_unique<RawPeer>(from.c_str(), port);
            peer->send(opening);
            return peer;
          };
          std::vector<std::unique_ptr<RawPeer>> peers;
          for (const std::string& from : addresses) peers.push_back(open(from));
          in = true;
          while (!stop) {
            for (size_t i = 0; i < peers.size(); i++) {
              if (peers[i]->closedWithin(0ms)) {
                peers[i] = open(addresses[i]);
                reopened++;
              }
            }
            std::this_thread::sleep_for(5ms);
          }
        }) {}
  ~Crowd() {
    stop = true;
    thread.join();
  }
  // Waits until every peer of the crowd has been opened once.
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

// n loopback addresses from first (127.a.b.c) on, skipping .0 and .255.
std::vector<std::string> loopbackAddresses(int n, int first) {
  std::vector<std::string> addresses;
  for (int host = first; int(addresses.size()) < n; host++) {
    int low = host % 256;
    if (low == 0 || low == 255) continue;
    addresses.push_back("127.0." + std::to_string(host / 256) + "." + std::to_string(low));
  }
  return addresses;
}

TEST_F(WaitingConnections, ThirtyTwoIdleConnectionsFromOneAddressDoNotKeepAColleagueOut) {
  Crowd crowd(port, std::vector<std::string>(32, "127.0.0.2"));
  ASSERT_TRUE(crowd.isIn(60s));
  for (int attempt = 0; attempt < 5; attempt++) {
    EXPECT_TRUE(colleagueLogsIn(2s)) << "attempt " << attempt;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_GT(crowd.reopened, 0) << "the server closed connections of the crowd";
}

// Logs a colleague in from 127.0.0.1 on a connection of its own, a few times;
// each login must be answered with the employee within the bound, measured
// from the connect to the answer.
void expectLoginsAnsweredWithin(int port, double boundSeconds, int tries) {
  for (int attempt = 0; attempt < tries; attempt++) {
    Clock::time_point start = Clock::now();
    TestClient colleague(port);
    int32_t answer = colleague.login("B", "pw");
    double seconds = secondsSince(start);
    std::printf("login %d answered in %.3f s\n", attempt, seconds);
    EXPECT_GT(answer, 0) << "attempt " << attempt;
    EXPECT_LT(seconds, boundSeconds) << "attempt " << attempt;
    std::this_thread::sleep_for(100ms);
  }
}

// The attack on the first request: from each of 25 addresses a login that
// announces 64 MiB, sends its first piece (64 KiB) and stalls, and from each
// of 300 more an idle connection, every one opened again as soon as the
// server closes it. A colleague's session is open, so one of the two
// workers is free: it must stay free for a login, and the room's total cap
// (256) must close the crowd, never a login that has arrived.
TEST_F(WaitingConnections, StalledFirstPiecesAndAnIdleCrowdKeepNoLoginWaitingASecond) {
  std::unique_ptr<TestClient> session = loggedIn("B");
  std::string firstPiece =
      int32(protocol::kLogin) + int32(64 << 20) + std::string(WWWconnection::kPieceSize, 'x');
  Crowd stalled(port, loopbackAddresses(25, 2), firstPiece);
  Crowd idle(port, loopbackAddresses(300, 257));
  ASSERT_TRUE(stalled.isIn(60s));
  ASSERT_TRUE(idle.isIn(60s));
  expectLoginsAnsweredWithin(port, 1.0, 5);
  EXPECT_GT(stalled.reopened, 0) << "the server closed the stalled logins";
  EXPECT_GT(session->login("B", "pw"), 0) << "the open session is served still";
}

// Peers that ask for the client program and never read it: the listener, not
// a worker, sends it to a connection that has not logged in, so a login waits
// for none of them.
TEST_F(WaitingConnections, DownloadsThatAreNeverReadKeepNoLoginWaitingASecond) {
  std::ofstream("VarnelClient", std::ios::binary) << incompressibleBytes(10 << 20);
  {
    // Compressed once, before the peers ask.
    TestClient reader(port);
    ASSERT_TRUE(reader.c.sendRequest(protocol::kClientProgram));
    char field[4];
    ASSERT_TRUE(reader.socket().read_exact(field, 4, 60));
  }
  std::unique_ptr<TestClient> session = loggedIn("B");
  std::vector<std::unique_ptr<RawPeer>> stalled;
  for (const std::string& from : loopbackAddresses(4, 2)) {
    stalled.push_back(std::make_unique<RawPeer>(from.c_str(), port, 4096));
    ASSERT_TRUE(stalled.back()->send(int32(protocol::kClientProgram)));
  }
  std::this_thread::sleep_for(300ms);  // each has its download under way
  expectLoginsAnsweredWithin(port, 1.0, 3);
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

// The bytes read while the connection waited reach the worker intact: a
// request sent in parts, and one at the longest a login can be. A login
// announced longer than that is refused unread.
TEST_F(WaitingConnections, ARequestReadWhileWaitingIsServedWhole) {
  RawPeer slow("127.0.0.1", port);
  std::string request = loginRequest("B", "pw");
  ASSERT_TRUE(slow.send(request.substr(0, 3)));
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(slow.send(request.substr(3, 6)));
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(slow.send(request.substr(9)));
  EXPECT_GT(firstIntOfReply(slow), 0);

  const std::string longestId(protocol::kLoginIdBytes, 'X');
  const std::string longestPassword(protocol::kLoginPasswordBytes, 'p');
  TestClient longest(port);
  EXPECT_EQ(longest.login(longestId, longestPassword), -2) << "answered: no such employee";
  TestClient tooLong(port);
  EXPECT_EQ(tooLong.login(longestId + "X", longestPassword), 0) << "closed without an answer";
  TestClient next(port);
  EXPECT_GT(next.login("B", "pw"), 0);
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

TEST_F(WaitingLimits, OverTheCapsTheNewestOfTheBusiestAddressIsClosed) {
  // Over the cap of one address: its newest go.
  std::vector<std::unique_ptr<RawPeer>> two;
  for (int i = 0; i < 5; i++) {
    two.push_back(std::make_unique<RawPeer>("127.0.0.2", port));
    std::this_thread::sleep_for(50ms);  // accepted in this order
  }
  EXPECT_TRUE(two[3]->closedWithin(5s));
  EXPECT_TRUE(two[4]->closedWithin(5s));
  // Over the cap of all: the busiest address (127.0.0.2, three waiting)
  // loses its newest, not a newcomer from another address.
  RawPeer three("127.0.0.3", port);
  std::this_thread::sleep_for(50ms);
  RawPeer fourth("127.0.0.4", port);
  std::this_thread::sleep_for(50ms);
  RawPeer fifth("127.0.0.5", port);
  EXPECT_TRUE(two[2]->closedWithin(5s));
  EXPECT_FALSE(three.closedWithin(0ms));
  EXPECT_FALSE(fourth.closedWithin(0ms));
  EXPECT_FALSE(fifth.closedWithin(0ms));
  EXPECT_FALSE(two[0]->closedWithin(0ms));
  EXPECT_FALSE(two[1]->closedWithin(0ms));
}

// Both workers serve sessions, so a login that has arrived whole waits for
// one; peers from other addresses that crowd past the total cap never close
// it, however old it is, and it is answered once a session ends.
TEST_F(WaitingLimits, ALoginThatHasArrivedIsNeverClosedToMakeRoom) {
  std::unique_ptr<TestClient> first = loggedIn("B");
  std::unique_ptr<TestClient> second = loggedIn("B");
  RawPeer waiting("127.0.0.3", port);
  ASSERT_TRUE(waiting.send(loginRequest("B", "pw")));
  std::this_thread::sleep_for(200ms);  // read whole by the listener
  std::vector<std::unique_ptr<RawPeer>> crowd;
  for (const std::string& from : loopbackAddresses(8, 4)) {
    crowd.push_back(std::make_unique<RawPeer>(from.c_str(), port));
    std::this_thread::sleep_for(20ms);
  }
  // On a tie of addresses, the one waiting longest goes.
  EXPECT_TRUE(crowd.front()->closedWithin(5s)) << "the room kept to its cap";
  EXPECT_FALSE(waiting.closedWithin(0ms));
  first.reset();  // its session ends and frees a worker
  EXPECT_GT(firstIntOfReply(waiting), 0);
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
