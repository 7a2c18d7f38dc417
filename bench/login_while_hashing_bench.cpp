// A colleague's login while four sessions insert employees, each insert
// hashing the new employee's password at the server's cost: how long the
// login takes, against a VarnelServerHeadless on loopback, first with the
// server idle and then with the inserts running. A hash computed under the
// database lock makes every other request wait for it; computed before the
// lock, the login costs about what it costs on an idle server.
//
// Usage: varnel_login_while_hashing_bench [logins] [directory] [server program]
//   server program: another build's VarnelServerHeadless, to compare
// Prints the median and the worst login of each phase, in seconds.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/server_process.h"
#include "channel/connection.h"
#include "channel/socket.h"
#include "protocol/payload_writer.h"
#include "protocol/record_kinds.h"
#include "protocol/record_layouts.h"
#include "protocol/request_codes.h"
#include "records/employee.h"

namespace {

using bench::die;
using Clock = std::chrono::steady_clock;

constexpr int kInserters = 4;

struct Session {
  std::unique_ptr<socket_t> sock;
  WWWconnection c;
  // Connects and logs in as the administrator; false when refused.
  bool open(int port) {
    std::string address = "127.0.0.1:" + std::to_string(port);
    sock = socket_t::connect(address.c_str(), socket_t::sock_global_domain, 1, 0);
    if (!sock->is_ok()) die("connect", address);
    c.sock = sock.get();
    c.readLimitSeconds = 120;
    c.reset();
    c.putInt(3);
    c.putInt(0);
    c.putString("ADMIN");
    c.putString("QUILT");
    return c.sendRequest(varnel::protocol::kLogin) && c.receive() && c.getInt() > 0;
  }
  void logout() { c.sendRequest(varnel::protocol::kLogout); }
};

// How long each of n logins took, one after another, each on a connection
// of its own.
std::vector<double> timeLogins(int port, int n) {
  std::vector<double> seconds;
  for (int i = 0; i < n; i++) {
    Clock::time_point start = Clock::now();
    Session colleague;
    if (!colleague.open(port)) die("login", "ADMIN");
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    colleague.logout();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::sort(seconds.begin(), seconds.end());
  return seconds;
}

void print(const char* phase, const std::vector<double>& seconds) {
  std::printf("%-40s median %.3f s, worst %.3f s (%zu logins)\n", phase, seconds[seconds.size() / 2],
              seconds.back(), seconds.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int logins = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  std::string base = argc > 2 ? argv[2] : std::filesystem::current_path().string();
  const std::string program = argc > 3 ? argv[3] : VARNEL_SERVER_BINARY;
  std::string dirTemplate = base + "/varnel_login_bench_XXXXXX";
  if (mkdtemp(dirTemplate.data()) == nullptr) die("mkdtemp", base);
  const std::string dir = dirTemplate;

  {
    bench::ServerProcess server(dir, kInserters + 2, program);
    const int port = server.port();
    print("idle server:", timeLogins(port, logins));

    std::atomic<bool> stop{false};
    std::atomic<int> inserted{0};
    std::vector<std::thread> inserters;
    for (int w = 0; w < kInserters; w++) {
      inserters.emplace_back([&, w] {
        Session session;
        if (!session.open(port)) die("login", "inserter");
        for (int n = 0; !stop; n++) {
          std::string id = "E" + std::to_string(w) + "-" + std::to_string(n);
          Employee e;
          e.id = e.name = id.c_str();
          e.password = "PW";
          e.permission = 1;
          varnel::PayloadWriter request;
          request.putText(varnel::kinds::kEmployee);
          varnel::writeRecord(e, request);
          session.c.reset();
          session.c.append(request.data(), request.size());
          if (!session.c.sendRequest(varnel::protocol::kInsert) || !session.c.receive()) die("insert", id);
          if (session.c.getInt() <= 0) die("insert refused", id);
          inserted++;
        }
        session.logout();
      });
    }
    // Let the inserts get going before the first login.
    while (inserted < kInserters) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<double> busy = timeLogins(port, logins);
    stop = true;
    for (std::thread& t : inserters) t.join();
    char phase[64];
    std::snprintf(phase, sizeof phase, "%d sessions inserting employees:", kInserters);
    print(phase, busy);
    std::printf("employees inserted meanwhile: %d\n", inserted.load());
  }
  std::filesystem::remove_all(dir);
  return 0;
}
