#include "channel/connection.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "channel/little_endian.h"
#include "engine286/exception.h"
#include "loopback.h"
#include "support/temp_dir.h"

namespace {

using varnel::test::LoopbackPair;
using varnel::test::makeLoopbackPair;
using varnel::test::readUntilClosed;
using varnel::test::ScriptedClock;

constexpr auto kBound = std::chrono::seconds(20);  // a hang is a failure, not a wait

std::string pattern(size_t n, int seed = 7) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * seed + i / 251) % 256);
  return s;
}

std::string int32(int32_t v) {
  char b[4];
  varnel::storeInt32LE(b, v);
  return std::string(b, 4);
}

const std::string kPlantedReply = int32(-2) + std::string("Server disconnected.\0", 21);

// Exactly n bytes from a raw peer, or a test failure.
std::string readRaw(socket_t& s, size_t n) {
  std::string out(n, '\0');
  EXPECT_TRUE(s.read_exact(out.data(), n, 10)) << s.get_error_text();
  return out;
}

// True when nothing is waiting to be read on s (looked at without waiting).
bool nothingPending(socket_t& s) {
  char c;
  return s.read(&c, 1, 1, 0) == 0;
}

// A client and a server connection over one loopback TCP connection.
class ConnectionTest : public ::testing::Test {
 protected:
  ConnectionTest() : client_(WWWconnection::kMaxReplyLength) {
    client_.sock = pair_.client.get();
    server_.sock = pair_.server.get();
    client_.readLimitSeconds = 10;
    server_.readLimitSeconds = 10;
  }

  // Expects the planted failure reply, read back field by field.
  void expectPlantedReply(WWWconnection& c) {
    EXPECT_EQ(c.recvLength, 25u);
    EXPECT_EQ(c.recvPos, 0u);
    EXPECT_EQ(std::string(c.recvBuf.get(), c.recvLength), kPlantedReply);
    EXPECT_EQ(c.getInt(), -2);
    EXPECT_STREQ(c.getString(), "Server disconnected.");
    expectRefused([&] { c.getInt(); });
  }

  static void expectRefused(const std::function<void()>& read) {
    try {
      read();
      ADD_FAILURE() << "a read past the payload was not refused";
    } catch (const dbException& e) {
      EXPECT_EQ(e.getErrCode(), 0);
    }
  }

  varnel::test::TempDir dir_;
  LoopbackPair pair_ = makeLoopbackPair();
  WWWconnection client_;
  WWWconnection server_;
};

// ---------------------------------------------------------------- framing

TEST_F(ConnectionTest, RequestWithoutPayloadIsExactlyTheCode) {
  ASSERT_TRUE(client_.sendRequest(11));
  pair_.client->shutdown();
  EXPECT_EQ(readUntilClosed(*pair_.server), int32(11));
}

TEST_F(ConnectionTest, RequestWithPayloadIsCodeLengthAndBytes) {
  client_.putString("Employee");
  client_.putInt(-1);
  client_.putBytes("\x01\x02", 2);
  ASSERT_TRUE(client_.sendRequest(6));
  EXPECT_EQ(client_.sendUsed, 0u);
  pair_.client->shutdown();
  std::string payload = std::string("Employee\0", 9) + int32(-1) + "\x01\x02";
  EXPECT_EQ(readUntilClosed(*pair_.server), int32(6) + int32(15) + payload);
}

TEST_F(ConnectionTest, ReplyIsLengthAndBytes) {
  server_.putInt(-1);
  server_.putString("ok");
  ASSERT_TRUE(server_.flush());
  pair_.server->shutdown();
  EXPECT_EQ(readUntilClosed(*pair_.client), int32(7) + int32(-1) + std::string("ok\0", 3));
}

TEST_F(ConnectionTest, EmptySendBufferSendsNothing) {
  ASSERT_TRUE(server_.flush());
  pair_.server->shutdown();
  EXPECT_EQ(readUntilClosed(*pair_.client), "");
}

TEST_F(ConnectionTest, IntegersAreLittleEndian) {
  server_.putInt(0x01020304);
  EXPECT_EQ(std::string(server_.sendBuf.get(), 4), "\x04\x03\x02\x01");
}

TEST_F(ConnectionTest, TextIsSentWithItsNul) {
  client_.sendText("VarnelClient");
  char buf[32];
  ASSERT_TRUE(pair_.server->read_string(buf, sizeof buf, 10));
  EXPECT_STREQ(buf, "VarnelClient");
}

// ------------------------------------------------------------------ pieces

// Pieces of a block of n bytes: none when it goes in one block.
std::vector<size_t> expectedPieces(size_t n) {
  std::vector<size_t> pieces;
  if (n <= WWWconnection::kPieceSize) return pieces;
  for (size_t off = 0; off < n; off += WWWconnection::kPieceSize) {
    pieces.push_back(std::min(WWWconnection::kPieceSize, n - off));
  }
  return pieces;
}

TEST(ConnectionPieces, PieceRuleSplitsOnlyAboveOneBlock) {
  EXPECT_EQ(expectedPieces(65536), std::vector<size_t>{});
  EXPECT_EQ(expectedPieces(65537), (std::vector<size_t>{65536, 1}));
  EXPECT_EQ(expectedPieces(200000), (std::vector<size_t>{65536, 65536, 65536, 3392}));
}

class PieceTest : public ConnectionTest, public ::testing::WithParamInterface<size_t> {};

// The sender sends one block, or pieces each of which waits for its
// acknowledgement; a raw peer checks the bytes and the order.
TEST_P(PieceTest, SenderFollowsThePieceRule) {
  const size_t n = GetParam();
  const std::string payload = pattern(n);
  client_.putBytes(payload.data(), n);
  auto sending = std::async(std::launch::async, [&] { return client_.sendRequest(9); });

  socket_t& peer = *pair_.server;
  EXPECT_EQ(readRaw(peer, 8), int32(9) + int32(static_cast<int32_t>(n)));
  std::vector<size_t> pieces = expectedPieces(n);
  std::string received;
  if (pieces.empty()) {
    received = readRaw(peer, n);
  } else {
    for (size_t i = 0; i < pieces.size(); ++i) {
      received += readRaw(peer, pieces[i]);
      // Nothing more comes before the acknowledgement (checked once, it waits).
      if (i == 0 && n == 65537) {
        char c;
        EXPECT_EQ(peer.read(&c, 1, 1, 1), 0);
      }
      ASSERT_TRUE(peer.write("\x01", 1));
    }
  }
  ASSERT_EQ(sending.wait_for(kBound), std::future_status::ready);
  EXPECT_TRUE(sending.get());
  EXPECT_TRUE(received == payload);
  EXPECT_TRUE(nothingPending(*pair_.client));  // every acknowledgement was taken, no more
  pair_.client->shutdown();
  EXPECT_EQ(readUntilClosed(peer), "");
}

// The receiver takes one block, or acknowledges every piece with one byte 1.
TEST_P(PieceTest, ReceiverAcknowledgesEachPiece) {
  const size_t n = GetParam();
  const std::string payload = pattern(n, 13);
  auto receiving = std::async(std::launch::async, [&] { return client_.receive(); });

  socket_t& peer = *pair_.server;
  ASSERT_TRUE(peer.write(int32(static_cast<int32_t>(n)).data(), 4));
  std::vector<size_t> pieces = expectedPieces(n);
  if (pieces.empty()) {
    ASSERT_TRUE(peer.write(payload.data(), n));
  } else {
    size_t off = 0;
    for (size_t size : pieces) {
      ASSERT_TRUE(peer.write(payload.data() + off, size));
      off += size;
      EXPECT_EQ(readRaw(peer, 1), "\x01");
    }
  }
  ASSERT_EQ(receiving.wait_for(kBound), std::future_status::ready);
  EXPECT_TRUE(receiving.get());
  EXPECT_TRUE(nothingPending(peer));  // no acknowledgement beyond the rule
  EXPECT_EQ(client_.recvLength, n);
  EXPECT_EQ(client_.recvPos, 0u);
  EXPECT_TRUE(std::string(client_.recvBuf.get(), n) == payload);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PieceTest, ::testing::Values(1, 4096, 65536, 65537, 131072, 200000));

TEST_F(ConnectionTest, LargeRequestAndReplyBothWays) {
  const std::string request = pattern(200000, 3);
  const std::string reply = pattern(200000, 11);
  auto serving = std::async(std::launch::async, [&] {
    char code[4];
    if (!pair_.server->read_exact(code, 4, 10) || varnel::loadInt32LE(code) != 10) return false;
    if (!server_.receive()) return false;
    std::string got(server_.recvLength, '\0');
    server_.getBytes(got.data(), got.size());
    if (got != request) return false;
    server_.reset();
    server_.putBytes(reply.data(), reply.size());
    return server_.flush();
  });
  client_.putBytes(request.data(), request.size());
  ASSERT_TRUE(client_.sendRequest(10));
  ASSERT_TRUE(client_.receive());
  ASSERT_EQ(serving.wait_for(kBound), std::future_status::ready);
  EXPECT_TRUE(serving.get());
  ASSERT_EQ(client_.recvLength, reply.size());
  EXPECT_TRUE(std::string(client_.recvBuf.get(), client_.recvLength) == reply);
}

// The server's listener reads the start of a request before a worker takes
// the connection: the code, the length and the first piece, all the client
// sends before the first acknowledgement. The worker's connection reads those
// bytes first and the rest from the socket, acknowledging as the rule says.
TEST_F(ConnectionTest, ARequestBegunByTheListenerIsReadWhole) {
  const std::string request = pattern(200000, 5);
  client_.putBytes(request.data(), request.size());
  auto sending = std::async(std::launch::async, [&] { return client_.sendRequest(9); });
  server_.setReadAhead(readRaw(*pair_.server, 8 + WWWconnection::kPieceSize));
  EXPECT_TRUE(server_.hasReadAhead());

  int32_t code = 0;
  ASSERT_TRUE(server_.readRequestCode(code, 10));
  EXPECT_EQ(code, 9);
  ASSERT_TRUE(server_.receive());
  ASSERT_EQ(sending.wait_for(kBound), std::future_status::ready);
  EXPECT_TRUE(sending.get());
  EXPECT_TRUE(std::string(server_.recvBuf.get(), server_.recvLength) == request);
  EXPECT_FALSE(server_.hasReadAhead());
  EXPECT_EQ(server_.takeReadAhead(), "");

  // What a request did not use stays, to go back with the socket.
  server_.setReadAhead(int32(11) + "xy");
  ASSERT_TRUE(server_.readRequestCode(code, 10));
  EXPECT_EQ(code, 11);
  EXPECT_EQ(server_.takeReadAhead(), "xy");
  EXPECT_FALSE(server_.hasReadAhead());
}

// ----------------------------------------------------------- failed receive

TEST_F(ConnectionTest, FailedReceivePlantsTheDisconnectedReply) {
  struct Case {
    const char* name;
    std::function<void(LoopbackPair&)> peer;  // what the server end does
  };
  const std::vector<Case> cases = {
      {"peer closed", [](LoopbackPair& p) { p.server->close(); }},
      {"broken after length",
       [](LoopbackPair& p) {
         p.server->write(int32(100).data(), 4);
         p.server->write("0123456789", 10);
         p.server->close();
       }},
      {"broken between pieces",
       [](LoopbackPair& p) {
         std::string piece = pattern(65536);
         p.server->write(int32(200000).data(), 4);
         p.server->write(piece.data(), piece.size());
         char ack;
         p.server->read_exact(&ack, 1, 10);
         p.server->close();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackPair pair = makeLoopbackPair();
    WWWconnection conn(WWWconnection::kMaxReplyLength);
    conn.sock = pair.client.get();
    conn.readLimitSeconds = 10;
    auto peer = std::async(std::launch::async, [&] { c.peer(pair); });
    EXPECT_FALSE(conn.receive());
    ASSERT_EQ(peer.wait_for(kBound), std::future_status::ready);
    expectPlantedReply(conn);
  }
}

// The 180-second limit is played out by the socket's clock: no real wait.
TEST_F(ConnectionTest, TimedOutReceivePlantsTheDisconnectedReply) {
  EXPECT_EQ(WWWconnection().readLimitSeconds, 180);
  client_.readLimitSeconds = 180;
  // Silent peer: the read starts at 0 and the first wait already sees 180.001 s.
  ScriptedClock silent({{0, nullptr}, {180001, nullptr}});
  pair_.client->set_clock([&] { return silent(); });
  EXPECT_FALSE(client_.receive());
  expectPlantedReply(client_);

  // Length and part of the payload arrive, the rest never does.
  ASSERT_TRUE(pair_.server->write((int32(10) + "01234").data(), 9));
  ScriptedClock partial({{0, nullptr}, {0, nullptr}, {0, nullptr}, {180001, nullptr}});
  pair_.client->set_clock([&] { return partial(); });
  EXPECT_FALSE(client_.receive());
  expectPlantedReply(client_);
}

TEST_F(ConnectionTest, ReceiveWithoutSocketFailsCleanly) {
  WWWconnection lone;
  EXPECT_FALSE(lone.receive());
  expectPlantedReply(lone);
  EXPECT_FALSE(lone.sendRequest(1));
  expectRefused([&] { lone.sendText("x"); });
}

// --------------------------------------------------------- hostile inputs

TEST_F(ConnectionTest, HostileInputsFailCleanly) {
  struct Case {
    const char* name;
    std::string wire;     // what the peer sends
    bool received;        // receive() result
    std::function<void(WWWconnection&)> reads;
  };
  auto refused = [](const std::function<void(WWWconnection&)>& read) {
    return [read](WWWconnection& c) { expectRefused([&] { read(c); }); };
  };
  const std::vector<Case> cases = {
      {"negative length", int32(-1) + "abcd", false, nullptr},
      {"most negative length", int32(INT32_MIN), false, nullptr},
      {"length above the cap", int32(64 * 1024 * 1024 + 1), false, nullptr},
      {"largest length", int32(INT32_MAX), false, nullptr},
      {"text without NUL", int32(3) + "abc", true,
       [&](WWWconnection& c) {
         expectRefused([&] { c.getString(); });
         EXPECT_EQ(c.recvPos, 0u);
         char b[3];
         EXPECT_EQ(c.getBytes(b, 3), 3u);
       }},
      {"more fields than sent", int32(4) + int32(5), true,
       [&](WWWconnection& c) {
         EXPECT_EQ(c.getInt(), 5);
         expectRefused([&] { c.getInt(); });
         expectRefused([&] { c.getString(); });
         char b;
         expectRefused([&] { c.getBytes(&b, 1); });
         EXPECT_EQ(c.getBytes(&b, 0), 0u);
       }},
      {"integer cut short", int32(2) + "ab", true, refused([](WWWconnection& c) { c.getInt(); })},
      {"empty payload", int32(0), true, refused([](WWWconnection& c) { c.getString(); })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackPair pair = makeLoopbackPair();
    WWWconnection conn;  // the server's cap
    conn.sock = pair.server.get();
    conn.readLimitSeconds = 10;
    ASSERT_TRUE(pair.client->write(c.wire.data(), c.wire.size()));
    pair.client->shutdown();
    EXPECT_EQ(conn.receive(), c.received);
    if (!c.received) {
      EXPECT_EQ(conn.recvCapacity, WWWconnection::kInitialBufferSize);  // nothing allocated
      expectPlantedReply(conn);
    } else {
      c.reads(conn);
    }
  }
}

// A short payload after a long one: the old bytes behind it are not read.
TEST_F(ConnectionTest, ReadsNeverReachAnEarlierPayload) {
  std::string first = std::string("first text\0second text\0", 23);
  std::string wire = int32(static_cast<int32_t>(first.size())) + first + int32(3) + "xyz";
  ASSERT_TRUE(pair_.client->write(wire.data(), wire.size()));
  ASSERT_TRUE(server_.receive());
  EXPECT_STREQ(server_.getString(), "first text");
  ASSERT_TRUE(server_.receive());
  EXPECT_EQ(server_.recvLength, 3u);
  expectRefused([&] { server_.getString(); });
  server_.reset();
  expectRefused([&] { server_.getString(); });
}

TEST_F(ConnectionTest, ReceiveCapIsPerConnection) {
  WWWconnection small(10);
  small.sock = pair_.server.get();
  small.readLimitSeconds = 10;
  std::string wire = int32(10) + pattern(10) + int32(11) + pattern(11);
  ASSERT_TRUE(pair_.client->write(wire.data(), wire.size()));
  EXPECT_TRUE(small.receive());
  EXPECT_FALSE(small.receive());
  EXPECT_EQ(WWWconnection().maxReceiveLength, 64u * 1024 * 1024);
  EXPECT_EQ(client_.maxReceiveLength, 1024u * 1024 * 1024);
}

// A receive capped below the connection's own cap refuses a longer message on
// its length alone, takes one of exactly the cap, and says why it failed: a
// message that never began leaves the stream in step, the others do not.
TEST_F(ConnectionTest, AFailedReceiveSaysWhy) {
  using Failure = WWWconnection::ReceiveFailure;
  struct Case {
    const char* name;
    std::string wire;  // what the peer sends before it closes
    Failure failure;
  };
  const std::vector<Case> cases = {
      {"exactly the cap", int32(100) + pattern(100), Failure::none},
      {"one byte above the cap", int32(101) + pattern(101), Failure::tooLong},
      {"a negative length", int32(-5), Failure::tooLong},
      {"nothing", "", Failure::nothing},
      {"cut inside the length", "\x01\x02", Failure::brokeOff},
      {"cut inside the payload", int32(100) + "0123456789", Failure::brokeOff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackPair pair = makeLoopbackPair();
    WWWconnection conn(WWWconnection::kMaxReplyLength);
    conn.sock = pair.client.get();
    conn.readLimitSeconds = 10;
    ASSERT_TRUE(pair.server->write(c.wire.data(), c.wire.size()));
    pair.server->shutdown();
    EXPECT_EQ(conn.receive(100), c.failure == Failure::none);
    EXPECT_EQ(conn.lastReceiveFailure(), c.failure);
    if (c.failure == Failure::tooLong) {
      EXPECT_EQ(conn.recvCapacity, WWWconnection::kInitialBufferSize);  // nothing allocated
    }
    if (c.failure != Failure::none) expectPlantedReply(conn);
  }
}

// With the pace counted from the wait, a reply that trickles in is dropped
// once the read limit plus its size at the rate has passed (both small here),
// though bytes keep coming.
TEST_F(ConnectionTest, ATrickledReplyIsDroppedAtItsDeadline) {
  client_.readLimitSeconds = 1;
  client_.pace.minimumBytesPerSecond = 1 << 20;
  client_.pace.graceSeconds = 1;
  client_.pace.countFromWait = true;
  std::atomic<bool> done{false};
  auto trickling = std::async(std::launch::async, [&] {
    const std::string wire = int32(30000) + pattern(30000);
    for (char byte : wire) {  // 50 bytes a second: ten minutes for the whole
      if (done || !pair_.server->write(&byte, 1)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  EXPECT_FALSE(client_.receive());
  EXPECT_EQ(client_.lastReceiveFailure(), WWWconnection::ReceiveFailure::brokeOff);
  expectPlantedReply(client_);
  done = true;
  ASSERT_EQ(trickling.wait_for(kBound), std::future_status::ready);
}

// The payload is handed over in the buffer it arrived in; the connection
// goes on with a fresh one.
TEST_F(ConnectionTest, TakingThePayloadHandsOverItsBuffer) {
  const std::string first = pattern(200000, 3);
  server_.putBytes(first.data(), first.size());
  auto sending = std::async(std::launch::async, [&] { return server_.flush(); });
  ASSERT_TRUE(client_.receive());
  ASSERT_EQ(sending.wait_for(kBound), std::future_status::ready);
  ASSERT_TRUE(sending.get());
  const char* arrivedIn = client_.recvBuf.get();

  WWWconnection::TakenPayload taken = client_.takeReceived();
  EXPECT_EQ(taken.bytes.get(), arrivedIn);
  ASSERT_EQ(taken.length, first.size());
  EXPECT_TRUE(std::string(taken.bytes.get(), taken.length) == first);
  EXPECT_NE(client_.recvBuf.get(), arrivedIn);
  EXPECT_EQ(client_.recvCapacity, WWWconnection::kInitialBufferSize);
  EXPECT_EQ(client_.recvLength, 0u);

  server_.putString("next");
  ASSERT_TRUE(server_.flush());
  ASSERT_TRUE(client_.receive());
  EXPECT_STREQ(client_.getString(), "next");
  EXPECT_TRUE(std::string(taken.bytes.get(), taken.length) == first);  // untouched
}

// ------------------------------------------------------------------ sending

TEST_F(ConnectionTest, FailedFlushKeepsTheAssembledBytes) {
  win_socket closed("127.0.0.1:1");
  WWWconnection conn;
  conn.sock = &closed;
  conn.putString("kept");
  EXPECT_FALSE(conn.flush());
  EXPECT_EQ(conn.sendUsed, 5u);
  EXPECT_FALSE(conn.sendRequest(5));
  EXPECT_EQ(conn.sendUsed, 5u);
  expectRefused([&] { conn.sendRaw("x", 1); });
  char b;
  expectRefused([&] { conn.receiveRaw(&b, 1); });
  conn.receiveRaw(&b, 0);  // reads nothing, succeeds
}

// ------------------------------------------------------------------- growth

TEST(ConnectionBuffers, GrowByDoublingToAtLeastWhatIsNeeded) {
  struct Case {
    size_t first, second;  // two appends to a new buffer
    size_t capacity;
  };
  const std::vector<Case> cases = {
      {10000, 0, 10000},   // max(8192, 10000)
      {4096, 0, 8192},     // used + n equal to the capacity counts as full
      {4095, 0, 4096},
      {4000, 100, 8192},
      {3000, 20000, 23000},
  };
  // Used + n reaching the capacity grows even for n = 0, so used stays below it.
  WWWconnection full;
  full.append(pattern(4095).data(), 4095);
  full.extendBuffer(0);
  EXPECT_EQ(full.sendCapacity, 4096u);
  full.extendBuffer(1);
  EXPECT_EQ(full.sendCapacity, 8192u);

  for (const Case& c : cases) {
    WWWconnection conn;
    EXPECT_EQ(conn.sendCapacity, 4096u);
    std::string a = pattern(c.first), b = pattern(c.second, 5);
    conn.append(a.data(), a.size());
    if (!b.empty()) conn.append(b.data(), b.size());
    EXPECT_EQ(conn.sendCapacity, c.capacity) << c.first << "+" << c.second;
    EXPECT_EQ(conn.sendUsed, c.first + c.second);
    EXPECT_TRUE(std::string(conn.sendBuf.get(), conn.sendUsed) == a + b);
    conn.sendBuf[conn.sendCapacity] = '\0';  // capacity + 1 bytes exist (ASan checks)
    conn.reset();
    EXPECT_EQ(conn.sendCapacity, c.capacity);  // never shrinks
    EXPECT_EQ(conn.sendUsed, 0u);
  }
}

TEST(ConnectionBuffers, ReceiveBufferFollowsTheSameRule) {
  WWWconnection conn;
  char* start = conn.reserveReceive(10000);
  EXPECT_EQ(start, conn.recvBuf.get());
  EXPECT_EQ(conn.recvCapacity, 10000u);
  EXPECT_EQ(conn.recvPos, 10000u);
  conn.recvBuf[conn.recvCapacity] = '\0';
}

TEST(ConnectionBuffers, ExtendBufferReturnsThePlaceOfTheNewBytes) {
  WWWconnection conn;
  conn.putString("ab");
  char* place = conn.extendBuffer(4);
  EXPECT_EQ(place, conn.sendBuf.get() + 3);
  EXPECT_EQ(conn.sendUsed, 7u);
}

}  // namespace
