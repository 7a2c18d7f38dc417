#pragma once
// A logged-in administrator's connection to a benchmark's server, over the
// wire as the client speaks: ADMIN with the first-run password, and a read
// limit long enough for the slowest report.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "bench/bench_failure.h"
#include "channel/connection.h"
#include "channel/socket.h"
#include "protocol/payload_writer.h"
#include "protocol/request_codes.h"

namespace bench {

struct AdminClient {
  std::unique_ptr<socket_t> sock;
  WWWconnection c{WWWconnection::kMaxRequestLength};
  explicit AdminClient(int port) {
    std::string address = "127.0.0.1:" + std::to_string(port);
    for (int attempt = 0; attempt < 100 && !sock; attempt++) {
      sock = socket_t::connect(address.c_str(), socket_t::sock_global_domain, 1, 0);
      if (!sock) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!sock) die("connect", address);
    c.sock = sock.get();
    c.readLimitSeconds = 3600;
    varnel::PayloadWriter login;
    login.putInt(varnel::protocol::kProtocolVersion);
    login.putInt(0);
    login.putText("ADMIN");
    login.putText("QUILT");
    if (!call(varnel::protocol::kLogin, login) || c.getInt() <= 0) die("login", "ADMIN");
  }
  ~AdminClient() {
    c.reset();
    c.sendRequest(varnel::protocol::kLogout);
  }
  // Sends the request; true when a reply came (it stays in c).
  bool call(int32_t code, const varnel::PayloadWriter& request) {
    c.reset();
    c.append(request.data(), request.size());
    return c.sendRequest(code) && c.receive();
  }
};

}  // namespace bench
