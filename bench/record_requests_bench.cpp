// Times the product list and the barcode get over loopback against a real
// server holding 100,000 products, 20 branches and 200,000 document lines.
// The product pages are timed beside SQLite's in-process answer to the same
// question (the count and 25 rows in name order, on a file database in WAL
// mode with an index on the name), in the same run.

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "channel/connection.h"
#include "channel/socket.h"
#include "engine286/cursor.h"
#include "engine286/tarvo_cursor.h"
#include "engine286/tarvo_database.h"
#include "records/documents.h"
#include "server/operations/password_hash.h"
#include "server/operations/server_operations.h"
#include "server/server_startup.h"
#include "bench/sqlite_side.h"

using namespace varnel;
using Clock = std::chrono::steady_clock;

namespace {

using bench::die;
using bench::exec;
using bench::prepare;

// kLines / kLinesPerDoc gives 20,000 documents of 10 lines each.
constexpr int kProducts = 100000, kBranches = 20, kLines = 200000, kLinesPerDoc = 10;
// Holds the strings whose c_str() pointers are stored into records during seeding, so those
// strings outlive the inserts.
std::vector<std::string> texts;

// One logged-in connection. The constructor sends request 1 with the ints 3 and 0 and two strings,
// and prints a failure unless the reply's first int is positive.
struct Client {
  std::unique_ptr<socket_t> sock;
  // c keeps a raw pointer into sock. Because c is declared after sock, c is destroyed first.
  WWWconnection c;
  explicit Client(int port) {
    std::string address = "127.0.0.1:" + std::to_string(port);
    sock = socket_t::connect(address.c_str(), socket_t::sock_global_domain, 1, 0);
    c.sock = sock.get();
    c.readLimitSeconds = 60;
    c.reset();
    c.putInt(3);
    c.putInt(0);
    c.putString("ADMIN");
    c.putString("QUILT");
    if (!c.sendRequest(1) || !c.receive() || c.getInt() <= 0) std::fprintf(stderr, "login failed\n");
  }
  // Sends whatever was already put on c under the given code and waits for the reply, which
  // callers then read from c. Failures are only printed.
  void call(int code) {
    if (!c.sendRequest(code) || !c.receive()) std::fprintf(stderr, "request failed\n");
  }
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Returns the element at size / 2 of a sorted copy. With 20 rounds that is the 11th smallest
// value.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}




// The same products in SQLite, and its product page: the count of the rows
// the filter takes, then 25 of them in name order from `start`.
struct SqliteProducts {
  sqlite3* db = nullptr;
  // All rows go in one transaction through one reused statement, which is reset after each step.
  explicit SqliteProducts(const std::string& file, const std::vector<std::string>& names) {
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) die("sqlite open", file.c_str());
    exec(db, "PRAGMA journal_mode=WAL");
    exec(db, "PRAGMA synchronous=FULL");
    exec(db, "PRAGMA case_sensitive_like=ON");
    exec(db, "CREATE TABLE product(oid INTEGER PRIMARY KEY, barcode TEXT, id TEXT, name TEXT, quantity INTEGER);"
             "CREATE INDEX product_name ON product(name);");
    sqlite3_stmt* insert = prepare(db, "INSERT INTO product(barcode, id, name, quantity) VALUES(?,?,?,?)");
    exec(db, "BEGIN");
    for (size_t i = 0; i < names.size(); i++) {
      std::string barcode = "B" + std::to_string(i);
      // barcode is a local string rebuilt for each row, so SQLite copies it. The names vector
      // outlives each step, so names are bound without a copy.
      sqlite3_bind_text(insert, 1, barcode.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, barcode.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, names[i].c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int(insert, 4, 2000);
      if (sqlite3_step(insert) != SQLITE_DONE) die("insert", sqlite3_errmsg(db));
      sqlite3_reset(insert);
    }
    exec(db, "COMMIT");
    sqlite3_finalize(insert);
  }
  ~SqliteProducts() { sqlite3_close(db); }
  // The page's time in ms; *count is the filter's count.
  double page(const char* like, int start, int* count) {
    // The timed span includes preparing both statements.
    auto t = Clock::now();
    bool filtered = like != nullptr;
    sqlite3_stmt* counter =
        prepare(db, filtered ? "SELECT count(*) FROM product WHERE name LIKE ?" : "SELECT count(*) FROM product");
    sqlite3_stmt* rows = prepare(db, filtered ? "SELECT oid, barcode, id, name, quantity FROM product WHERE name LIKE ? "
                                                "ORDER BY name LIMIT 25 OFFSET ?"
                                              : "SELECT oid, barcode, id, name, quantity FROM product "
                                                "ORDER BY name LIMIT 25 OFFSET ?");
    if (filtered) {
      sqlite3_bind_text(counter, 1, like, -1, SQLITE_STATIC);
      sqlite3_bind_text(rows, 1, like, -1, SQLITE_STATIC);
    }
    sqlite3_bind_int(rows, filtered ? 2 : 1, start);
    // The count and the rows are read inside one transaction, so both see the same data.
    exec(db, "BEGIN");
    if (sqlite3_step(counter) != SQLITE_ROW) die("count", sqlite3_errmsg(db));
    *count = sqlite3_column_int(counter, 0);
    long long bytes = 0;
    while (sqlite3_step(rows) == SQLITE_ROW) bytes += sqlite3_column_bytes(rows, 3);
    exec(db, "COMMIT");
    sqlite3_finalize(counter);
    sqlite3_finalize(rows);
    // A page that starts before the end must return rows. For example, a count of 100000 with
    // start 99975 must give some.
    if (bytes == 0 && *count > start) die("sqlite page", "no rows");
    return ms(Clock::now() - t);
  }
};

}  // namespace

int main() {
  // Each run starts from an empty directory, which becomes the working directory before the server
  // starts.
  auto dir = std::filesystem::temp_directory_path() / "varnel_record_requests_bench";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  setPasswordIterations(1000);
  ServerLog log;
  ServerStartOptions options;
  // The port actually bound is read back later with listeningPort().
  options.port = 0;
  options.listenHost = "127.0.0.1";
  options.requestTimeout = 60;
  options.maxClient = 8;
  ServerStartup server(options, log);
  if (server.start() != ServerStartup::Started) return 1;
  tarvoDatabase& db = server.database();

  auto t0 = Clock::now();
  // The whole seeding is one locked span, closed by a single commit.
  db.lock();
  std::vector<int32_t> branches, products;
  for (int i = 0; i < kBranches; i++) {
    texts.push_back("Branch" + std::to_string(i));
    Branch b;
    b.name = b.id = texts.back().c_str();
    b.po = b.so = b.shift = "B";
    branches.push_back(int32_t(insert(b).getOid()));
  }
  ProductCategory cat;
  cat.name = cat.id = "c";
  dbReference<ProductCategory> category = insert(cat);
  // Reserving space before the product loop keeps the vector from reallocating while each product
  // pushes two strings. This keeps valid the c_str() pointers handed to p.name and p.barcode.
  texts.reserve(texts.size() + 2 * kProducts + 10);
  for (int i = 0; i < kProducts; i++) {
    Product p;
    // 7919 shares no factor with kProducts, so i*7919 mod kProducts visits each value once. i = 1
    // gives the name "1007919", i = 2 gives "1015838", and every name is distinct.
    texts.push_back(std::to_string(1000000 + (i * 7919) % kProducts));  // names in no stored order
    p.name = texts.back().c_str();
    texts.push_back("B" + std::to_string(i));
    p.barcode = texts.back().c_str();
    p.id = p.barcode;
    p.category = category;
    // Each product gets one line of 100 per branch, so p.quantity of 100 * kBranches equals their
    // sum, 2000.
    for (int32_t br : branches) {
      BranchInfo line;
      line.branch = dbReference<Branch>(oid_t(br));
      line.quantity = 100;
      p.branchInfos.append(insert(line));
    }
    p.quantity = 100 * kBranches;
    products.push_back(int32_t(insert(p).getOid()));
  }
  // Document d goes to branch d % kBranches, and its lines take consecutive products (d*10+k) %
  // kProducts, so each product appears in two documents. Dates step 60 seconds per document.
  for (int d = 0; d < kLines / kLinesPerDoc; d++) {
    PO doc;
    doc.branch = dbReference<Branch>(oid_t(branches[d % kBranches]));
    doc.transDate = dbDateTime(time_t(1735732800 + d * 60));
    for (int k = 0; k < kLinesPerDoc; k++) {
      PItem item;
      item.product = dbReference<Product>(oid_t(products[(d * kLinesPerDoc + k) % kProducts]));
      item.quantity = 1;
      doc.pItems.append(insert(item));
    }
    insert(doc);
  }
  db.commit();
  std::printf("seeded in %.0f ms\n", ms(Clock::now() - t0));

  Client client(server.listeningPort());
  // Request 9 carries "Product", 0, the condition and the start. Only the round trip is timed, and
  // the reply's first int is the filter's count.
  auto listPage = [&](const char* condition, int32_t start, int32_t* count) {
    client.c.reset();
    client.c.putString("Product");
    client.c.putInt(0);
    client.c.putString(condition);
    client.c.putInt(start);
    auto t = Clock::now();
    client.call(9);
    double took = ms(Clock::now() - t);
    *count = client.c.getInt();
    return took;
  };
  int32_t count = 0;
  std::printf("first product page after a change (the order is rebuilt): %.2f ms\n", listPage("", 0, &count));

  std::vector<std::string> names;
  // This uses the same formula as the seeding, so both sides hold the same names.
  for (int i = 0; i < kProducts; i++) names.push_back(std::to_string(1000000 + (i * 7919) % kProducts));
  SqliteProducts lite((dir / "products.sqlite").string(), names);
  std::printf("\n%-44s %10s %10s %12s\n", "product page (median of 20)", "ours", "SQLite", "SQLite/ours");
  // Each pair gives the server's condition and the matching SQLite LIKE pattern. nullptr selects
  // SQLite's unfiltered queries.
  for (auto [condition, like] : {std::pair<const char*, const char*>{"", nullptr}, {"name like '%5%'", "%5%"}}) {
    // An untimed call fills count for the condition. The starts below are then the first page, the
    // middle and the last 25 rows: with 100000 products, 0, 50000 and 99975.
    listPage(condition, 0, &count);
    for (int32_t start : {0, count / 2, count - 25}) {
      const int rounds = 20;
      std::vector<double> ours, theirs;
      int liteCount = 0;
      for (int r = 0; r < rounds; r++) {
        ours.push_back(listPage(condition, start, &count));
        theirs.push_back(lite.page(like, start, &liteCount));
      }
      // The two sides must agree on the count before their times are compared.
      if (liteCount != count) die("the counts differ", condition);
      char what[96];
      std::snprintf(what, sizeof what, "\"%s\", start %d of %d", condition, start, count);
      double a = median(ours), b = median(theirs);
      // The last column is SQLite's median divided by ours, so a value above 1 means the server
      // answered faster.
      std::printf("%-44s %7.2f ms %7.2f ms %12.2f\n", what, a, b, b / a);
    }
  }
  std::printf("\n");

  // Clients log in before the clock starts, so the rate covers only the barcode gets.
  for (int clients : {1, 2}) {
    const int perClient = 20000;
    std::vector<std::unique_ptr<Client>> cs;
    for (int i = 0; i < clients; i++) cs.push_back(std::make_unique<Client>(server.listeningPort()));
    auto t = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; i++) {
      threads.emplace_back([&, i] {
        Client& me = *cs[i];
        for (int n = 0; n < perClient; n++) {
          // Client i asks for barcode (n*31 + i) % kProducts at branch n % kBranches. For example,
          // client 1's request 3 is "B94" at branch index 3.
          std::string barcode = "B" + std::to_string((n * 31 + i) % kProducts);
          me.c.reset();
          me.c.putString("BS");
          me.c.putInt(branches[n % kBranches]);
          me.c.putString(barcode.c_str());
          me.call(5);
          // Each reply's first int is expected to be -1; any other value is printed.
          if (me.c.getInt() != -1) std::fprintf(stderr, "not found\n");
        }
      });
    }
    for (auto& th : threads) th.join();
    double seconds = ms(Clock::now() - t) / 1000;
    // The rate is all requests over wall time: 2 clients × 20000 requests in 10 s gives 4000 per
    // second.
    std::printf("barcode gets, %d client(s): %.0f per second\n", clients, clients * perClient / seconds);
  }
  return 0;
}
