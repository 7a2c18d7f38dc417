/*
 * Implements the TCP socket on BSD calls, IPv4 only. Address text "host:port" is split by
 * split_address and resolved by lookupIPv4 before open() binds a listener or connect() tries each
 * address through connect_once. Reads and writes with a limit fix one deadline up front and wait
 * with poll before each recv or send, timed by now_ms(), which an injected clock can replace. Each
 * operation leaves its outcome in error for is_ok(), get_error_code() and get_error_text(); state
 * guards the I/O calls and lets cancel_accept() stop a blocked accept() from another thread.
 */
#include "channel/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/system_error_text.h"

namespace {

// How long close() of an accepted connection may block while queued data is still going out.
constexpr int kLingerSeconds = 10;
constexpr int kListenerSendBuffer = 1048576;
// Pause before accept() is retried after a shortage, so the listener does not spin while no
// descriptor is free.
constexpr auto kDescriptorShortagePause = std::chrono::milliseconds(100);

// Errors accept() reports for one connection (Linux passes pending network
// errors of the new connection up through accept); the listener is fine.
bool isTransientAcceptError(int e) {
  switch (e) {
    case EINTR:
    case EAGAIN:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:  // a firewall rule refused this one connection
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case ETIMEDOUT:
      return true;
    default:
      return false;
  }
}

// Running out of descriptors or buffers passes when other sessions end.
bool isResourceShortage(int e) {
  return e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM;
}

// Monotonic, so a change of the wall clock neither stretches nor cuts a time limit.
int64_t steadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A deadline already past gives 0, so poll checks once and returns at once; the cut to INT_MAX
// keeps the int conversion in range.
int clampToPollTimeout(int64_t ms) {
  if (ms < 0) return 0;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// A name under "invalid" never resolves (RFC 6761): no name server is asked,
// so it fails at once, reachable network or not.
bool isInvalidName(const std::string& host) {
  // Example: "db.Invalid." loses its dot and ends in "invalid" after a dot, so it is rejected;
  // "notinvalid" ends in it too, but the character before is 't', so it is looked up.
  std::string name = host;
  if (!name.empty() && name.back() == '.') name.pop_back();
  constexpr const char kInvalid[] = "invalid";
  const size_t n = sizeof kInvalid - 1;
  if (name.size() < n || strcasecmp(name.c_str() + name.size() - n, kInvalid) != 0) return false;
  return name.size() == n || name[name.size() - n - 1] == '.';
}

// IPv4 addresses of a host in the order the resolver gives them; an empty host
// means this machine (loopback). 0, or the resolver's EAI_ code (EAI_NONAME
// when the host has no IPv4 address).
int lookupIPv4(const std::string& host, std::vector<in_addr>& out) {
  if (isInvalidName(host)) return EAI_NONAME;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  // A null node without AI_PASSIVE makes getaddrinfo give the loopback address.
  if (int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), nullptr, &hints, &list); rc != 0) return rc;
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
      out.push_back(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr);
    }
  }
  freeaddrinfo(list);
  // A resolver answer with no IPv4 entry counts as no such name.
  return out.empty() ? EAI_NONAME : 0;
}

bool listensOnEveryInterface(const std::string& host) {
  // "localhost" is treated like an empty host: every interface, not loopback only.
  return host.empty() || strcasecmp(host.c_str(), "localhost") == 0;
}

}  // namespace

// ---------------------------------------------------------------- socket_t

bool socket_t::read_exact(void* buf, size_t n, int timeout) {
  // read returns an int, so a count beyond INT_MAX could never compare equal.
  if (n > static_cast<size_t>(INT_MAX)) return false;
  // min and max are both n: only a full read succeeds; a short read after the time-out, or -1,
  // fails.
  return read(buf, n, n, timeout) == static_cast<int>(n);
}

std::string socket_t::get_error_text() {
  // Text longer than 511 characters is cut.
  char buf[512];
  get_error_text(buf, sizeof buf);
  return buf;
}

std::unique_ptr<socket_t> socket_t::create_global(const char* address, int listen_queue_size) {
  // Returned even when open failed, so the caller reads the reason from the socket.
  auto s = std::make_unique<win_socket>(address);
  s->open(listen_queue_size);
  return s;
}

std::unique_ptr<socket_t> socket_t::connect(const char* address, socket_domain /*domain*/,
                                            int attempts, int pause_seconds) {
  auto s = std::make_unique<win_socket>(address);
  s->connect(attempts, pause_seconds);
  return s;
}

int socket_t::check_listen_host(const std::string& host) {
  if (listensOnEveryInterface(host)) return 0;
  // The address text is "host:port", cut at its first colon.
  if (host.find(':') != std::string::npos) return EAI_NONAME;
  std::vector<in_addr> addresses;
  return lookupIPv4(host, addresses);
}

// -------------------------------------------------------------- win_socket

std::atomic<int> win_socket::default_connect_attempts{5};
std::atomic<int> win_socket::default_connect_pause_seconds{5};
std::atomic<int> win_socket::default_connect_time_limit{21};

// A null text becomes an empty address, which split_address then rejects.
win_socket::win_socket(const char* address_text) : address(address_text ? address_text : "") {}

win_socket::win_socket(int accepted_handle) : handle(accepted_handle) { state = ss_open; }

win_socket::~win_socket() { close(); }

bool win_socket::split_address(const std::string& text, std::string& host, uint16_t& port) {
  // The first colon splits, so "a:b:80" gives port text "b:80", which is rejected; a colon at 256
  // or later means a host of 256 characters or more.
  size_t colon = text.find(':');
  if (colon == std::string::npos || colon >= 256) return false;
  std::string digits = text.substr(colon + 1);
  // Five digits at most keep value small before the range check; "db:70000" passes here and fails
  // there.
  if (digits.empty() || digits.size() > 5) return false;
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return false;  // never wrapped to another port
  host = text.substr(0, colon);
  port = static_cast<uint16_t>(value);
  return true;
}

int64_t win_socket::now_ms() const {
  // The injected clock, when set, times reads and writes; connect_once always uses the system
  // clock.
  return clock ? clock() : steadyNowMs();
}

bool win_socket::open(int listen_queue_size) {
  // Any handle held before is released first, so open() may be called again on the same object.
  close();
  std::string host;
  uint16_t port = 0;
  if (!split_address(address, host, port)) {
    error = bad_address;
    return false;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = errno;
    return false;
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (listensOnEveryInterface(host)) {
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
  } else {
    std::vector<in_addr> addresses;
    if (lookupIPv4(host, addresses) != 0) {
      ::close(fd);
      error = bad_address;
      return false;
    }
    // Only the first resolved address is bound.
    sa.sin_addr = addresses.front();
  }
  int on = 1;
  // Lets the port be bound again while old connections on it are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, listen_queue_size) != 0) {
    // errno is saved before ::close, which could overwrite it.
    error = errno;
    ::close(fd);
    return false;
  }
  handle = fd;
  state = ss_open;
  error = ok;
  return true;
}

bool win_socket::connect(int attempts, int pause_seconds) {
  close();
  attempts_made = 0;
  std::string host;
  uint16_t port = 0;
  std::vector<in_addr> addresses;
  // Resolution happens once; every round retries the same addresses.
  if (!split_address(address, host, port) || lookupIPv4(host, addresses) != 0) {
    error = bad_address;
    return false;
  }
  // Example: attempts 3 against a refusing host makes 3 rounds with 2 pauses, then
  // connection_failed; attempts 0 or less still makes one round.
  for (;;) {
    ++attempts_made;
    for (const in_addr& a : addresses) {
      sockaddr_in target{};
      target.sin_family = AF_INET;
      target.sin_port = htons(port);
      target.sin_addr = a;
      bool refused = false;
      if (connect_once(target, refused)) return true;
      if (!refused) return false;  // only a refusal is worth another address or round
    }
    if (--attempts <= 0) {
      error = connection_failed;
      return false;
    }
    // An injected pause replaces the sleep, so tests need not wait.
    if (pause) {
      pause(pause_seconds);
    } else if (pause_seconds > 0) {
      std::this_thread::sleep_for(std::chrono::seconds(pause_seconds));
    }
  }
}

// The system's own connect time-out runs to minutes; the client waits for
// this on its user-interface thread, so the wait is bounded here.
bool win_socket::connect_once(const sockaddr_in& target, bool& refused) {
  refused = false;
  // Non-blocking only for the connect itself, so its wait can be bounded by connect_time_limit.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = errno;
    return false;
  }
  int failure = 0;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    failure = errno;
    // An interrupted non-blocking connect goes on in the background, so it is awaited like one in
    // progress.
    if (failure == EINPROGRESS || failure == EINTR) {
      // Example: connect_time_limit 21 sets a deadline 21,000 ms ahead; after a signal, poll waits
      // only for what is left.
      int64_t deadline = steadyNowMs() + static_cast<int64_t>(connect_time_limit) * 1000;
      pollfd p{fd, POLLOUT, 0};
      int r;
      do {
        r = poll(&p, 1, clampToPollTimeout(deadline - steadyNowMs()));
      } while (r < 0 && errno == EINTR);
      if (r < 0) {
        failure = errno;
      } else if (r == 0) {
        failure = ETIMEDOUT;
      } else {
        // Writability ends the wait either way; SO_ERROR gives 0 for a connection made, else the
        // reason it failed.
        socklen_t len = sizeof failure;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &len) != 0) failure = errno;
      }
    }
  }
  if (failure == 0) {
    // Back to blocking mode: reads and writes without a limit rely on recv and send blocking, and
    // those with a limit wait with poll first.
    int flags = fcntl(fd, F_GETFL);
    int on = 1;
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
      error = errno;
      ::close(fd);
      return false;
    }
    handle = fd;
    state = ss_open;
    error = ok;
    return true;
  }
  ::close(fd);
  error = failure;
  // A time-out or other failure ends connect() at once; only ECONNREFUSED lets it try on.
  refused = failure == ECONNREFUSED;
  return false;
}

int win_socket::wait_readable(int64_t deadline) {
  // poll also reports a closed or failed connection here; the following recv tells which.
  pollfd p{handle, POLLIN, 0};
  for (;;) {
    int r = poll(&p, 1, clampToPollTimeout(deadline - now_ms()));
    if (r > 0) return 1;
    if (r == 0) return 0;
    // After a signal the time left is measured again.
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
}

// The remaining limit is measured against one fixed deadline, so a message
// arriving in parts gets the whole limit, no more and no less.
int win_socket::read(void* buf, size_t min_size, size_t max_size, int timeout) {
  // Seconds become milliseconds in 64 bits, so a large limit cannot overflow; any negative means
  // no limit.
  return read_ms(buf, min_size, max_size, timeout < 0 ? -1 : static_cast<int64_t>(timeout) * 1000);
}

int win_socket::read_ms(void* buf, size_t min_size, size_t max_size, int64_t timeout_ms) {
  if (state != ss_open) {
    error = not_opened;
    return -1;
  }
  // The result is an int, so at most INT_MAX bytes are asked for.
  if (max_size > static_cast<size_t>(INT_MAX)) max_size = INT_MAX;
  if (min_size > max_size) {
    error = EINVAL;
    return -1;
  }
  // Nothing to read: success without touching the socket.
  if (max_size == 0) {
    error = ok;
    return 0;
  }
  int64_t deadline = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
  char* dest = static_cast<char*>(buf);
  size_t got = 0;
  for (;;) {
    // Without a deadline recv blocks directly.
    if (deadline >= 0) {
      int w = wait_readable(deadline);
      if (w < 0) return -1;
      if (w == 0) {
        // Example: min 8 with 5 bytes in when the limit runs out returns 5 with ETIMEDOUT; min 0
        // with nothing arriving returns 0 with ok.
        error = got < min_size ? ETIMEDOUT : ok;
        return static_cast<int>(got);
      }
    }
    // recv may take up to max_size - got, so one call can bring more than min_size still needs.
    ssize_t n = recv(handle, dest + got, max_size - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return -1;
    }
    // The peer has closed: -1, even when some bytes have already arrived.
    if (n == 0) {
      error = broken_pipe;
      return -1;
    }
    got += static_cast<size_t>(n);
    // Returns once min_size is reached, without waiting for max_size; example min 4, max 100, recv
    // results of 2 then 60 return 62.
    if (got >= min_size) {
      error = ok;
      return static_cast<int>(got);
    }
  }
}

// No limit: send blocks until the peer takes each part.
bool win_socket::write(const void* buf, size_t size) { return write_ms(buf, size, -1); }

int win_socket::wait_writable(int64_t deadline) {
  pollfd p{handle, POLLOUT, 0};
  for (;;) {
    // Unlike wait_readable, a deadline of -1 here waits without limit.
    int r = poll(&p, 1, deadline < 0 ? -1 : clampToPollTimeout(deadline - now_ms()));
    if (r > 0) return 1;
    if (r == 0) return 0;
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
}

// With a limit, each send waits for room first and then takes what fits
// without blocking, so a peer that stops reading cannot hold the sender
// past the deadline.
bool win_socket::write_ms(const void* buf, size_t size, int64_t timeout_ms) {
  if (state != ss_open) {
    error = not_opened;
    return false;
  }
  const int64_t deadline = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
  const char* src = static_cast<const char*>(buf);
  while (size > 0) {
    int flags = MSG_NOSIGNAL;  // a peer that has gone away is an error here, never SIGPIPE
    if (deadline >= 0) {
      int w = wait_writable(deadline);
      if (w < 0) return false;
      if (w == 0) {
        error = ETIMEDOUT;
        return false;
      }
      // The room poll reports may be less than size; MSG_DONTWAIT takes only what fits and the
      // loop waits again for the rest.
      flags |= MSG_DONTWAIT;
    }
    ssize_t n = send(handle, src, size, flags);
    if (n < 0) {
      // With a limit, a send that finds no room after all goes back to wait_writable, which still
      // keeps the deadline.
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      error = errno;
      return false;
    }
    if (n == 0) {
      error = broken_pipe;
      return false;
    }
    src += n;
    size -= static_cast<size_t>(n);
  }
  error = ok;
  return true;
}

int win_socket::write_some(const void* buf, size_t size) {
  if (state != ss_open) {
    error = not_opened;
    return -1;
  }
  // Kept within int so the count fits the result.
  if (size > static_cast<size_t>(INT_MAX)) size = INT_MAX;
  for (;;) {
    ssize_t n = send(handle, buf, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      error = ok;
      return static_cast<int>(n);
    }
    if (errno == EINTR) continue;
    // A full send buffer is no failure: 0 bytes taken with error ok.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      error = ok;
      return 0;
    }
    error = errno;
    return -1;
  }
}

bool win_socket::write_string(const char* text) {
  const char* p = text;
  // The do-while sends the terminating NUL as well, each byte as its own blocking write.
  do {
    if (!write(p, 1)) return false;
  } while (*p++ != '\0');
  return true;
}

bool win_socket::read_string(char* buf, size_t buf_size, int timeout) {
  if (state != ss_open) {
    error = not_opened;
    return false;
  }
  // One deadline for the whole string, as in read_ms.
  int64_t deadline = timeout < 0 ? -1 : now_ms() + static_cast<int64_t>(timeout) * 1000;
  for (size_t i = 0; i < buf_size; ++i) {
    if (deadline >= 0) {
      int w = wait_readable(deadline);
      if (w < 0) return false;
      if (w == 0) {
        error = ETIMEDOUT;
        return false;
      }
    }
    ssize_t n;
    do {
      // One byte per recv, so nothing after the NUL is taken from the stream and the next read
      // starts right after it.
      n = recv(handle, buf + i, 1, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      error = errno;
      return false;
    }
    if (n == 0) {
      error = broken_pipe;
      return false;
    }
    if (buf[i] == '\0') {
      error = ok;
      return true;
    }
  }
  // Example: buf_size 4 with "abcd" arriving fills buf without a NUL, so EMSGSIZE.
  error = EMSGSIZE;
  return false;
}

bool win_socket::is_ok() { return error == ok; }

void win_socket::get_error_text(char* buf, size_t buf_size) {
  if (buf == nullptr || buf_size == 0) return;
  std::string text;
  switch (int code = error) {
    case ok: text = "ok"; break;
    case not_opened: text = "socket not opened"; break;
    case bad_address: text = "bad address"; break;
    case connection_failed: text = "exceed limit of attempts of connection to server"; break;
    case broken_pipe: text = "connection is broken"; break;
    case invalid_access_mode: text = "invalid access mode"; break;
    default: text = varnel::systemErrorText(code); break;
  }
  // One byte is kept for the NUL; buf_size 5 with "bad address" stores "bad ".
  size_t n = std::min(text.size(), buf_size - 1);
  std::memcpy(buf, text.data(), n);
  buf[n] = '\0';
}

bool win_socket::set_accepted_options(int fd) {
  // Linger on: close of an accepted connection waits up to kLingerSeconds for queued data to go
  // out.
  linger lg{1, kLingerSeconds};
  int on = 1;
  return setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg) == 0 &&
         setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

void win_socket::set_abortive_close() {
  if (handle < 0) return;
  // Linger on with zero time: close discards unsent data and resets the connection.
  linger lg{1, 0};
  setsockopt(handle, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
}

void win_socket::set_graceful_close() {
  if (handle < 0) return;
  // Linger off: close returns at once and the system sends the rest in the background.
  linger lg{0, 0};
  setsockopt(handle, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
}

// Only a cancelled or broken listener ends accepting: a connection that
// fails on its own is dropped and the next one is awaited.
std::unique_ptr<socket_t> win_socket::accept() {
  if (state != ss_open) {
    error = not_opened;
    return nullptr;
  }
  for (;;) {
    int fd = ::accept4(handle, nullptr, nullptr, SOCK_CLOEXEC);
    // errno is taken at once, before any later call can change it.
    int e = errno;
    // cancel_accept may have run while accept4 blocked; a connection let through then is closed
    // unused.
    if (state != ss_open) {  // cancelled while waiting
      if (fd >= 0) ::close(fd);
      error = not_opened;
      return nullptr;
    }
    if (fd < 0) {
      if (isTransientAcceptError(e)) continue;
      if (isResourceShortage(e)) {
        // Waits for other sessions to free descriptors instead of spinning on the same error.
        std::this_thread::sleep_for(kDescriptorShortagePause);
        continue;
      }
      error = e;
      return nullptr;
    }
    // A connection whose options fail is dropped and the listener waits for the next.
    if (!set_accepted_options(fd)) {
      ::close(fd);
      continue;
    }
    int size = kListenerSendBuffer;
    setsockopt(handle, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    error = ok;
    return std::make_unique<win_socket>(fd);
  }
}

// shutdown() of a listening socket makes a blocked accept() fail at once on
// Linux; close() from another thread does not. The handle itself stays until
// close(), so a racing accept() can never pick up a reused descriptor.
bool win_socket::cancel_accept() {
  if (state != ss_open || handle < 0) {
    error = not_opened;
    return false;
  }
  // state changes before the shutdown, so the accept() it wakes sees the cancel at once.
  state = ss_shutdown;
  if (::shutdown(handle, SHUT_RDWR) == 0) {
    error = ok;
    return true;
  }
  int failure = errno;
  // Fallback: a connection to ourselves wakes the blocked accept.
  sockaddr_in self{};
  socklen_t len = sizeof self;
  if (getsockname(handle, reinterpret_cast<sockaddr*>(&self), &len) != 0) {
    error = failure;
    return false;
  }
  if (self.sin_addr.s_addr == htonl(INADDR_ANY)) self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  char text[INET_ADDRSTRLEN + 8];
  char host[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &self.sin_addr, host, sizeof host);
  std::snprintf(text, sizeof text, "%s:%u", host, static_cast<unsigned>(ntohs(self.sin_port)));
  // One attempt, no pause; the waker is closed when this returns, and the woken accept drops its
  // connection because state is no longer open.
  auto waker = socket_t::connect(text, sock_global_domain, 1, 0);
  error = waker->is_ok() ? ok : failure;
  return waker->is_ok();
}

bool win_socket::shutdown() {
  // Only an open socket is shut down; a second call, or one on a closed socket, reports ok without
  // a system call.
  if (state == ss_open) {
    state = ss_shutdown;
    if (::shutdown(handle, SHUT_RDWR) != 0) {
      error = errno;
      return false;
    }
  }
  error = ok;
  return true;
}

bool win_socket::close() {
  // A second close does nothing, so open, connect and the destructor may all call it.
  if (state == ss_close) return true;
  state = ss_close;
  int fd = handle;
  // handle is cleared before the system close, so the socket never keeps a number the system may
  // hand out again.
  handle = -1;
  if (fd >= 0 && ::close(fd) != 0) {
    error = errno;
    return false;
  }
  error = ok;
  return true;
}

std::unique_ptr<char[]> win_socket::get_peer_name() {
  if (state != ss_open) {
    error = not_opened;
    return nullptr;
  }
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  if (getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &len) != 0) {
    error = errno;
    return nullptr;
  }
  // Only IPv4 peers give text; any other family gives EAFNOSUPPORT.
  if (peer.ss_family != AF_INET) {
    error = EAFNOSUPPORT;
    return nullptr;
  }
  auto text = std::make_unique<char[]>(INET_ADDRSTRLEN);
  inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&peer)->sin_addr, text.get(), INET_ADDRSTRLEN);
  error = ok;
  return text;
}

int win_socket::get_handle() { return handle; }

int win_socket::get_local_port() {
  sockaddr_in self{};
  socklen_t len = sizeof self;
  // A closed socket has handle -1 and gives 0 without a system call.
  if (handle < 0 || getsockname(handle, reinterpret_cast<sockaddr*>(&self), &len) != 0) return 0;
  return ntohs(self.sin_port);
}
