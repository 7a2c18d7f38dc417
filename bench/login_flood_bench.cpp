// What a wide login flood does to the staff's logins: a VarnelServerHeadless
// on loopback with its defaults (2 simultaneous clients, password checks at
// full cost), and a crowd of peers on threads of their own, each connection
// from the next of a range of loopback addresses (127.10.x.y), each sending
// one whole wrong login, reading the answer and closing. Meanwhile ADMIN logs
// in from 127.0.0.1, an address it has logged in from before, a number of
// times, each on a connection of its own, a little apart; then a first login
// comes from an address never seen (127.20.0.x); then the crowd stops and
// ADMIN logs in once more at once. Each row is a server of its own: without
// attackers (the control), and under the flood from 300 and from 20,000
// addresses.
//
// Printed per row: ADMIN's logins accepted, and within 1 s and 0.5 s; the
// median and the slowest answer; those cut off (not connected, or reset or
// closed unanswered), refused, or unanswered within 30 s; what the new address's first login was
// answered, and after how long; the first login as the flood stops; and the
// crowd's logins: answered, cut off, unanswered within 30 s, not connected. The goals: under each flood at least 19 of
// 20 accepted within 1 s, without attackers all within 0.5 s, and the new
// address answered, never cut off.
//
// Usage: varnel_login_flood_bench [peers] [logins] [server program] [directory]
//   peers      the crowd's threads (300)
//   logins     ADMIN's logins per row (20)
//   program    the server to run (this build's VarnelServerHeadless); give an
//              older build's to measure it the same way
//   directory  where the servers' directories go (the working directory)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/server_process.h"
#include "channel/little_endian.h"
#include "platform/big5_text.h"
#include "protocol/payload_reader.h"
#include "protocol/payload_writer.h"
#include "protocol/protocol_error.h"
#include "protocol/reply_status.h"
#include "protocol/request_codes.h"

using namespace varnel;
using bench::die;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kAnswerLimit = std::chrono::seconds(30);

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string int32Bytes(int32_t v) {
  char b[4];
  storeInt32LE(b, v);
  return std::string(b, 4);
}

std::string loginBytes(const std::string& id, const std::string& password) {
  PayloadWriter w;
  w.putInt(protocol::kProtocolVersion);
  w.putInt(0);
  w.putText(id);
  w.putText(password);
  return int32Bytes(protocol::kLogin) + int32Bytes(int32_t(w.size())) + w.bytes();
}

// How one login ended, as its client sees it.
struct Answer {
  enum Outcome { accepted, refused, cutOff, noAnswer, notConnected } outcome = noAnswer;
  std::string text;  // a refusal's text (Big5), if it had one
  double seconds = 0;  // from the connect to the end
};

// One login on a connection of its own from the address, answered or not
// within kAnswerLimit.
Answer logInFrom(const std::string& from, int port, const std::string& request) {
  Answer answer;
  Clock::time_point start = Clock::now();
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) die("socket", "no descriptor");
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(uint16_t(port));
  inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  answer.outcome = Answer::notConnected;
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    close(fd);
    answer.seconds = secondsSince(start);
    return answer;
  }
  answer.outcome = Answer::cutOff;
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
    close(fd);
    answer.seconds = secondsSince(start);
    return answer;
  }
  std::string received;
  Clock::time_point until = start + kAnswerLimit;
  for (;;) {
    if (received.size() >= 4 && received.size() >= 4 + size_t(loadInt32LE(received.data()))) break;
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) {
      answer.outcome = Answer::noAnswer;
      break;
    }
    char buf[1024];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;  // reset or closed unanswered
    received.append(buf, size_t(n));
  }
  answer.seconds = secondsSince(start);
  close(fd);
  if (received.size() < 8 || received.size() < 4 + size_t(loadInt32LE(received.data()))) return answer;
  PayloadReader in(received.data() + 4, received.size() - 4);
  int32_t first = in.getInt();
  answer.outcome = first > 0 ? Answer::accepted : Answer::refused;
  if (first == protocol::kRefused && !in.atEnd()) {
    try {
      answer.text = in.getText();
    } catch (const ProtocolError&) {
    }
  }
  return answer;
}

// The crowd: each thread connects from the next address of the range, sends
// a wrong login, reads the answer and closes, until stopped.
class Flood {
 public:
  Flood(int port, int addresses, int peers) {
    for (int i = 0; i < peers; i++) {
      threads.emplace_back([this, port, addresses] {
        const std::string wrong = loginBytes("ADMIN", "WRONG");
        while (!stopping) {
          int n = next++ % addresses;
          std::string from = "127.10." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1);
          switch (logInFrom(from, port, wrong).outcome) {
            case Answer::accepted:
            case Answer::refused: answered++; break;
            case Answer::cutOff: cutOff++; break;
            case Answer::noAnswer: unanswered++; break;
            case Answer::notConnected: notConnected++; break;
          }
        }
      });
    }
  }
  ~Flood() {
    stop();
    join();
  }
  // Each peer ends after its current login.
  void stop() { stopping = true; }
  void join() {
    for (std::thread& t : threads) {
      if (t.joinable()) t.join();
    }
  }
  void waitForConnections(int n) {
    for (Clock::time_point until = Clock::now() + std::chrono::minutes(5); next < n;) {
      if (Clock::now() > until) die("flood", "the crowd made too few connections");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::atomic<int> answered{0}, cutOff{0}, unanswered{0}, notConnected{0};

 private:
  std::atomic<int> next{0};
  std::atomic<bool> stopping{false};
  std::vector<std::thread> threads;
};

struct Row {
  std::string name;
  std::vector<Answer> logins;
  Answer newcomer, after;
  bool flooded = false;
  int crowdAnswered = 0, crowdCutOff = 0, crowdUnanswered = 0, crowdNotConnected = 0;
  double crowdSeconds = 0;
};

const char* outcomeText(const Answer& a) {
  switch (a.outcome) {
    case Answer::accepted: return "accepted";
    case Answer::refused: return a.text.empty() ? "refused" : "refused with a text";
    case Answer::cutOff: return "cut off";
    case Answer::noAnswer: return "no answer";
    case Answer::notConnected: return "not connected";
  }
  return "?";
}

Row measure(const std::string& program, const std::string& dir, const std::string& name, int addresses, int peers,
            int logins, const std::string& newcomer) {
  std::filesystem::create_directories(dir);
  bench::ServerProcess server(dir, 2, program);
  const int port = server.port();
  const std::string right = loginBytes("ADMIN", "QUILT");
  Row row;
  row.name = name;
  // ADMIN has logged in from 127.0.0.1 before.
  if (logInFrom("127.0.0.1", port, right).outcome != Answer::accepted) die(name.c_str(), "ADMIN cannot log in");
  std::unique_ptr<Flood> flood;
  Clock::time_point floodStart = Clock::now();
  if (addresses > 0) {
    row.flooded = true;
    flood = std::make_unique<Flood>(port, addresses, peers);
    flood->waitForConnections(4 * peers);
  }
  for (int i = 0; i < logins; i++) {
    row.logins.push_back(logInFrom("127.0.0.1", port, right));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (flood) {
    row.newcomer = logInFrom(newcomer, port, right);
    row.crowdSeconds = secondsSince(floodStart);
    // The first login as the crowd stops: it meets what the crowd left
    // waiting.
    flood->stop();
    row.after = logInFrom("127.0.0.1", port, right);
    flood->join();
    row.crowdAnswered = flood->answered;
    row.crowdCutOff = flood->cutOff;
    row.crowdUnanswered = flood->unanswered;
    row.crowdNotConnected = flood->notConnected;
  }
  return row;
}

void print(const Row& row) {
  std::vector<double> times;
  int accepted = 0, withinOne = 0, withinHalf = 0, cutOff = 0, refused = 0, none = 0;
  for (const Answer& a : row.logins) {
    times.push_back(a.seconds);
    switch (a.outcome) {
      case Answer::accepted:
        accepted++;
        withinOne += a.seconds < 1.0;
        withinHalf += a.seconds < 0.5;
        break;
      case Answer::refused: refused++; break;
      case Answer::cutOff:
      case Answer::notConnected: cutOff++; break;
      case Answer::noAnswer: none++; break;
    }
  }
  std::sort(times.begin(), times.end());
  const size_t n = row.logins.size();
  std::printf("%-26s %5d/%-3zu %6d %7d %9.3f %9.3f %8d %8d %10d\n", row.name.c_str(), accepted, n, withinOne,
              withinHalf, n > 0 ? times[n / 2] : 0.0, n > 0 ? times.back() : 0.0, cutOff, refused, none);
}

}  // namespace

int main(int argc, char** argv) {
  int peers = argc > 1 ? std::atoi(argv[1]) : 300;
  int logins = argc > 2 ? std::atoi(argv[2]) : 20;
  std::string program = argc > 3 ? argv[3] : VARNEL_SERVER_BINARY;
  std::string base = argc > 4 ? argv[4] : ".";
  if (peers < 1 || logins < 1) die("usage", "varnel_login_flood_bench [peers] [logins] [server program] [directory]");
  std::string dir = std::filesystem::absolute(base + "/login_flood_bench." + std::to_string(getpid())).string();

  std::printf("server: %s\n%d peers in the crowd, %d logins of ADMIN from 127.0.0.1, 0.2 s apart\n\n",
              program.c_str(), peers, logins);
  std::vector<Row> rows;
  rows.push_back(measure(program, dir + "/control", "no attackers", 0, peers, logins, ""));
  rows.push_back(measure(program, dir + "/narrow", "flood, 300 addresses", 300, peers, logins, "127.20.0.1"));
  rows.push_back(measure(program, dir + "/wide", "flood, 20000 addresses", 20000, peers, logins, "127.20.0.2"));

  std::printf("%-26s %9s %6s %7s %9s %9s %8s %8s %10s\n", "ADMIN's logins", "accepted", "<1 s", "<0.5 s",
              "median s", "slowest s", "cut off", "refused", "no answer");
  for (const Row& row : rows) print(row);
  std::printf("\n");
  for (const Row& row : rows) {
    if (!row.flooded) continue;
    std::printf("%s:\n", row.name.c_str());
    std::printf("  a new address's first login: %s after %.3f s%s%s\n", outcomeText(row.newcomer),
                row.newcomer.seconds, row.newcomer.text.empty() ? "" : ": ",
                big5ToUtf8(row.newcomer.text).c_str());
    std::printf("  the first login as the flood stops: %s after %.3f s\n", outcomeText(row.after), row.after.seconds);
    std::printf("  the crowd: %d answered, %d cut off, %d unanswered, %d not connected in %.1f s\n",
                row.crowdAnswered, row.crowdCutOff, row.crowdUnanswered, row.crowdNotConnected, row.crowdSeconds);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
