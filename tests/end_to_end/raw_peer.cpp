#include "raw_peer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "channel/connection.h"
#include "channel/little_endian.h"
#include "channel/socket.h"
#include "protocol/payload_writer.h"
#include "protocol/request_codes.h"

namespace varnel::test {

RawPeer::RawPeer(const char* from, int port, int receiveBuffer) : fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  // A send to a server that does not read gives up, never hangs a crowd.
  timeval sendLimit{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, from, &local.sin_addr);
  // Binding with port 0 keeps an ephemeral port but fixes the source address the server sees; a
  // failed bind is recorded and the connect still runs.
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(uint16_t(port));
  inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  connected = connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
}

RawPeer::~RawPeer() { close(fd); }

bool RawPeer::send(const std::string& bytes) const {
  // MSG_NOSIGNAL turns a send on a closed connection into an error rather than SIGPIPE; a partial
  // send counts as failure.
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

bool RawPeer::closedWithin(std::chrono::milliseconds within) const {
  pollfd p{fd, POLLIN, 0};
  // A timeout or poll error means no close was seen.
  if (poll(&p, 1, int(within.count())) <= 0) return false;
  char byte;
  // A readable socket whose one-byte read gives 0 (orderly close) or an error counts as closed; a
  // data byte does not, and is consumed.
  return recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

std::string int32(int32_t v) {
  char b[4];
  storeInt32LE(b, v);
  return std::string(b, 4);
}

std::string loginRequest(const std::string& id, const std::string& password) {
  PayloadWriter w;
  w.putInt(protocol::kProtocolVersion);
  w.putInt(0);
  w.putText(id);
  w.putText(password);
  // Framing: the request code, then the payload's byte count, then the payload.
  return int32(protocol::kLogin) + int32(int32_t(w.size())) + w.bytes();
}

int32_t firstIntOfReply(const RawPeer& peer) {
  WWWconnection c;  // reads the reply on the raw peer's socket
  // dup gives borrowed a descriptor of its own; peer.fd stays with the RawPeer, which closes it.
  win_socket borrowed(dup(peer.fd));
  c.sock = &borrowed;
  c.readLimitSeconds = 20;
  if (!c.receive()) return 0;
  return c.getInt();
}

std::vector<std::string> loopbackAddresses(int n, int first) {
  std::vector<std::string> addresses;
  for (int host = first; int(addresses.size()) < n; host++) {
    int low = host % 256;
    // For example, with first = 255, hosts 255 and 256 are skipped and 257 gives 127.0.1.1.
    if (low == 0 || low == 255) continue;
    addresses.push_back("127.0." + std::to_string(host / 256) + "." + std::to_string(low));
  }
  return addresses;
}

}  // namespace varnel::test
