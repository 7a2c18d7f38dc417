#pragma once
// Raw TCP peers of the server for end-to-end tests: a connection from a
// chosen loopback address (Linux routes all of 127.0.0.0/8 to the loopback,
// so each peer can seem to come from an address of its own), and the bytes
// of a request as a client sends them.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace varnel::test {

class RawPeer {
 public:
  // receiveBuffer: the socket's receive buffer, when given, made small before
  // it connects, so that a reply it does not read cannot vanish into the
  // kernel's buffers.
  RawPeer(const char* from, int port, int receiveBuffer = 0);
  ~RawPeer();
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  bool send(const std::string& bytes) const;
  // The server closed the connection, as seen within `within`.
  bool closedWithin(std::chrono::milliseconds within) const;

  int fd;
  bool connected = false;
};

std::string int32(int32_t v);
// A whole login request as a client sends it: [1][length][payload].
std::string loginRequest(const std::string& id, const std::string& password);
// The first int32 of the reply to a request the raw peer sent; 0 when no
// reply comes.
int32_t firstIntOfReply(const RawPeer& peer);
// n loopback addresses from first (127.a.b.c) on, skipping .0 and .255.
std::vector<std::string> loopbackAddresses(int n, int first);

}  // namespace varnel::test
