// Durable stores through the server against SQLite in-process, in one run:
// N = 1, 2, 4, 8 client connections each storing products one insert
// request (code 6) at a time against a VarnelServerHeadless on loopback,
// and N SQLite connections (WAL, synchronous=FULL) each inserting one row
// per transaction. Every figure is the median of several rounds; the ratio
// is our rate over SQLite's.
//
// Usage: varnel_server_load_bench [requests per round] [rounds] [directory]
// The directory (default: the working directory) should be on a real disk.

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "channel/connection.h"
#include "channel/socket.h"
#include "bench/server_process.h"
#include "bench/sqlite_side.h"
#include "protocol/payload_writer.h"
#include "protocol/record_kinds.h"
#include "protocol/record_layouts.h"
#include "protocol/request_codes.h"

namespace {

using bench::die;
using bench::exec;

using Clock = std::chrono::steady_clock;

// Each client opens its own loopback connection and logs in as ADMIN with request code 1 when it
// is built; a failed connect, a failed exchange or a reply whose first int is not positive ends
// the run.
struct Client {
  std::unique_ptr<socket_t> sock;
  WWWconnection c;
  explicit Client(int port) {
    std::string address = "127.0.0.1:" + std::to_string(port);
    sock = socket_t::connect(address.c_str(), socket_t::sock_global_domain, 1, 0);
    if (!sock->is_ok()) die("connect", address);
    c.sock = sock.get();
    c.readLimitSeconds = 60;
    c.reset();
    c.putInt(3);
    c.putInt(0);
    c.putString("ADMIN");
    c.putString("QUILT");
    if (!c.sendRequest(1) || !c.receive() || c.getInt() <= 0) die("login", "ADMIN");
  }
  // Resetting c first means each request carries only this record's bytes. withLines adds a
  // trailing 0 after the record, as products are sent here, while the category is sent without it.
  // The first int of the reply is returned, and callers treat 0 or below as a refusal.
  int32_t insert(std::string_view kind, const auto& record, bool withLines) {
    varnel::PayloadWriter request;
    request.putText(kind);
    varnel::writeRecord(record, request);
    if (withLines) request.putInt(0);
    c.reset();
    c.append(request.data(), request.size());
    if (!c.sendRequest(varnel::protocol::kInsert) || !c.receive()) die("insert", std::string(kind));
    return c.getInt();
  }
};

// Picks the upper middle on even sizes: {3, 1, 2, 4} sorts to {1, 2, 3, 4} and gives v[2] = 3.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Stores per requests over n connections; returns stores per second.
double ours(int port, int n, int requests, int32_t category, int round) {
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < n; i++) clients.push_back(std::make_unique<Client>(port));
  std::atomic<int> refused{0};
  auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int i = 0; i < n; i++) {
    threads.emplace_back([&, i] {
      for (int k = i; k < requests; k += n) {
        // n, round and k together make every barcode and id unique across all calls, since every
        // round stores into the same server database.
        std::string code = "R" + std::to_string(n) + "-" + std::to_string(round) + "-" + std::to_string(k);
        Product p;
        p.barcode = code.c_str();
        p.id = code.c_str();
        p.name = code.c_str();
        p.category = dbReference<ProductCategory>(oid_t(category));
        if (clients[size_t(i)]->insert(varnel::kinds::kProduct, p, true) <= 0) refused += 1;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Any refusal ends the run, so a rate is only reported when all requests were stored.
  if (refused != 0) die("ours", std::to_string(refused.load()) + " refused");
  return requests / seconds;
}


// Unlike ours, each thread opens its connection inside the timed span. The codes match ours, but
// they go to a separate file, so the UNIQUE columns still hold.
double sqlite(const std::string& file, int n, int requests, int round) {
  auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int i = 0; i < n; i++) {
    threads.emplace_back([&, i] {
      sqlite3* db = nullptr;
      if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) die("sqlite open", file);
      sqlite3_busy_timeout(db, 60000);
      // synchronous is set per connection because it is not kept in the file, unlike the WAL mode
      // set in main.
      exec(db, "PRAGMA synchronous=FULL");
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, "INSERT INTO product(barcode, id, name, category, quantity) VALUES(?,?,?,?,0)", -1,
                             &stmt, nullptr) != SQLITE_OK) {
        die("prepare", sqlite3_errmsg(db));
      }
      for (int k = i; k < requests; k += n) {
        std::string code = "R" + std::to_string(n) + "-" + std::to_string(round) + "-" + std::to_string(k);
        sqlite3_bind_text(stmt, 1, code.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, code.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 3, code.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(stmt, 4, 1);
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_BUSY) sqlite3_reset(stmt);
        if (rc != SQLITE_DONE) die("insert", sqlite3_errmsg(db));
        sqlite3_reset(stmt);
      }
      sqlite3_finalize(stmt);
      sqlite3_close(db);
    });
  }
  for (std::thread& t : threads) t.join();
  return requests / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int requests = argc > 1 ? std::atoi(argv[1]) : 2000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  std::string base = argc > 3 ? argv[3] : ".";
  // The pid in the name gives each run a directory of its own under base.
  std::string dir = std::filesystem::absolute(base + "/server_load_bench." + std::to_string(getpid())).string();
  std::filesystem::create_directories(dir);

  std::string liteFile = dir + "/bench.sqlite";
  {
    sqlite3* db = nullptr;
    if (sqlite3_open(liteFile.c_str(), &db) != SQLITE_OK) die("sqlite open", liteFile);
    // WAL is set once here, at creation, and every later connection opens the file in that mode.
    exec(db, "PRAGMA journal_mode=WAL");
    exec(db,
         "CREATE TABLE product(oid INTEGER PRIMARY KEY, barcode TEXT UNIQUE, id TEXT UNIQUE, name TEXT,"
         " category INTEGER, quantity INTEGER)");
    sqlite3_close(db);
  }

  double sqliteOne = 0;
  {
    bench::ServerProcess server(dir, 8);
    int port = server.port();
    Client setup(port);
    ProductCategory category;
    category.name = "bench";
    category.id = "B1";
    // Products refer to this category, so it is stored first. It is sent without the trailing 0
    // that product inserts carry.
    int32_t categoryOid = setup.insert(varnel::kinds::kProductCategory, category, false);
    if (categoryOid <= 0) die("category", "refused");

    std::printf("%d durable stores per round, median of %d rounds, SQLite %s\n\n", requests, rounds,
                sqlite3_libversion());
    std::printf("%-10s %14s %14s %8s   %s\n", "clients", "ours /s", "SQLite /s", "ratio", "goal");
    for (int n : {1, 2, 4, 8}) {
      std::vector<double> o, s;
      // The two sides alternate within each round, so neither runs all its rounds first.
      for (int r = 0; r < rounds; r++) {
        o.push_back(ours(port, n, requests, categoryOid, r));
        s.push_back(sqlite(liteFile, n, requests, r));
      }
      double mo = median(o), ms = median(s);
      if (n == 1) sqliteOne = ms;
      // The goal is at least half SQLite's rate for one client and at least its rate for 4 and 8;
      // 2 clients have no goal.
      std::printf("%-10d %14.0f %14.0f %8.2f   %s\n", n, mo, ms, mo / ms, n == 1 ? ">= 0.5" : n >= 4 ? ">= 1.0" : "");
    }
  }
  (void)sqliteOne;
  std::filesystem::remove_all(dir);
  return 0;
}
