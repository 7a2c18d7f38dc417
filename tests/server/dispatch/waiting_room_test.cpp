// The waiting room on its own, over loopback sockets: when a request that
// arrives before login is whole, when it is refused unread, how a reply
// queued for the room goes out at the peer's pace, which connection the caps
// close, and in which order whole requests leave it.

#include "server/dispatch/waiting_room.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "channel/little_endian.h"
#include "loopback.h"

namespace {

using namespace std::chrono_literals;
using varnel::test::LoopbackPair;
using varnel::test::makeLoopbackPair;
using varnel::test::makeLoopbackPairFrom;
using varnel::test::readUntilClosed;

constexpr int64_t kLongestLogin = 16;

std::string int32(int32_t v) {
  char b[4];
  varnel::storeInt32LE(b, v);
  return std::string(b, 4);
}

WaitingRoom::Rules loginRules() {
  WaitingRoom::Rules rules;
  rules.longestPayload = [](int32_t code) { return code == 1 ? kLongestLogin : int64_t(-1); };
  return rules;
}

bool contains(const std::vector<int>& handles, int handle) {
  return std::find(handles.begin(), handles.end(), handle) != handles.end();
}

// Waits until the handle is ready for the events (at most withinMs).
bool pollFor(int handle, short events, int withinMs = 5000) {
  pollfd p{handle, events, 0};
  return poll(&p, 1, withinMs) > 0;
}

struct Arrival {
  const char* what;
  std::string arrived;
  enum { waits, whole, refused } outcome;
};

TEST(WaitingRoom, ARequestIsWholeWithAllItsBytesAndRefusedOnALengthNoLoginHas) {
  const std::string login16 = int32(1) + int32(16) + std::string(16, 'x');
  const std::vector<Arrival> table = {
      {"nothing yet", "", Arrival::waits},
      {"a download: its code", int32(0), Arrival::whole},
      {"a record request, refused unread on its code", int32(5) + int32(1 << 20), Arrival::whole},
      {"a login's code alone", int32(1), Arrival::waits},
      {"a login one byte short", login16.substr(0, login16.size() - 1), Arrival::waits},
      {"a login with all its bytes", login16, Arrival::whole},
      {"a login with no payload", int32(1) + int32(0), Arrival::whole},
      {"a login one byte longer than a login can be", int32(1) + int32(kLongestLogin + 1), Arrival::refused},
      {"a negative length", int32(1) + int32(-1), Arrival::refused},
      {"the first piece of a 64 MiB login", int32(1) + int32(64 << 20) + std::string(65536, 'x'), Arrival::refused},
  };
  for (const Arrival& a : table) {
    SCOPED_TRACE(a.what);
    LoopbackPair pair = makeLoopbackPair();
    WaitingRoom room(loginRules());
    room.add(std::move(pair.server), a.arrived);
    EXPECT_EQ(room.size(), a.outcome == Arrival::refused ? 0u : 1u);
    EXPECT_EQ(room.hasWhole(), a.outcome == Arrival::whole);
  }
}

TEST(WaitingRoom, ALoginSentInPartsIsReadUntilWholeAndHandedOverAsSent) {
  LoopbackPair pair = makeLoopbackPair();
  const int handle = pair.server->get_handle();
  WaitingRoom room(loginRules());
  room.add(std::move(pair.server));
  const std::string login = int32(1) + int32(16) + std::string(16, 'x');
  ASSERT_TRUE(pair.client->write(login.data(), 10));
  ASSERT_TRUE(pollFor(handle, POLLIN));
  room.onReady(handle);
  EXPECT_FALSE(room.hasWhole());
  ASSERT_TRUE(pair.client->write(login.data() + 10, login.size() - 10));
  for (int i = 0; i < 100 && !room.hasWhole(); i++) {
    ASSERT_TRUE(pollFor(handle, POLLIN));
    room.onReady(handle);
  }
  ASSERT_TRUE(room.hasWhole());
  EXPECT_TRUE(room.handlesToRead().empty()) << "nothing more is read for a worker's request";
  std::optional<WaitingRoom::Whole> taken = room.takeWhole();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->bytes, login);
}

TEST(WaitingRoom, AQueuedReplyGoesOutInOrderAndThenTheNextRequestIsAwaited) {
  LoopbackPair pair = makeLoopbackPair();
  const int handle = pair.server->get_handle();
  auto head = std::make_shared<const std::vector<char>>(8, 'h');
  auto body = std::make_shared<std::vector<char>>(3 << 20);
  for (size_t i = 0; i < body->size(); i++) (*body)[i] = char(i * 7);
  WaitingRoom room(loginRules());
  room.add(std::move(pair.server), "", {head, body});
  EXPECT_TRUE(contains(room.handlesToWrite(), handle));
  EXPECT_FALSE(contains(room.handlesToRead(), handle)) << "no request is read while the reply goes out";

  const size_t total = head->size() + body->size();
  auto received = std::async(std::launch::async, [&] {
    std::string bytes(total, '\0');
    return pair.client->read_exact(bytes.data(), total, 20) ? bytes : std::string();
  });
  for (int i = 0; i < 100000 && contains(room.handlesToWrite(), handle); i++) {
    ASSERT_TRUE(pollFor(handle, POLLOUT));
    room.onReady(handle);
  }
  ASSERT_EQ(room.size(), 1u);
  std::string expected(head->begin(), head->end());
  expected.append(body->begin(), body->end());
  EXPECT_TRUE(received.get() == expected);

  EXPECT_TRUE(contains(room.handlesToRead(), handle));
  ASSERT_TRUE(pair.client->write(int32(0).data(), 4));
  ASSERT_TRUE(pollFor(handle, POLLIN));
  room.onReady(handle);
  EXPECT_TRUE(room.hasWhole());
}

TEST(WaitingRoom, AReplyItsPeerDoesNotTakeIsDroppedAtTheStallLimit) {
  LoopbackPair pair = makeLoopbackPair();
  const int handle = pair.server->get_handle();
  WaitingRoom::Rules rules = loginRules();
  rules.pace.stallSeconds = 1;
  WaitingRoom room(rules);
  room.add(std::move(pair.server), "", {std::make_shared<const std::vector<char>>(32 << 20, 'x')});
  auto until = std::chrono::steady_clock::now() + 20s;
  while (room.size() > 0 && std::chrono::steady_clock::now() < until) {
    if (pollFor(handle, POLLOUT, 10)) room.onReady(handle);
    room.closeExpired();
  }
  EXPECT_EQ(room.size(), 0u);
}

// All from 127.0.0.1. Over the cap of one address, its connections not yet
// whole that have waited past slowAfterMs go, the oldest first; within that
// time none goes for being one too many, and a whole one never does. Over
// the cap of all, the room is short of space: the address's oldest not yet
// whole goes at once.
TEST(WaitingRoom, OverACapTheOldestNotYetWholeIsClosed) {
  struct Case {
    const char* what;
    int perAddress, total, slowAfterMs;
    std::vector<int> stillRead;  // of the connections 0 to 3 (1 is whole)
  };
  const Case cases[] = {
      {"per address, past their time", 2, 0, 0, {2, 3}},
      {"per address, within their time", 2, 0, 60000, {0, 2, 3}},
      {"in all", 0, 2, 60000, {3}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    WaitingRoom::Rules rules = loginRules();
    rules.perAddress = k.perAddress;
    rules.total = k.total;
    rules.slowAfterMs = k.slowAfterMs;
    WaitingRoom room(rules);
    std::vector<LoopbackPair> pairs;
    std::vector<int> handles;
    for (int i = 0; i < 4; i++) {
      pairs.push_back(makeLoopbackPair());
      handles.push_back(pairs.back().server->get_handle());
    }
    room.add(std::move(pairs[0].server));
    room.add(std::move(pairs[1].server), int32(0));  // whole
    room.add(std::move(pairs[2].server));
    room.add(std::move(pairs[3].server));
    std::vector<int> stillRead;
    for (int i : k.stillRead) stillRead.push_back(handles[size_t(i)]);
    EXPECT_EQ(room.handlesToRead(), stillRead);
    EXPECT_EQ(room.size(), stillRead.size() + 1);
    EXPECT_TRUE(room.hasWhole());
  }
}

// Staff behind one router connect together: more connections from one
// address than its cap, each with its login a moment behind its connect.
// None is closed for being new; each is whole once its login has come. The
// cap still bounds those that stay silent: once past their time, the
// oldest go, down to the cap.
TEST(WaitingRoom, ABurstFromOneAddressStaysAndOnlyTheSlowGo) {
  WaitingRoom::Rules rules = loginRules();
  rules.perAddress = 8;
  rules.slowAfterMs = 60000;
  {
    WaitingRoom room(rules);
    std::vector<LoopbackPair> pairs;
    for (int i = 0; i < 16; i++) {
      pairs.push_back(makeLoopbackPair());
      room.add(std::move(pairs.back().server));
    }
    ASSERT_EQ(room.size(), 16u);
    const std::string login = int32(1) + int32(0);
    for (LoopbackPair& pair : pairs) ASSERT_TRUE(pair.client->write(login.data(), login.size()));
    for (int round = 0; round < 1000 && !room.handlesToRead().empty(); round++) {
      for (int handle : room.handlesToRead()) {
        if (pollFor(handle, POLLIN, 10)) room.onReady(handle);
      }
    }
    int whole = 0;
    while (room.takeWhole()) whole++;
    EXPECT_EQ(whole, 16);
  }
  rules.slowAfterMs = 100;
  WaitingRoom room(rules);
  std::vector<LoopbackPair> pairs;
  std::vector<int> handles;
  for (int i = 0; i < 12; i++) {
    pairs.push_back(makeLoopbackPair());
    handles.push_back(pairs.back().server->get_handle());
    room.add(std::move(pairs.back().server));
  }
  for (auto until = std::chrono::steady_clock::now() + 10s; room.size() > 8;) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the silent ones past the cap were not closed";
    room.closeExpired();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(room.handlesToRead(), std::vector<int>(handles.begin() + 4, handles.end())) << "the oldest went";
}

// Whole requests leave fairly across addresses: an address with many
// waiting does not stand in front of one with a single request, an address
// whose logins keep failing waits behind every other, and within an address
// the request whole first goes first. An address where an employee logged in
// lately goes before every stranger, however lately it was served or failed.
TEST(WaitingRoom, WholeRequestsAreTakenFairlyAcrossAddresses) {
  struct Case {
    const char* what;
    std::vector<const char*> arrivals;  // the peer of each whole request, in order
    const char* failing;                // an address whose logins fail, or null
    std::vector<int> taken;             // arrival indexes in the order taken
    const char* known = nullptr;        // an address known for a recent login, or null
  };
  const std::vector<Case> table = {
      {"one address with a queue, then a colleague",
       {"127.0.0.2", "127.0.0.2", "127.0.0.2", "127.0.0.3"}, nullptr, {0, 3, 1, 2}},
      {"two addresses take turns",
       {"127.0.0.2", "127.0.0.2", "127.0.0.3", "127.0.0.3"}, nullptr, {0, 2, 1, 3}},
      {"a failing address waits behind the colleague who came last",
       {"127.0.0.2", "127.0.0.2", "127.0.0.3"}, "127.0.0.2", {2, 0, 1}},
      {"a known address goes before strangers, served just now and failing",
       {"127.0.0.2", "127.0.0.4", "127.0.0.3", "127.0.0.3"}, "127.0.0.3", {2, 3, 0, 1}, "127.0.0.3"},
  };
  for (const Case& k : table) {
    SCOPED_TRACE(k.what);
    WaitingRoom::Rules rules = loginRules();
    if (k.failing != nullptr) {
      std::string failing = k.failing;
      rules.failingPeer = [failing](const std::string& peer) { return peer == failing; };
    }
    if (k.known != nullptr) {
      std::string known = k.known;
      rules.knownPeer = [known](const std::string& peer) { return peer == known; };
    }
    WaitingRoom room(rules);
    std::vector<LoopbackPair> pairs;
    std::vector<int> handles;
    for (size_t i = 0; i < k.arrivals.size(); i++) {
      pairs.push_back(makeLoopbackPairFrom(k.arrivals[i]));
      handles.push_back(pairs.back().server->get_handle());
      room.add(std::move(pairs.back().server), int32(0));  // a download: whole at its code
    }
    std::vector<int> taken;
    while (std::optional<WaitingRoom::Whole> next = room.takeWhole()) {
      int handle = next->sock->get_handle();
      taken.push_back(int(std::find(handles.begin(), handles.end(), handle) - handles.begin()));
    }
    EXPECT_EQ(taken, k.taken);
    EXPECT_EQ(room.size(), 0u);
  }
}

// A whole request whose code cannot be served yet stays, taking nothing,
// and the room looks at it again soon; once it can be served it goes.
TEST(WaitingRoom, ARequestThatCannotBeServedYetIsHeldBack) {
  bool programReady = false;
  WaitingRoom::Rules rules = loginRules();
  rules.readyToServe = [&](int32_t code) { return code != 0 || programReady; };
  WaitingRoom room(rules);
  LoopbackPair download = makeLoopbackPairFrom("127.0.0.2");
  LoopbackPair login = makeLoopbackPairFrom("127.0.0.3");
  room.add(std::move(download.server), int32(0));
  room.add(std::move(login.server), int32(1) + int32(0));
  std::optional<WaitingRoom::Whole> first = room.takeWhole();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->bytes, int32(1) + int32(0)) << "the login goes past the download held back";
  EXPECT_FALSE(room.takeWhole());
  EXPECT_TRUE(room.hasWhole());
  EXPECT_EQ(room.size(), 1u);
  int64_t recheck = room.closeExpired();
  EXPECT_GE(recheck, 0);
  EXPECT_LE(recheck, WaitingRoom::kHeldBackRecheckMs + 1);
  programReady = true;
  std::optional<WaitingRoom::Whole> second = room.takeWhole();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->bytes, int32(0));
}

// While no stranger may start (their share of the workers is taken), their
// whole requests wait, taking nothing, and are looked at again soon; a known
// address's goes meanwhile. Each leaves saying whether it is a stranger's.
TEST(WaitingRoom, AStrangersRequestWaitsForTheirShareOfTheWorkers) {
  WaitingRoom::Rules rules = loginRules();
  rules.knownPeer = [](const std::string& peer) { return peer == "127.0.0.3"; };
  WaitingRoom room(rules);
  LoopbackPair stranger = makeLoopbackPairFrom("127.0.0.2");
  LoopbackPair known = makeLoopbackPairFrom("127.0.0.3");
  room.add(std::move(stranger.server), int32(0));
  room.add(std::move(known.server), int32(0));
  std::optional<WaitingRoom::Whole> first = room.takeWhole(false);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->stranger);
  EXPECT_FALSE(room.takeWhole(false));
  EXPECT_TRUE(room.hasWhole());
  EXPECT_LE(room.closeExpired(), WaitingRoom::kHeldBackRecheckMs + 1);
  std::optional<WaitingRoom::Whole> second = room.takeWhole(true);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->stranger);
}

// A request its peer sent with its connect is read as the connection comes
// in: it is whole before the caps look at it.
TEST(WaitingRoom, ARequestThatCameWithItsConnectIsWholeAtOnce) {
  LoopbackPair pair = makeLoopbackPair();
  const std::string login = int32(1) + int32(16) + std::string(16, 'x');
  ASSERT_TRUE(pair.client->write(login.data(), login.size()));
  ASSERT_TRUE(pollFor(pair.server->get_handle(), POLLIN));
  WaitingRoom room(loginRules());
  room.add(std::move(pair.server));
  ASSERT_TRUE(room.hasWhole());
  std::optional<WaitingRoom::Whole> taken = room.takeWhole();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->bytes, login);
}

// A room full of strangers' whole logins (a flood from many addresses, one
// connection each): the newcomer whose request is on its way is not closed
// for them; the last of them in line is turned away with the busy reply
// instead, and closed once it is out. A known address's connection is never
// closed for a stranger's. With no busy reply for its code, a request turned
// away is closed.
TEST(WaitingRoom, AFullRoomTurnsAwayStrangersWholeLoginsNotANewcomerOnItsWay) {
  WaitingRoom::Rules rules = loginRules();
  rules.total = 3;
  rules.strangersWaiting = 1;
  rules.knownPeer = [](const std::string& peer) { return peer == "127.0.0.9"; };
  rules.busyReply = [](int32_t code) { return code == 1 ? std::string("BUSY") : std::string(); };
  WaitingRoom room(rules);
  const std::string login = int32(1) + int32(0);
  std::vector<LoopbackPair> whole;
  for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
    whole.push_back(makeLoopbackPairFrom(from));
    room.add(std::move(whole.back().server), login);
  }
  LoopbackPair newcomer = makeLoopbackPairFrom("127.0.0.5");
  const int newcomerHandle = newcomer.server->get_handle();
  room.add(std::move(newcomer.server));
  EXPECT_EQ(readUntilClosed(*whole[2].client), int32(4) + "BUSY") << "the last in line is answered, then closed";
  EXPECT_EQ(whole[2].client->get_error_code(), socket_t::broken_pipe) << "closed, not reset after its answer";
  EXPECT_TRUE(contains(room.handlesToRead(), newcomerHandle)) << "the newcomer on its way stays";

  LoopbackPair known = makeLoopbackPairFrom("127.0.0.9");
  const int knownHandle = known.server->get_handle();
  room.add(std::move(known.server));
  EXPECT_EQ(readUntilClosed(*whole[1].client), int32(4) + "BUSY");

  // Only one stranger's whole login is left, at the head of the line: now a
  // stranger's connection not yet whole goes, the one waiting longest.
  LoopbackPair later = makeLoopbackPairFrom("127.0.0.6");
  const int laterHandle = later.server->get_handle();
  room.add(std::move(later.server));
  EXPECT_EQ(readUntilClosed(*newcomer.client), "") << "closed unanswered: it never sent a request";
  EXPECT_TRUE(contains(room.handlesToRead(), knownHandle));
  EXPECT_TRUE(contains(room.handlesToRead(), laterHandle));
  ASSERT_TRUE(room.hasWhole());

  LoopbackPair download = makeLoopbackPairFrom("127.0.0.7");
  room.add(std::move(download.server), int32(0));
  EXPECT_EQ(readUntilClosed(*download.client), "") << "no busy reply for a download: closed";
  EXPECT_EQ(room.size(), 3u);
}

// A connection about to be closed for room is looked at once more: a request
// that has come since the room last read it makes it whole, and another goes.
TEST(WaitingRoom, AConnectionWhoseRequestHasComeIsNotClosedForRoom) {
  WaitingRoom::Rules rules = loginRules();
  rules.total = 2;
  WaitingRoom room(rules);
  LoopbackPair older = makeLoopbackPairFrom("127.0.0.2");
  LoopbackPair idle = makeLoopbackPairFrom("127.0.0.3");
  const int olderHandle = older.server->get_handle();
  room.add(std::move(older.server));
  room.add(std::move(idle.server));
  const std::string login = int32(1) + int32(0);
  ASSERT_TRUE(older.client->write(login.data(), login.size()));
  ASSERT_TRUE(pollFor(olderHandle, POLLIN));
  LoopbackPair newcomer = makeLoopbackPairFrom("127.0.0.4");
  room.add(std::move(newcomer.server));
  EXPECT_EQ(readUntilClosed(*idle.client), "") << "the idle one goes";
  std::optional<WaitingRoom::Whole> taken = room.takeWhole();
  ASSERT_TRUE(taken) << "the older one's request came before the room was full";
  EXPECT_EQ(taken->bytes, login);
}

}  // namespace
