#include "client/session/client_session.h"

namespace varnel {

ClientSession::ClientSession() : connection_(WWWconnection::kMaxReplyLength) {}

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
  connection_.sock = nullptr;
  socket_.reset();
}

void ClientSession::logout() {
  if (!hasSocket()) return;
  send(protocol::kLogout);
  dropSocket();
}

bool ClientSession::send(protocol::RequestCode code, const PayloadWriter& payload) {
  connection_.reset();
  if (!hasSocket()) return false;
  if (!payload.empty()) connection_.append(payload.data(), payload.size());
  bool sent = connection_.sendRequest(code);
  connection_.reset();  // a failed send keeps its bytes; the next request must not find them
  return sent;
}

bool ClientSession::send(protocol::RequestCode code) { return send(code, PayloadWriter()); }

void ClientSession::discardUnsent() { connection_.reset(); }

std::optional<Reply> ClientSession::receive() {
  if (!hasSocket() || !connection_.receive()) return std::nullopt;
  return Reply(connection_.receivedPayload());
}

std::optional<Reply> ClientSession::call(protocol::RequestCode code, const PayloadWriter& payload) {
  if (!send(code, payload)) return std::nullopt;
  return receive();
}

}  // namespace varnel
