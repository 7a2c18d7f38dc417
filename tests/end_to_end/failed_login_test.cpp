// Wrong logins cost a password check each, on a worker. Peers that loop
// wrong logins from many addresses must not keep a colleague's login waiting:
// an address that keeps failing is refused unchecked for a while (logged once),
// and its requests wait behind everyone else's. An employee who mistypes a few
// times still gets in, at once or after the short delay.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "channel/little_endian.h"
#include "platform/big5_text.h"
#include "raw_peer.h"
#include "running_server.h"
#include "server/operations/login_budget.h"
#include "server/operations/password_hash.h"

namespace varnel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds bound) {
  for (Clock::time_point until = Clock::now() + bound; !condition();) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Peers that loop "wrong login, read the -2, again": perAddress connections
// from each address, each opened again whenever the server closes it.
class WrongLoginLoop {
 public:
  WrongLoginLoop(int port, std::vector<std::string> from, int perAddress)
      : addresses(std::move(from)), answered(addresses.size()) {
    thread = std::thread([this, port, perAddress] { run(port, perAddress); });
  }
  ~WrongLoginLoop() { stop(); }
  void stop() {
    stopping = true;
    if (thread.joinable()) thread.join();
  }
  // Every address has had at least n answers.
  bool everyAddressAnswered(int n) const {
    for (const std::atomic<int>& count : answered) {
      if (count < n) return false;
    }
    return true;
  }
  int answers() const {
    int total = 0;
    for (const std::atomic<int>& count : answered) total += count;
    return total;
  }

 private:
  struct Peer {
    size_t address;
    std::unique_ptr<RawPeer> raw;
    std::string received;
  };

  void run(int port, int perAddress) {
    const std::string request = loginRequest("B", "wrong");
    std::vector<Peer> peers;
    auto open = [&](Peer& p) {
      p.raw = std::make_unique<RawPeer>(addresses[p.address].c_str(), port);
      p.received.clear();
      p.raw->send(request);
    };
    for (size_t a = 0; a < addresses.size(); a++) {
      for (int i = 0; i < perAddress; i++) {
        peers.push_back(Peer{a, nullptr, ""});
        open(peers.back());
      }
    }
    std::vector<pollfd> polled(peers.size());
    while (!stopping) {
      for (size_t i = 0; i < peers.size(); i++) polled[i] = pollfd{peers[i].raw->fd, POLLIN, 0};
      if (poll(polled.data(), polled.size(), 50) <= 0) continue;
      for (size_t i = 0; i < peers.size(); i++) {
        if (polled[i].revents == 0) continue;
        Peer& p = peers[i];
        char buf[256];
        ssize_t n = recv(p.raw->fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) {
          open(p);  // closed by the server
          continue;
        }
        p.received.append(buf, size_t(n));
        // Each whole reply [length][status]: count it and try again.
        while (p.received.size() >= 4 && p.received.size() >= 4 + size_t(loadInt32LE(p.received.data()))) {
          p.received.erase(0, 4 + size_t(loadInt32LE(p.received.data())));
          answered[p.address]++;
          p.raw->send(request);
        }
      }
    }
  }

  const std::vector<std::string> addresses;
  std::vector<std::atomic<int>> answered;  // by address
  std::atomic<bool> stopping{false};
  std::thread thread;
};

class FailedLogins : public RunningServer {
 protected:
  FailedLogins() {
    maxClient = 2;
    // The open session stays open however long a loaded machine takes.
    adjustOptions = [](ServerStartOptions& o) { o.requestTimeout = 600; };
  }

  void SetUp() override {
    RunningServer::SetUp();
    // A password check costs what it costs in a shop: the weight of the attack.
    setPasswordIterations(kDefaultPasswordIterations);
    addEmployee("B", hashPassword("pw"));
  }

  void setBudget(int failures, int windowSeconds, int delaySeconds) {
    LoginBudget::Rules rules = ops().loginBudget().rules();
    rules.failures = failures;
    rules.windowSeconds = windowSeconds;
    rules.delaySeconds = delaySeconds;
    ops().loginBudget().setRules(rules);
  }

  // Lines of the server log with the text that name the peer at their end.
  int lines(const std::string& text, const std::string& peer) {
    int n = 0;
    for (const std::string& line : log.lines()) {
      n += line.find(text) != std::string::npos && line.ends_with(" IP: " + peer);
    }
    return n;
  }
  int refusalEpisodes(const std::string& peer) { return lines(kRefusedText, peer); }
  int checkedFailures(const std::string& peer) { return lines(big5(" 登入失敗: B"), peer); }

  const std::string kRefusedText = big5(" 登入失敗次數過多, 暫停受理登入.");
};

// The attack as it was seen: one session open, so one of the two workers is
// left, and from each of 32 addresses 8 connections loop wrong logins of a
// known employee. Each costs a password check until its address has used its
// budget, more than the 8 it has waiting at first. A colleague's login from
// 127.0.0.1 is answered within a second, while the crowd is still checked
// (it goes before them) and once it is refused unchecked.
TEST_F(FailedLogins, WrongLoginsFromThirtyTwoAddressesKeepNoColleagueWaitingASecond) {
  constexpr int kFailures = 10;
  setBudget(kFailures, 600, 600);  // no second round while the test runs
  std::unique_ptr<TestClient> session = loggedIn("B");
  const std::vector<std::string> crowd = loopbackAddresses(32, 2);
  WrongLoginLoop attack(port, crowd, 8);
  ASSERT_TRUE(waitFor([&] { return attack.everyAddressAnswered(1); }, 90s));
  expectLoginsAnsweredWithin(port, "B", "pw", 1.0, 3);
  ASSERT_TRUE(waitFor([&] { return attack.everyAddressAnswered(kFailures + 1); }, 90s));
  expectLoginsAnsweredWithin(port, "B", "pw", 1.0, 3);
  // Refused unchecked, the crowd is answered many times over its checks.
  const int checks = kFailures * int(crowd.size());
  EXPECT_TRUE(waitFor([&] { return attack.answers() > 10 * checks; }, 90s)) << attack.answers();
  attack.stop();

  // Each address cost its budget of checks and was named once in the log.
  for (const std::string& from : crowd) {
    SCOPED_TRACE(from);
    EXPECT_EQ(checkedFailures(from), kFailures);
    EXPECT_EQ(refusalEpisodes(from), 1);
  }
  EXPECT_EQ(refusalEpisodes("127.0.0.1"), 0);
  EXPECT_GT(session->login("B", "pw"), 0) << "the open session is served still";
}

// The control: mistyping twice costs nothing; the right password logs in.
TEST_F(FailedLogins, AColleagueWhoMistypesTwiceLogsIn) {
  TestClient colleague(port);
  EXPECT_EQ(colleague.login("B", "pw1"), -2);
  EXPECT_EQ(colleague.login("B", "pW"), -2);
  EXPECT_GT(colleague.login("B", "pw"), 0);
  EXPECT_EQ(refusalEpisodes("127.0.0.1"), 0);
}

// Past the budget the address is refused without a password check, even with
// the right password, and the log says so once; another address is not held;
// after the short delay the employee gets in.
TEST_F(FailedLogins, PastItsBudgetAnAddressIsRefusedUncheckedUntilTheShortDelayHasPassed) {
  setBudget(3, 60, 2);
  TestClient colleague(port);
  for (int i = 0; i < 3; i++) EXPECT_EQ(colleague.login("B", "wrong"), -2) << i;
  const uint64_t workBefore = passwordWorkDone();
  EXPECT_EQ(colleague.login("B", "pw"), -2);
  EXPECT_EQ(colleague.login("B", "pw"), -2);
  EXPECT_EQ(passwordWorkDone(), workBefore) << "refused without a password check";
  EXPECT_EQ(refusalEpisodes("127.0.0.1"), 1);

  RawPeer elsewhere("127.0.0.2", port);
  ASSERT_TRUE(elsewhere.send(loginRequest("B", "pw")));
  EXPECT_GT(firstIntOfReply(elsewhere), 0);

  EXPECT_TRUE(waitFor([&] { return colleague.login("B", "pw") > 0; }, 30s));
  EXPECT_EQ(refusalEpisodes("127.0.0.1"), 1) << "one line for the whole episode";
}

// What a refusal says. A wrong password, known id or not, is the bare -2 it
// always was. A refusal by the budget names its cause and the wait, the same
// whatever the id and password, so it never tells which part of a login
// failed.
TEST_F(FailedLogins, ARefusalByTheBudgetNamesItsCauseAndTheWaitAndAWrongPasswordNothing) {
  setBudget(2, 600, 600);
  const std::string budgetText = big5("登入失敗次數過多, 請於 600 秒後再試.");
  struct Case {
    const char* what;
    const char* id;
    const char* password;
    std::string text;  // after the -2; none: the reply is the status alone
  };
  const Case cases[] = {
      {"wrong password", "B", "wrong", ""},
      {"unknown id, the budget's last failure", "NOBODY", "pw", ""},
      {"right password", "B", "pw", budgetText},
      {"wrong password", "B", "wrong", budgetText},
      {"unknown id", "NOBODY", "pw", budgetText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestClient client(port);
    ASSERT_EQ(client.login(c.id, c.password), -2);
    if (c.text.empty()) {
      EXPECT_EQ(client.c.recvLength, 4u);
    } else {
      ASSERT_EQ(client.c.recvLength, 4 + c.text.size() + 1);
      EXPECT_EQ(std::string(client.c.getString()), c.text);
    }
  }
}

}  // namespace
}  // namespace varnel::test
