// A wide login flood: many peers, each connection from the next of many
// loopback addresses, each sending one whole wrong login, reading the answer
// and closing. The listener holds more whole requests than it has room for,
// so it must choose which connections to close or turn away. An employee at
// an address that has logged in before still gets in every time, and a first
// login from a new address is answered (the login, or a refusal with a
// text), never cut off.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "channel/little_endian.h"
#include "platform/big5_text.h"
#include "protocol/payload_reader.h"
#include "protocol/reply_status.h"
#include "raw_peer.h"
#include "running_server.h"
#include "server/operations/login_budget.h"
#include "server/operations/password_hash.h"

namespace varnel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The whole reply to the request the peer sent: [length][payload]; empty
// when the connection ends first or nothing comes within the limit.
std::string replyTo(const RawPeer& peer, std::chrono::seconds limit) {
  std::string received;
  const Clock::time_point until = Clock::now() + limit;
  for (;;) {
    if (received.size() >= 4 && received.size() >= 4 + size_t(loadInt32LE(received.data()))) {
      return received.substr(4, size_t(loadInt32LE(received.data())));
    }
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
    pollfd p{peer.fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) return "";
    char buf[512];
    ssize_t n = recv(peer.fd, buf, sizeof buf, 0);
    if (n <= 0) return "";
    received.append(buf, size_t(n));
  }
}

// Peers that each connect from the next address of the range, send one
// whole wrong login, read the answer and close, over and over.
class Flood {
 public:
  Flood(int port, int addresses, int peers) {
    for (int i = 0; i < peers; i++) {
      threads.emplace_back([this, port, addresses] {
        const std::string wrong = loginRequest("B", "wrong");
        while (!stopping) {
          int n = next++ % addresses;
          std::string from = "127.10." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1);
          RawPeer peer(from.c_str(), port);
          if (!peer.connected || !peer.send(wrong)) continue;
          (replyTo(peer, 30s).empty() ? cutOff : answered)++;
        }
      });
    }
  }
  ~Flood() {
    stopping = true;
    for (std::thread& t : threads) t.join();
  }
  // Waits until the flood has made n connections.
  bool madeConnections(int n, std::chrono::seconds bound) {
    for (Clock::time_point until = Clock::now() + bound; next < n;) {
      if (Clock::now() > until) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  std::atomic<int> answered{0}, cutOff{0};

 private:
  std::atomic<int> next{0};
  std::atomic<bool> stopping{false};
  std::vector<std::thread> threads;
};

class LoginFlood : public RunningServer {
 protected:
  LoginFlood() {
    maxClient = 2;
    // The room's total cap is small, so that a few dozen peers keep more
    // whole logins waiting than it holds.
    adjustOptions = [](ServerStartOptions& o) { o.waitingTotal = kRoom; };
  }
  void SetUp() override {
    RunningServer::SetUp();
    addEmployee("B", hashPassword("pw"));
    // Fewer addresses tracked than the flood uses, as 20,000 are to 4,096.
    LoginBudget::Rules rules = ops().loginBudget().rules();
    rules.maxAddresses = 256;
    ops().loginBudget().setRules(rules);
  }

  static constexpr int kRoom = 32;
  static constexpr int kPeers = 48;
};

TEST_F(LoginFlood, KnownStaffGetInAndANewAddressIsAnsweredWhileManyAddressesFlood) {
  {
    TestClient before(port);
    ASSERT_GT(before.login("B", "pw"), 0) << "B has logged in from 127.0.0.1 before";
  }
  struct Case {
    const char* what;
    int addresses;
    const char* newcomer;  // an address never seen before
  };
  const Case cases[] = {
      {"300 addresses, fewer than are tracked", 300, "127.20.0.1"},
      {"20,000 addresses, more than are tracked", 20000, "127.20.0.2"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Flood flood(port, k.addresses, kPeers);
    ASSERT_TRUE(flood.madeConnections(20 * kPeers, 120s));
    for (int attempt = 0; attempt < 10; attempt++) {
      TestClient colleague(port);
      colleague.c.readLimitSeconds = 60;
      EXPECT_GT(colleague.login("B", "pw"), 0) << "attempt " << attempt << ": cut off (0) or refused (-2)";
    }
    RawPeer newcomer(k.newcomer, port);
    ASSERT_TRUE(newcomer.send(loginRequest("B", "pw")));
    std::string reply = replyTo(newcomer, 60s);
    EXPECT_FALSE(reply.empty()) << "the first login of a new address was cut off";
    if (reply.empty()) continue;
    PayloadReader in(reply.data(), reply.size());
    int32_t first = in.getInt();
    if (first != protocol::kRefused) {
      EXPECT_GT(first, 0);
    } else {
      EXPECT_EQ(std::string(in.getText()), big5(kServerBusyText)) << "a refusal says why";
    }
    std::printf("%s: the new address was %s; the flood had %d answers, %d cut off\n", k.what,
                first > 0 ? "logged in" : "told the server is busy", flood.answered.load(), flood.cutOff.load());
  }
  // The server saw each peer at the address it connected from.
  bool floodSeen = false;
  for (const std::string& line : log.lines()) floodSeen = floodSeen || line.find(" IP: 127.10.") != std::string::npos;
  EXPECT_TRUE(floodSeen);
}

// An employee with the login right alone logs in once from each of more
// addresses than the server remembers, then the flood comes: the address a
// colleague logged in from before is still known, and the colleague gets in
// every time.
TEST_F(LoginFlood, OneEmployeeFromManyAddressesDoesNotPushAColleaguesAddressOut) {
  {
    TestClient before(port);
    ASSERT_GT(before.login("B", "pw"), 0) << "B has logged in from 127.0.0.1 before";
  }
  addEmployee("LOW", hashPassword("pw"), 1, 0);
  constexpr size_t kRemembered = 64;
  LoginBudget::Rules rules = ops().loginBudget().rules();
  rules.maxKnownAddresses = kRemembered;
  ops().loginBudget().setRules(rules);
  for (int i = 0; i < int(kRemembered) + 16; i++) {
    std::string from = "127.40." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
    RawPeer low(from.c_str(), port);
    ASSERT_TRUE(low.send(loginRequest("LOW", "pw")));
    ASSERT_GT(firstIntOfReply(low), 0) << "LOW's login from " << from;
  }
  EXPECT_LE(ops().loginBudget().knownAddresses(), kRemembered);
  EXPECT_TRUE(ops().loginBudget().succeededLately("127.0.0.1")) << "B's address is still known";

  Flood flood(port, 20000, kPeers);
  ASSERT_TRUE(flood.madeConnections(20 * kPeers, 120s));
  int accepted = 0;
  for (int attempt = 0; attempt < 10; attempt++) {
    TestClient colleague(port);
    colleague.c.readLimitSeconds = 60;
    int32_t answer = colleague.login("B", "pw");
    EXPECT_GT(answer, 0) << "attempt " << attempt << ": cut off (0) or refused (-2)";
    accepted += answer > 0;
  }
  std::printf("B's logins accepted under the flood: %d of 10\n", accepted);
}

}  // namespace
}  // namespace varnel::test
