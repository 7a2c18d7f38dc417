// The waiting room on its own, over loopback sockets: when a request that
// arrives before login is whole, when it is refused unread, how a reply
// queued for the room goes out at the peer's pace, and which connection the
// caps close.

#include "server/dispatch/waiting_room.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "channel/little_endian.h"
#include "loopback.h"

namespace {

using namespace std::chrono_literals;
using varnel::test::LoopbackPair;
using varnel::test::makeLoopbackPair;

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
  EXPECT_EQ(room.takeWhole().bytes, login);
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

// All from 127.0.0.1: over a cap the newest connection not yet whole goes,
// never one whose request is whole.
TEST(WaitingRoom, OverACapTheNewestNotYetWholeIsClosed) {
  for (bool perAddress : {true, false}) {
    SCOPED_TRACE(perAddress ? "per address" : "in all");
    WaitingRoom::Rules rules = loginRules();
    rules.perAddress = perAddress ? 2 : 0;
    rules.total = perAddress ? 0 : 2;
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
    EXPECT_EQ(room.size(), 2u);
    EXPECT_TRUE(room.hasWhole());
    EXPECT_EQ(room.handlesToRead(), std::vector<int>{handles[0]});
  }
}

}  // namespace
