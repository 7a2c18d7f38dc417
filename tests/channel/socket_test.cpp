/*
 * Tests win_socket and socket_t against real loopback connections: address parsing, connect
 * retries, reads under time limits, writes to gone peers, accept under cancellation, descriptor
 * shortage and failing options, and the shutdown and close life cycle. Timing and failure paths
 * are reached through hooks rather than real waits: set_pause records connect pauses, set_clock
 * feeds ScriptedClock times to reads, and a subclass overrides set_accepted_options. Most tests
 * take connected ends from makeLoopbackPair, and raw POSIX calls check what the sockets did at the
 * kernel level.
 */
#include "channel/socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "loopback.h"
#include "platform/system_error_text.h"
#include "support/temp_dir.h"

namespace {

using varnel::test::LoopbackPair;
using varnel::test::listenOnLoopback;
using varnel::test::loopbackAddress;
using varnel::test::makeLoopbackPair;
using varnel::test::ScriptedClock;

// Each test gets its own TempDir for its whole run.
class SocketTest : public ::testing::Test {
 protected:
  varnel::test::TempDir dir_;
};

std::string errorText(socket_t& s) { return s.get_error_text(); }

// getsockname gives the address in network byte order, so callers compare it with htonl of the
// INADDR constants.
in_addr_t boundAddress(socket_t& s) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  EXPECT_EQ(getsockname(s.get_handle(), reinterpret_cast<sockaddr*>(&sa), &len), 0);
  return sa.sin_addr.s_addr;
}

// ------------------------------------------------------------ addresses

TEST_F(SocketTest, AddressTextIsSplitIntoHostAndSixteenBitPort) {
  struct Case {
    std::string text;
    bool valid;
    std::string host;
    uint16_t port;
  };
  // Ports must be rejected, not truncated: 70000 taken modulo 65536 would be 4464. A 255-character
  // host passes but 256 fails, and sign characters, trailing text and empty ports are refused.
  const std::vector<Case> cases = {
      {"localhost:8001", true, "localhost", 8001},
      {"LOCALHOST:8001", true, "LOCALHOST", 8001},
      {":8125", true, "", 8125},
      {"10.1.2.3:65535", true, "10.1.2.3", 65535},
      {std::string(255, 'h') + ":80", true, std::string(255, 'h'), 80},
      {"host", false, "", 0},
      {"host:70000", false, "", 0},   // never wrapped to 4464
      {"host:65536", false, "", 0},
      {"host:", false, "", 0},
      {"host:80x", false, "", 0},
      {"host:-1", false, "", 0},
      {"host:+80", false, "", 0},
      {std::string(256, 'h') + ":80", false, "", 0},
  };
  for (const Case& c : cases) {
    // Host and port are compared only when both the expected and the actual verdicts are valid, so
    // a wrong verdict is reported once, by the validity check.
    std::string host = "unchanged";
    uint16_t port = 0;
    bool valid = win_socket::split_address(c.text, host, port);
    EXPECT_EQ(valid, c.valid) << c.text;
    if (c.valid && valid) {
      EXPECT_EQ(host, c.host) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

TEST_F(SocketTest, BadAddressesFailOpenAndConnectWithBadAddress) {
  // One text without a colon, one with an out-of-range port, one with an overlong host.
  const std::vector<std::string> bad = {"host", "localhost:70000", std::string(256, 'h') + ":80"};
  for (const std::string& text : bad) {
    win_socket listener(text.c_str());
    EXPECT_FALSE(listener.open(5)) << text;
    EXPECT_EQ(listener.get_error_code(), socket_t::bad_address) << text;
    EXPECT_EQ(errorText(listener), "bad address") << text;
    EXPECT_EQ(listener.get_handle(), -1) << text;

    win_socket client(text.c_str());
    EXPECT_FALSE(client.connect(1, 0)) << text;
    EXPECT_EQ(client.get_error_code(), socket_t::bad_address) << text;
    // Zero attempts: the address is refused before any connection is tried.
    EXPECT_EQ(client.get_attempts_made(), 0) << text;
  }
}

TEST_F(SocketTest, LocalhostInAnyCaseListensOnAllInterfaces) {
  for (const char* text : {"localhost:0", "LOCALHOST:0", "LocalHost:0", ":0"}) {
    auto s = socket_t::create_global(text, 5);
    ASSERT_TRUE(s->is_ok()) << text << ": " << errorText(*s);
    EXPECT_EQ(boundAddress(*s), htonl(INADDR_ANY)) << text;
  }
  auto loopback = socket_t::create_global("127.0.0.1:0", 5);
  ASSERT_TRUE(loopback->is_ok());
  EXPECT_EQ(boundAddress(*loopback), htonl(INADDR_LOOPBACK));
}

// -------------------------------------------------------------- connect

// A port that is bound but not listening: connecting to it is refused.
struct RefusingPort {
  int fd = -1;
  int port = 0;
  // Bound but never put into listen, so connects to its port are refused; port 0 lets the kernel
  // choose, and getsockname reads the choice back.
  RefusingPort() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
  }
  ~RefusingPort() { ::close(fd); }
};

TEST_F(SocketTest, RefusedConnectMakesAllAttemptsWithPausesBetween) {
  RefusingPort refusing;
  // n attempts give n-1 pauses, each of the seconds passed to connect: 3 attempts record {0, 0}.
  for (int attempts : {1, 3, 5}) {
    win_socket client(loopbackAddress(refusing.port).c_str());
    std::vector<int> pauses;
    // The hook replaces real sleeping and records the seconds each pause asked for.
    client.set_pause([&](int seconds) { pauses.push_back(seconds); });
    EXPECT_FALSE(client.connect(attempts, 0));
    EXPECT_EQ(client.get_attempts_made(), attempts);
    EXPECT_EQ(pauses, std::vector<int>(attempts - 1, 0));
    EXPECT_EQ(client.get_error_code(), socket_t::connection_failed);
    EXPECT_EQ(errorText(client), "exceed limit of attempts of connection to server");
    EXPECT_EQ(client.get_handle(), -1);
  }
}

TEST_F(SocketTest, ConnectDefaultsAreSettable) {
  RefusingPort refusing;
  // The defaults are static and shared by all sockets, so they are saved and restored around the
  // argument-less connect, which uses them. The last checks pin the defaults at 5 attempts and 5
  // seconds.
  int savedAttempts = win_socket::default_connect_attempts;
  int savedPause = win_socket::default_connect_pause_seconds;
  win_socket::default_connect_attempts = 2;
  win_socket::default_connect_pause_seconds = 0;
  win_socket client(loopbackAddress(refusing.port).c_str());
  int pauses = 0;
  client.set_pause([&](int seconds) {
    EXPECT_EQ(seconds, 0);
    ++pauses;
  });
  EXPECT_FALSE(client.connect());
  EXPECT_EQ(client.get_attempts_made(), 2);
  EXPECT_EQ(pauses, 1);
  win_socket::default_connect_attempts = savedAttempts;
  win_socket::default_connect_pause_seconds = savedPause;
  EXPECT_EQ(savedAttempts, 5);
  EXPECT_EQ(savedPause, 5);
}

TEST_F(SocketTest, ConnectFailingOtherwiseReturnsAfterFirstAttempt) {
  // A listener whose queue is full drops new handshakes without refusing
  // them: the connect runs into its time limit, which is not worth a retry.
  auto listener = std::make_unique<win_socket>("127.0.0.1:0");
  // A backlog of 0 lets the queue fill after a few connections nobody accepts; the loop tries up
  // to 8.
  ASSERT_TRUE(listener->open(0));
  std::string address = loopbackAddress(listener->get_local_port());
  std::vector<std::unique_ptr<win_socket>> queued;
  for (int i = 0; i < 8; ++i) {
    auto client = std::make_unique<win_socket>(address.c_str());
    // A one-second limit keeps the dropped handshake's wait short.
    client->set_connect_time_limit(1);
    int pauses = 0;
    client->set_pause([&](int) { ++pauses; });
    // Connections that still fit are kept open so that they go on filling the queue.
    if (client->connect(5, 0)) {
      queued.push_back(std::move(client));
      continue;
    }
    EXPECT_EQ(client->get_attempts_made(), 1);
    EXPECT_EQ(pauses, 0);
    EXPECT_EQ(client->get_error_code(), ETIMEDOUT);
    EXPECT_EQ(errorText(*client), varnel::systemErrorText(ETIMEDOUT));
    // One timed-out connect is enough; leaving the loop means none timed out.
    return;
  }
  FAIL() << "the listen queue never filled";
}

TEST_F(SocketTest, ConnectedSocketsKnowTheirPeerAsDottedText) {
  LoopbackPair pair = makeLoopbackPair();
  ASSERT_NE(pair.server, nullptr);
  auto serverSide = pair.server->get_peer_name();
  auto clientSide = pair.client->get_peer_name();
  ASSERT_NE(serverSide, nullptr);
  ASSERT_NE(clientSide, nullptr);
  EXPECT_STREQ(serverSide.get(), "127.0.0.1");
  EXPECT_STREQ(clientSide.get(), "127.0.0.1");
}

// ----------------------------------------------------------------- reads

TEST_F(SocketTest, ReadOnSilentPeerReturnsZeroAtTheLimit) {
  LoopbackPair pair = makeLoopbackPair();
  char buf[4];
  // A 60-second limit played out by the clock: the limit is over at once.
  ScriptedClock clock({{0, nullptr}, {60000, nullptr}});
  pair.client->set_clock([&] { return clock(); });
  // Minimum and maximum 4 bytes: a time-out returns 0, sets ETIMEDOUT and leaves is_ok false.
  EXPECT_EQ(pair.client->read(buf, 4, 4, 60), 0);
  EXPECT_FALSE(pair.client->is_ok());
  EXPECT_EQ(pair.client->get_error_code(), ETIMEDOUT);
  // And with the real clock and a one-second limit.
  pair.client->set_clock(nullptr);
  EXPECT_EQ(pair.client->read(buf, 4, 4, 1), 0);
}

TEST_F(SocketTest, ReadOnClosedPeerIsBroken) {
  LoopbackPair pair = makeLoopbackPair();
  pair.server->close();
  char buf[4];
  // A closed peer gives -1 and broken_pipe, unlike the 0 of a time-out.
  EXPECT_EQ(pair.client->read(buf, 4, 4, 60), -1);
  EXPECT_EQ(pair.client->get_error_code(), socket_t::broken_pipe);
  EXPECT_EQ(errorText(*pair.client), "connection is broken");
}

TEST_F(SocketTest, ReadCollectsPartsUntilMinimum) {
  LoopbackPair pair = makeLoopbackPair();
  ASSERT_TRUE(pair.server->write("ab", 2));
  // The second part comes 50 ms later, so the read must wait again after two bytes to reach its
  // minimum of 4.
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pair.server->write("cd", 2);
  });
  char buf[8] = {};
  EXPECT_EQ(pair.client->read(buf, 4, 8, 10), 4);
  late.join();
  EXPECT_EQ(std::string(buf, 4), "abcd");
  EXPECT_TRUE(pair.client->is_ok());
}

// The limit of a read is one deadline from the call: a first part after 100 s
// and a second 30 s later leave 50 s for the rest.
TEST_F(SocketTest, ReadInPartsKeepsTheRemainingLimit) {
  LoopbackPair pair = makeLoopbackPair();
  // Builds a step action that writes one byte from the server, so the byte arrives just as the
  // read is about to wait.
  auto send = [&](const char* part) { return [&, part] { ASSERT_TRUE(pair.server->write(part, 1)); }; };
  // Clock calls: start of read, then before each wait for data.
  ScriptedClock clock({{0, nullptr}, {0, send("a")}, {100000, send("b")}, {130000, send("c")}});
  pair.client->set_clock([&] { return clock(); });
  char buf[3] = {};
  EXPECT_EQ(pair.client->read(buf, 3, 3, 180), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  EXPECT_EQ(clock.calls(), 4u);
}

TEST_F(SocketTest, ReadInPartsEndsWithBytesSoFarWhenTheLimitIsSpent) {
  LoopbackPair pair = makeLoopbackPair();
  auto send = [&](const char* part) { return [&, part] { ASSERT_TRUE(pair.server->write(part, 1)); }; };
  // After a and b, the fourth call reports 181000, past the 180000 deadline, so the read returns
  // its 2 bytes and ETIMEDOUT.
  ScriptedClock clock({{0, nullptr}, {0, send("a")}, {100000, send("b")}, {181000, nullptr}});
  pair.client->set_clock([&] { return clock(); });
  char buf[3] = {};
  EXPECT_EQ(pair.client->read(buf, 3, 3, 180), 2);
  EXPECT_EQ(std::string(buf, 2), "ab");
  EXPECT_EQ(pair.client->get_error_code(), ETIMEDOUT);
}

TEST_F(SocketTest, TextsTravelWithTheirNul) {
  LoopbackPair pair = makeLoopbackPair();
  ASSERT_TRUE(pair.client->write_string("TarvoClient.exe"));
  char buf[64];
  // The NUL sent by write_string ends the text; 5 is the time limit.
  ASSERT_TRUE(pair.server->read_string(buf, sizeof buf, 5));
  EXPECT_STREQ(buf, "TarvoClient.exe");

  // A text longer than the buffer is refused, not overrun.
  ASSERT_TRUE(pair.client->write_string("0123456789"));
  char small[4];
  // small holds 3 characters and a NUL, so the 10-character text fails with EMSGSIZE.
  EXPECT_FALSE(pair.server->read_string(small, sizeof small, 5));
  EXPECT_EQ(pair.server->get_error_code(), EMSGSIZE);
}

// ---------------------------------------------------------------- writes

TEST_F(SocketTest, WritingToClosedPeerFailsWithoutKillingTheProcess) {
  LoopbackPair pair = makeLoopbackPair();
  pair.server->close();
  std::vector<char> block(65536, 'x');
  bool failed = false;
  // Early 64 KiB writes can still land in buffers before the close is seen, so up to 100 are tried
  // until one fails.
  for (int i = 0; i < 100 && !failed; ++i) failed = !pair.client->write(block.data(), block.size());
  // Reaching this line shows no fatal SIGPIPE; the code is EPIPE or ECONNRESET depending on
  // timing.
  ASSERT_TRUE(failed);  // still alive: no SIGPIPE
  int code = pair.client->get_error_code();
  EXPECT_TRUE(code == EPIPE || code == ECONNRESET) << code;
}

// Without a wait: what fits, then nothing while the peer reads nothing, then
// a failure once the peer has gone.
TEST_F(SocketTest, WriteSomeTakesWhatFitsAndNeverWaits) {
  LoopbackPair pair = makeLoopbackPair();
  std::vector<char> block(1 << 20, 'x');
  int64_t taken = 0;
  int n = 0;
  while ((n = pair.client->write_some(block.data(), block.size())) > 0) taken += n;
  EXPECT_EQ(n, 0) << "full: nothing taken, no failure";
  EXPECT_GT(taken, 0);
  EXPECT_EQ(pair.client->get_error_code(), socket_t::ok);
  // An abortive close resets the connection, so the client's writes fail instead of queuing behind
  // a full buffer.
  pair.server->set_abortive_close();
  pair.server->close();
  // Polls up to 100 times at 10 ms for the reset to reach the client.
  for (int i = 0; i < 100 && n == 0; i++) {
    n = pair.client->write_some(block.data(), block.size());
    if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(n, -1);
  int code = pair.client->get_error_code();
  EXPECT_TRUE(code == EPIPE || code == ECONNRESET) << code;
}

TEST_F(SocketTest, OperationsOnAClosedSocketReportNotOpened) {
  // Never opened: every operation fails with not_opened, yet close still returns true.
  win_socket s("127.0.0.1:1");
  char buf[4];
  EXPECT_EQ(s.read(buf, 1, 4, 1), -1);
  EXPECT_EQ(errorText(s), "socket not opened");
  EXPECT_FALSE(s.write("x", 1));
  EXPECT_EQ(s.get_error_code(), socket_t::not_opened);
  EXPECT_EQ(s.accept(), nullptr);
  EXPECT_EQ(s.get_peer_name(), nullptr);
  EXPECT_FALSE(s.read_string(buf, sizeof buf, 1));
  EXPECT_TRUE(s.close());
}

TEST_F(SocketTest, ErrorTextIsCutToTheBuffer) {
  // A text without a colon fails open with "bad address"; 5 bytes hold 4 characters and the NUL,
  // leaving "bad ".
  win_socket s("nocolon");
  s.open(5);
  char buf[5];
  s.get_error_text(buf, sizeof buf);
  EXPECT_STREQ(buf, "bad ");
}

// ---------------------------------------------------------------- accept

TEST_F(SocketTest, AcceptedSocketHasLingerAndNoDelay) {
  LoopbackPair pair = makeLoopbackPair();
  linger lg{};
  socklen_t len = sizeof lg;
  // The accepted end lingers 10 seconds on close; both ends have TCP_NODELAY.
  ASSERT_EQ(getsockopt(pair.server->get_handle(), SOL_SOCKET, SO_LINGER, &lg, &len), 0);
  EXPECT_EQ(lg.l_onoff, 1);
  EXPECT_EQ(lg.l_linger, 10);
  int noDelay = 0;
  len = sizeof noDelay;
  ASSERT_EQ(getsockopt(pair.server->get_handle(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &len), 0);
  EXPECT_NE(noDelay, 0);
  // len still holds sizeof noDelay from the call before.
  ASSERT_EQ(getsockopt(pair.client->get_handle(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &len), 0);
  EXPECT_NE(noDelay, 0);
}

TEST_F(SocketTest, CancelAcceptWakesABlockedAccept) {
  auto listener = listenOnLoopback();
  auto blocked = std::async(std::launch::async, [&] { return listener->accept(); });
  // Give the thread time to block; the result is the same if it has not yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The blocked accept returns null, and so does every later accept on this listener.
  EXPECT_TRUE(listener->cancel_accept());
  ASSERT_EQ(blocked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(blocked.get(), nullptr);
  EXPECT_EQ(listener->accept(), nullptr);  // stays cancelled
  EXPECT_TRUE(listener->close());
}

// Out of descriptors, accept keeps the connection waiting in the queue and
// takes it once descriptors are free again, instead of ending the listener.
TEST_F(SocketTest, AcceptWaitsOutADescriptorShortage) {
  auto listener = listenOnLoopback();
  int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  target.sin_port = htons(static_cast<uint16_t>(listener->get_local_port()));

  // The thread is running before the shortage (starting one may need a
  // descriptor, e.g. for the sanitizers' checks of its first calls) but calls
  // accept only once the limit is down: the kernel reserves the new descriptor
  // when accept4 starts waiting, so an earlier call would hold one already.
  std::unique_ptr<socket_t> accepted;
  // started, then the lower limit, then go: the thread runs before the shortage but calls accept
  // only after it; returned tells whether accept came back while short.
  std::atomic<bool> started{false};
  std::atomic<bool> go{false};
  std::atomic<bool> returned{false};
  std::thread accepting([&] {
    (void)listener->get_handle();  // the virtual calls below are checked now
    started = true;
    while (!go) std::this_thread::yield();
    accepted = listener->accept();
    returned = true;
  });
  while (!started) std::this_thread::yield();

  // No descriptor can be allocated below the lowest free one. While short,
  // nothing but the accepting thread runs code that might need one.
  int lowestFree = fcntl(listener->get_handle(), F_DUPFD_CLOEXEC, 0);
  if (lowestFree >= 0) ::close(lowestFree);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowestFree);
  bool short_ = lowestFree >= 0 && setrlimit(RLIMIT_NOFILE, &tight) == 0;
  go = true;
  // Without a shortage, cancel_accept releases the waiting thread before the test fails.
  if (!short_) {
    listener->cancel_accept();
    accepting.join();
    ::close(client);
    FAIL() << "could not bring about a descriptor shortage";
  }
  // The client descriptor already exists, so connect needs no new one and completes into the
  // listen queue.
  int connected = ::connect(client, reinterpret_cast<sockaddr*>(&target), sizeof target);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // After 300 ms of shortage, accept must still be waiting.
  bool returnedWhileShort = returned;
  EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  // Restoring the limit lets accept take the queued connection; with no connection, cancelling
  // keeps join from hanging.
  if (connected != 0) listener->cancel_accept();  // never leave the thread blocked
  accepting.join();

  ASSERT_EQ(connected, 0);
  EXPECT_FALSE(returnedWhileShort);  // neither an early null nor a connection without a descriptor
  ASSERT_NE(accepted, nullptr);
  // MSG_NOSIGNAL turns a failure into an error return instead of SIGPIPE.
  ASSERT_EQ(::send(client, "x", 1, MSG_NOSIGNAL), 1);
  char byte = 0;
  EXPECT_EQ(accepted->read(&byte, 1, 1, 10), 1);
  EXPECT_EQ(byte, 'x');
  ::close(client);
}

// A listener whose option call fails once, as on a connection the peer has
// already reset.
class FlakyListener : public win_socket {
 public:
  using win_socket::win_socket;
  // How many accepted connections fail their options before the real setting takes over.
  int failuresLeft = 1;

 protected:
  bool set_accepted_options(int fd) override {
    if (failuresLeft > 0) {
      --failuresLeft;
      // errno is set as a real failing option call would set it.
      errno = EINVAL;
      return false;
    }
    return win_socket::set_accepted_options(fd);
  }
};

TEST_F(SocketTest, FailedOptionsDropOnlyThatConnection) {
  FlakyListener listener("127.0.0.1:0");
  ASSERT_TRUE(listener.open(5));
  std::string address = loopbackAddress(listener.get_local_port());
  win_socket first(address.c_str());
  win_socket second(address.c_str());
  // Both connect before any accept, so both wait in the queue and the first meets the failure.
  ASSERT_TRUE(first.connect(1, 0));
  ASSERT_TRUE(second.connect(1, 0));

  // accept drops the first connection and returns the second, with the listener still ok.
  auto accepted = listener.accept();
  ASSERT_NE(accepted, nullptr);
  EXPECT_TRUE(listener.is_ok());
  char byte = 0;
  EXPECT_EQ(first.read(&byte, 1, 1, 10), -1);  // dropped: closed by the server
  EXPECT_EQ(first.get_error_code(), socket_t::broken_pipe);
  ASSERT_TRUE(accepted->write("!", 1));
  EXPECT_EQ(second.read(&byte, 1, 1, 10), 1);  // the next connection is served
  EXPECT_EQ(byte, '!');
}

TEST_F(SocketTest, ShutdownAndCloseFollowTheLifeCycle) {
  LoopbackPair pair = makeLoopbackPair();
  EXPECT_TRUE(pair.client->shutdown());
  char byte;
  // After shutdown the client counts as not opened, and the server's read sees the end as
  // broken_pipe.
  EXPECT_EQ(pair.client->read(&byte, 1, 1, 1), -1);  // no longer open
  EXPECT_EQ(pair.client->get_error_code(), socket_t::not_opened);
  EXPECT_EQ(pair.server->read(&byte, 1, 1, 10), -1);  // the peer sees the end
  EXPECT_EQ(pair.server->get_error_code(), socket_t::broken_pipe);
  EXPECT_TRUE(pair.client->close());
  EXPECT_EQ(pair.client->get_handle(), -1);
  // Closing an already closed socket also returns true.
  EXPECT_TRUE(pair.client->close());
}

TEST_F(SocketTest, ConnectFactoryGivesAConnectedSocket) {
  auto listener = listenOnLoopback();
  // One attempt with no pause.
  auto client = socket_t::connect(loopbackAddress(listener->get_local_port()).c_str(),
                                  socket_t::sock_global_domain, 1, 0);
  ASSERT_TRUE(client->is_ok()) << errorText(*client);
  auto server = listener->accept();
  ASSERT_NE(server, nullptr);
  ASSERT_TRUE(client->write("ping", 4));
  char buf[4];
  // read_exact wants all 4 bytes within 5 seconds.
  ASSERT_TRUE(server->read_exact(buf, 4, 5));
  EXPECT_EQ(std::string(buf, 4), "ping");
}

}  // namespace
