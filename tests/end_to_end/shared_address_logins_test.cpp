// The PCs of a shop behind one router reach the server from one address.
// When the staff log in together, on a new database or right after the
// server restarted (when it knows no address), every login is answered and
// accepted while the sessions have room: the guards against slow peers from
// one address close none of them for being new, and none is cut off.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "raw_peer.h"
#include "running_server.h"
#include "server/operations/password_hash.h"

namespace varnel::test {
namespace {

class SharedAddressLogins : public RunningServer {
 protected:
  SharedAddressLogins() { maxClient = 70; }
};

// What became of logins sent together.
struct Outcome {
  int accepted = 0;
  int refused = 0;  // answered -2 (a wrong login, or the server is busy)
  int cutOff = 0;   // no answer: reset or closed
};

// n peers from one address wait for one signal, then each connects and logs
// in as STAFF; every session stays open until all have been answered.
Outcome loginTogether(int port, const std::string& from, int n) {
  std::vector<std::unique_ptr<RawPeer>> peers(static_cast<size_t>(n));
  std::vector<int32_t> answers(size_t(n), 0);
  std::mutex guard;
  std::condition_variable signal;
  bool go = false;
  std::vector<std::thread> threads;
  for (int i = 0; i < n; i++) {
    threads.emplace_back([&, i] {
      {
        std::unique_lock<std::mutex> lock(guard);
        signal.wait(lock, [&] { return go; });
      }
      auto peer = std::make_unique<RawPeer>(from.c_str(), port);
      if (peer->connected && peer->send(loginRequest("STAFF", "pw"))) answers[size_t(i)] = firstIntOfReply(*peer);
      peers[size_t(i)] = std::move(peer);
    });
  }
  {
    std::lock_guard<std::mutex> lock(guard);
    go = true;
  }
  signal.notify_all();
  for (std::thread& t : threads) t.join();
  Outcome outcome;
  for (int32_t answer : answers) {
    if (answer > 0) {
      outcome.accepted++;
    } else if (answer == -2) {
      outcome.refused++;
    } else {
      outcome.cutOff++;
    }
  }
  return outcome;
}

TEST_F(SharedAddressLogins, EveryLoginOfABurstFromOneAddressIsAccepted) {
  addEmployee("STAFF", hashPassword("pw"));
  struct Case {
    const char* what;
    const char* from;
    int logins;
    bool restartFirst;
  };
  const Case cases[] = {
      {"16 at once, an address never seen", "127.50.0.1", 16, false},
      {"64 at once, an address never seen", "127.50.0.2", 64, false},
      {"16 at once after a restart", "127.50.0.1", 16, true},
      {"64 at once after a restart", "127.50.0.2", 64, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    if (k.restartFirst) restartOnSamePort();
    Outcome outcome = loginTogether(port, k.from, k.logins);
    std::printf("%s: %d accepted, %d refused, %d cut off\n", k.what, outcome.accepted, outcome.refused,
                outcome.cutOff);
    EXPECT_EQ(outcome.accepted, k.logins);
  }
}

}  // namespace
}  // namespace varnel::test
