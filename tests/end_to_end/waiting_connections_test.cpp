// Connections that have not logged in wait in the listener, not in a worker:
// a worker serves a connection only once a whole request of its has arrived,
// and a connection still not logged in after a request goes back to wait. So
// peers that connect and say nothing, or send a wrong login and then nothing,
// never keep a colleague from logging in. The listener keeps a few silent
// connections per address and a few hundred in all, closing the oldest of an
// address that has too many once they have been silent a while, and closes
// each at the first-request limit.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "protocol/login_layout.h"
#include "protocol/request_codes.h"
#include "raw_peer.h"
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

TEST_F(WaitingConnections, ThirtyTwoIdleConnectionsFromOneAddressDoNotKeepAColleagueOut) {
  Crowd crowd(port, std::vector<std::string>(32, "127.0.0.2"));
  ASSERT_TRUE(crowd.isIn(60s));
  for (int attempt = 0; attempt < 5; attempt++) {
    EXPECT_TRUE(colleagueLogsIn(2s)) << "attempt " << attempt;
    std::this_thread::sleep_for(100ms);
  }
  // Those past the address's cap are closed once they have stayed silent
  // past their time.
  for (Clock::time_point until = Clock::now() + 20s; crowd.reopened == 0 && Clock::now() < until;) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_GT(crowd.reopened, 0) << "the server closed connections of the crowd";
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
  expectLoginsAnsweredWithin(port, "B", "pw", 1.0, 5);
  EXPECT_GT(stalled.reopened, 0) << "the server closed the stalled logins";
  EXPECT_GT(session->login("B", "pw"), 0) << "the open session is served still";
}

// The kernel's queue of connects the listener has not taken yet: its
// length as the system keeps it (Linux reports a listener's through
// TCP_INFO), found among this process's handles by its port; -1 when none
// listens there.
int listenQueueOf(int port) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::atoi(entry.path().filename().c_str());
    int listening = 0;
    socklen_t size = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening == 0) continue;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || ntohs(local.sin_port) != port) continue;
    tcp_info info{};
    size = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return -1;
    return int(info.tcpi_sacked);  // a listener's longest queue
  }
  return -1;
}

// A burst of connects waits in the kernel's queue until the listener takes
// it in, and a full queue drops connects unseen (their clients wait seconds
// for the retry). The queue holds at least as many as the listener's own
// room, as far as the system allows, so the room's caps decide who waits.
TEST_F(WaitingConnections, TheListenQueueHoldsAsManyAsTheRoom) {
  int systemBound = 0;
  std::ifstream("/proc/sys/net/core/somaxconn") >> systemBound;
  ASSERT_GT(systemBound, 0);
  const int room = ServerStartOptions().waitingTotal;
  EXPECT_GE(listenQueueOf(port), std::min(room, systemBound));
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
  expectLoginsAnsweredWithin(port, "B", "pw", 1.0, 3);
}

// The first download after start compresses the program, seconds for a
// large one: on no worker, so a login made meanwhile is answered at once,
// long before the download's first bytes, which come all the same.
TEST_F(WaitingConnections, ALoginIsNotHeldUpByTheFirstDownloadsCompression) {
  std::ofstream("VarnelClient", std::ios::binary) << incompressibleBytes(32 << 20);
  std::unique_ptr<TestClient> session = loggedIn("B");  // one worker is left
  Clock::time_point start = Clock::now();
  TestClient downloader(port);
  ASSERT_TRUE(downloader.c.sendRequest(protocol::kClientProgram));
  auto firstBytes = std::async(std::launch::async, [&] {
    char field[4];
    bool arrived = downloader.socket().read_exact(field, 4, 120);
    return arrived ? secondsSince(start) : -1.0;
  });
  std::this_thread::sleep_for(100ms);  // its compression is under way
  double loginTook = 0;
  {
    Clock::time_point loginStart = Clock::now();
    TestClient colleague(port);
    EXPECT_GT(colleague.login("B", "pw"), 0);
    loginTook = secondsSince(loginStart);
  }  // its session ends: the download, once ready, has a worker again
  const double downloadBegan = firstBytes.get();
  std::printf("the login took %.3f s, the download began after %.3f s\n", loginTook, downloadBegan);
  ASSERT_GT(downloadBegan, 0.0) << "the download came";
  // Measured against the compression itself, which a loaded machine slows
  // as much: waiting for it, the login would take nearly all of it.
  EXPECT_LT(loginTook, downloadBegan / 4) << "the login waited for the compression";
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

// Over the cap of one address, its connections that stay silent past their
// time go, the oldest first, and none for being new. Over the cap of all,
// the busiest address (127.0.0.2, three waiting) loses its oldest, not a
// newcomer from another address.
TEST_F(WaitingLimits, OverTheCapsTheSlowestOfTheBusiestAddressIsClosed) {
  std::vector<std::unique_ptr<RawPeer>> two;
  for (int i = 0; i < 5; i++) {
    two.push_back(std::make_unique<RawPeer>("127.0.0.2", port));
    std::this_thread::sleep_for(50ms);  // accepted in this order
  }
  EXPECT_TRUE(two[0]->closedWithin(10s));
  EXPECT_TRUE(two[1]->closedWithin(10s));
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
