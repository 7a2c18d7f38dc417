/*
 * Keeps one WWWconnection for the session's whole life and swaps only its socket. connect builds a
 * win_socket and lends its raw pointer to the connection, and dropSocket clears that pointer
 * before deleting the socket. send resets the buffers around each request, and receive hands the
 * arrived bytes to a Reply or records why none came. call chains the two.
 */
#include "client/session/client_session.h"

namespace varnel {

ClientSession::ClientSession() : connection_(WWWconnection::kMaxReplyLength) {
  connection_.pace.stallSeconds = 0;  // each wait is bounded by the read limit already
  connection_.pace.minimumBytesPerSecond = kMinimumReplyBytesPerSecond;
  // The grace follows the read limit; setReadLimitSeconds changes both together.
  connection_.pace.graceSeconds = connection_.readLimitSeconds;
  connection_.pace.countFromWait = true;
}

void ClientSession::setReadLimitSeconds(int seconds) {
  connection_.readLimitSeconds = seconds;
  connection_.pace.graceSeconds = seconds;
}

ClientSession::~ClientSession() { dropSocket(); }

bool ClientSession::connect(const std::string& address) {
  dropSocket();
  connection_.reset();
  auto socket = std::make_unique<win_socket>(address.c_str());
  if (!socket->connect()) return false;
  socket_ = std::move(socket);
  connection_.sock = socket_.get();
  return true;
}

void ClientSession::dropSocket() {
  // Cleared first, so the connection never holds a pointer to a deleted socket.
  connection_.sock = nullptr;
  socket_.reset();
}

void ClientSession::logout() {
  if (!hasSocket()) return;
  send(protocol::kLogout);
  dropSocket();
}

bool ClientSession::send(protocol::RequestCode code, const PayloadWriter& payload) {
  // Reset before the no-socket check too, so a leftover half-written request is discarded either
  // way.
  connection_.reset();
  if (!hasSocket()) return false;
  if (!payload.empty()) connection_.append(payload.data(), payload.size());
  bool sent = connection_.sendRequest(code);
  connection_.reset();  // a failed send keeps its bytes; the next request must not find them
  return sent;
}

bool ClientSession::send(protocol::RequestCode code) { return send(code, PayloadWriter()); }

void ClientSession::discardUnsent() { connection_.reset(); }

std::optional<Reply> ClientSession::receive(size_t maxReply) {
  // nothing stands for no reply attempted (no socket); none is set only once a reply arrived.
  lastFailure_ = Failure::nothing;
  if (!hasSocket()) return std::nullopt;
  if (!connection_.receive(maxReply)) {
    lastFailure_ = connection_.lastReceiveFailure();
    if (lastFailure_ == Failure::tooLong || lastFailure_ == Failure::brokeOff) dropSocket();
    return std::nullopt;
  }
  lastFailure_ = Failure::none;
  WWWconnection::TakenPayload taken = connection_.takeReceived();
  return Reply(std::move(taken.bytes), taken.length);
}

std::optional<Reply> ClientSession::call(protocol::RequestCode code, const PayloadWriter& payload, size_t maxReply) {
  if (!send(code, payload)) {
    // A send that failed reports nothing rather than a stale receive failure.
    lastFailure_ = Failure::nothing;
    return std::nullopt;
  }
  return receive(maxReply);
}

}  // namespace varnel
