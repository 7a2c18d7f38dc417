#pragma once
// A loopback port held by a listener of the test's own, so that a server
// told to listen there cannot open it; let go when the object goes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace varnel::test {

class HeldLoopbackPort {
 public:
  HeldLoopbackPort() : fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 1) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      number = ntohs(address.sin_port);
    }
  }
  ~HeldLoopbackPort() {
    if (fd >= 0) close(fd);
  }
  HeldLoopbackPort(const HeldLoopbackPort&) = delete;
  HeldLoopbackPort& operator=(const HeldLoopbackPort&) = delete;

  // The port held; 0 when none could be (the test then fails its check).
  int port() const { return number; }

 private:
  int fd;
  int number = 0;
};

}  // namespace varnel::test
