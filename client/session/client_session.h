#pragma once
// The client's one connection to the server, owned by the main window and lent
// to every form: the connection object with its socket (made at each connect,
// deleted at each failure, reconnection and close), and the exchanges of one
// request and its reply.
//
// Rules every request of the client follows:
// - A request is written and sent in one step (send with a whole payload), so
//   the send buffer never holds half a request while a dialog or a timer runs.
//   The owner also registers discardUnsent() as a clean-up of the form layer's
//   exception boundary, so a handler that fails halfway leaves nothing behind
//   for the next poll.
// - A reply is read only after it arrived (receive() true); a request function
//   reads it through a PayloadReader, whose every count and read is checked.
// - Every reply is awaited with the most its request can hold (the caps of
//   client/requests/): a server that announces more is refused on the length
//   alone, before anything is allocated or read.
// - A reply must come whole within the read limit plus its size at the
//   minimum rate (64 KiB/s, as the server holds its own peers to), counted
//   from the start of the wait: a server that trickles cannot hold the screen.
//   The same pace holds for a request the server is slow to take (from its
//   first write), so a server that stops reading cannot hold it either.
// - A reply refused for its length, or one that broke off partway, leaves the
//   stream out of step: the socket is dropped, so the next request fails as on
//   a broken connection (and the poll reports the loss).
// - Without a socket every send fails and every receive gives no reply, as
//   on a broken connection.
//
// The user-interface thread waits for replies (as bounded above); the message
// poll runs between requests, never inside one.
//
// No Qt.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "channel/connection.h"
#include "channel/socket.h"
#include "client/session/reply.h"
#include "protocol/payload_writer.h"
#include "protocol/request_codes.h"

namespace varnel {

// What a screen says when an exchange with the server failed or its reply
// did not read (UTF-8; shown through big5()).
inline constexpr const char* kNoConnectionText = "無法連線, 請從新連線.";

class ClientSession {
 public:
  ClientSession();
  ~ClientSession();  // deletes the socket without a logout
  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  // Connects to "host:port" with the client's attempts (5, 5 seconds apart;
  // only a refused connection is tried again). On failure no socket is left.
  bool connect(const std::string& address);
  bool hasSocket() const { return socket_ != nullptr; }
  // Deletes the socket (the server ends the session when it notices).
  void dropSocket();
  // Sends logout (code 11, no payload) without reading any reply, then
  // deletes the socket. Nothing when there is no socket.
  void logout();

  // Sends the code and the whole payload; false when it could not be sent
  // (no socket, a broken connection). The send buffer is empty afterwards
  // either way.
  bool send(protocol::RequestCode code, const PayloadWriter& payload);
  bool send(protocol::RequestCode code);
  // The next reply of at most maxReply bytes, taken over from the receive
  // buffer without a copy; none when it did not come (lastFailure() says
  // why), or there is no socket.
  std::optional<Reply> receive(size_t maxReply);
  // Why the last receive gave no reply (none after a reply).
  using Failure = WWWconnection::ReceiveFailure;
  Failure lastFailure() const { return lastFailure_; }
  // Empties the send buffer and rewinds the read position.
  void discardUnsent();
  // send, then receive.
  std::optional<Reply> call(protocol::RequestCode code, const PayloadWriter& payload, size_t maxReply);

  // Seconds the wait for a reply may take before it begins, and the grace of
  // the whole reply (180; tests shorten it).
  void setReadLimitSeconds(int seconds);
  int readLimitSeconds() const { return connection_.readLimitSeconds; }
  // The rate a reply (and a request being sent) must average beyond the read
  // limit (tests raise it, so a trickled reply is dropped in moments).
  static constexpr int64_t kMinimumReplyBytesPerSecond = 64 * 1024;
  void setMinimumReplyRate(int64_t bytesPerSecond) { connection_.pace.minimumBytesPerSecond = bytesPerSecond; }

  // The connection object; for the framing only (the piece rule, the planted
  // failure reply). Forms use the functions above.
  WWWconnection& connection() { return connection_; }

 private:
  WWWconnection connection_;           // borrows socket_
  std::unique_ptr<socket_t> socket_;   // null when not connected
  Failure lastFailure_ = Failure::none;
};

}  // namespace varnel
