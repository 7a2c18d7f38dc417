#pragma once
// The channel's view of the network: an abstract stream socket and its TCP
// implementation on BSD sockets.
//
// Every failure is reported by the operation's result and leaves a code in the
// socket (0 ok, the interface's own codes -1 to -5, or an errno value); nothing
// is raised. get_error_text() turns the code into text.
//
// A socket is used by one thread at a time, with one exception: cancel_accept()
// may be called from another thread while accept() is blocked on the listener.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class socket_t {
 public:
  // The interface's own error codes; any positive code is an errno value.
  enum error_code {
    ok = 0,
    not_opened = -1,
    bad_address = -2,
    connection_failed = -3,
    broken_pipe = -4,
    invalid_access_mode = -5,
  };

  // Life cycle of a socket: a new socket is closed until opened or connected.
  enum socket_state : unsigned char { ss_open = 0, ss_shutdown = 1, ss_close = 2 };

  // Only the TCP domain exists; the others are accepted and mean TCP.
  enum socket_domain { sock_any_domain, sock_local_domain, sock_global_domain };

  static constexpr int WAIT_FOREVER = -1;  // a time limit of "no limit"
  static constexpr int DEFAULT_READ_LIMIT = 180;  // seconds, for read_exact

  socket_t() = default;
  socket_t(const socket_t&) = delete;
  socket_t& operator=(const socket_t&) = delete;
  virtual ~socket_t() = default;

  // Receives one byte at a time until a NUL has arrived (stored in buf) or the
  // time limit in seconds has passed. False on a time-out, an error, or when
  // buf_size bytes arrive without a NUL.
  virtual bool read_string(char* buf, size_t buf_size, int timeout = WAIT_FOREVER) = 0;
  // Sends the text and its NUL, one byte per send.
  virtual bool write_string(const char* text) = 0;
  // Reads at least min_size and at most max_size bytes, waiting at most timeout
  // seconds in all. Returns the bytes read (fewer than min_size after a
  // time-out), or -1 on an error or when the peer has closed.
  virtual int read(void* buf, size_t min_size, size_t max_size, int timeout = WAIT_FOREVER) = 0;
  // The same with the limit in milliseconds (-1: none).
  virtual int read_ms(void* buf, size_t min_size, size_t max_size, int64_t timeout_ms) = 0;
  // Sends all size bytes; false on any failure.
  virtual bool write(const void* buf, size_t size) = 0;
  // Sends all size bytes within timeout_ms in all (-1: no limit); false on a
  // failure or when the peer has not taken them in time (ETIMEDOUT).
  virtual bool write_ms(const void* buf, size_t size, int64_t timeout_ms) = 0;
  // Sends what fits now without waiting: the bytes taken (0 when there is no
  // room), or -1 on a failure.
  virtual int write_some(const void* buf, size_t size) = 0;

  virtual bool is_ok() = 0;
  // Copies the text of the last error into buf, cut to buf_size - 1 characters
  // and NUL-terminated.
  virtual void get_error_text(char* buf, size_t buf_size) = 0;
  // The last error's code: ok, one of error_code, or an errno value.
  virtual int get_error_code() const = 0;

  // Next connection of a listening socket, open and owned by the caller; null
  // when the listener is cancelled or broken.
  virtual std::unique_ptr<socket_t> accept() = 0;
  // Wakes a thread blocked in accept() on this listener and makes every later
  // accept() return null. Safe to call from another thread.
  virtual bool cancel_accept() = 0;
  virtual bool shutdown() = 0;
  virtual bool close() = 0;
  // The peer's IPv4 address as dotted text, or null.
  virtual std::unique_ptr<char[]> get_peer_name() = 0;
  virtual int get_handle() = 0;

  // Exactly n bytes within the time limit (whole seconds): the framing's read.
  bool read_exact(void* buf, size_t n, int timeout = DEFAULT_READ_LIMIT);
  std::string get_error_text();

  // A listening TCP socket for "host:port"; returned also when opening failed
  // (ask is_ok()).
  static std::unique_ptr<socket_t> create_global(const char* address, int listen_queue_size);
  // Whether a listener on host ("host:port" given to create_global) finds
  // its address: every interface for an empty host or "localhost" in any
  // case, else the first IPv4 address the host resolves to. 0 when it does,
  // else the resolver's EAI_ code: EAI_NONAME for a host with no IPv4
  // address, EAI_AGAIN when no name server answered. A name under "invalid"
  // never resolves and is not looked up.
  static int check_listen_host(const std::string& host);
  // A client TCP socket connected to "host:port" with retries on refusal;
  // returned also when connecting failed (ask is_ok()).
  static std::unique_ptr<socket_t> connect(const char* address, socket_domain domain,
                                           int attempts, int pause_seconds);

 protected:
  std::atomic<unsigned char> state{ss_close};  // socket_state; changed by cancel_accept from another thread
};

// TCP stream socket on BSD sockets: listener, client connection, or accepted
// connection. Owns its handle; the destructor closes it.
class win_socket : public socket_t {
 public:
  // Milliseconds from a fixed origin; measures the time limits of reads.
  using clock_function = std::function<int64_t()>;
  // Called between connection attempts with the pause in seconds.
  using pause_function = std::function<void(int seconds)>;

  // Defaults of a client connection, settable so that tests never wait.
  static std::atomic<int> default_connect_attempts;        // 5
  static std::atomic<int> default_connect_pause_seconds;   // 5
  static std::atomic<int> default_connect_time_limit;      // 21 seconds per attempt and address

  // A closed socket for the address text "host:port".
  explicit win_socket(const char* address);
  // Wraps a connected handle (an accepted connection): open, no address.
  explicit win_socket(int handle);
  ~win_socket() override;

  // Listening socket on the address with the given queue length.
  bool open(int listen_queue_size);
  // Client connection: up to attempts rounds over the host's IPv4 addresses,
  // pausing between rounds; only a refusal leads to another address or round.
  bool connect(int attempts = default_connect_attempts, int pause_seconds = default_connect_pause_seconds);

  bool read_string(char* buf, size_t buf_size, int timeout = WAIT_FOREVER) override;
  bool write_string(const char* text) override;
  int read(void* buf, size_t min_size, size_t max_size, int timeout = WAIT_FOREVER) override;
  int read_ms(void* buf, size_t min_size, size_t max_size, int64_t timeout_ms) override;
  bool write(const void* buf, size_t size) override;
  bool write_ms(const void* buf, size_t size, int64_t timeout_ms) override;
  int write_some(const void* buf, size_t size) override;
  bool is_ok() override;
  void get_error_text(char* buf, size_t buf_size) override;
  using socket_t::get_error_text;
  std::unique_ptr<socket_t> accept() override;
  bool cancel_accept() override;
  bool shutdown() override;
  bool close() override;
  std::unique_ptr<char[]> get_peer_name() override;
  int get_handle() override;

  int get_error_code() const override { return error; }
  // Makes the coming close drop what the peer has not taken instead of
  // lingering for it: the end of a peer that stopped reading.
  void set_abortive_close();
  // Makes the coming close hand what is queued to the system and return at
  // once: the queued bytes, then the end, go out in the background. The end
  // of a connection whose last answer has been sent.
  void set_graceful_close();
  // The local port of an open socket (a listener opened on port 0), or 0.
  int get_local_port();
  // Connection attempts (rounds) made by the last connect().
  int get_attempts_made() const { return attempts_made; }

  void set_clock(clock_function now_ms) { clock = std::move(now_ms); }
  void set_pause(pause_function pause_fn) { pause = std::move(pause_fn); }
  void set_connect_time_limit(int seconds) { connect_time_limit = seconds; }

  // "host:port": host shorter than 256 characters, port a decimal number up to
  // 65,535. False for anything else.
  static bool split_address(const std::string& address, std::string& host, uint16_t& port);

 protected:
  // Options of an accepted connection: linger 10 s, no delay. False (with
  // errno set) when one of them fails; the connection is then dropped.
  virtual bool set_accepted_options(int fd);

 private:
  int64_t now_ms() const;
  // Waits until the handle is readable or the deadline (ms, -1 none) passes:
  // 1 readable, 0 time-out, -1 error (code recorded).
  int wait_readable(int64_t deadline);
  // The same for room to send.
  int wait_writable(int64_t deadline);
  bool connect_once(const struct sockaddr_in& target, bool& refused);

  int handle = -1;               // -1 until opened, connected or wrapped
  std::atomic<int> error{ok};    // 0 after success, else the failed call's code; cancel_accept writes it from another thread
  std::string address;           // "host:port"; empty for an accepted socket
  int attempts_made = 0;
  int connect_time_limit = default_connect_time_limit;
  clock_function clock;          // null: the monotonic system clock
  pause_function pause;          // null: sleep
};
