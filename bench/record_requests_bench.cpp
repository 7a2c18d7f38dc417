// Times the product list and the barcode get over loopback against a real
// server holding 100,000 products, 20 branches and 200,000 document lines.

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

using namespace varnel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kProducts = 100000, kBranches = 20, kLines = 200000, kLinesPerDoc = 10;
std::vector<std::string> texts;

struct Client {
  std::unique_ptr<socket_t> sock;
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
  void call(int code) {
    if (!c.sendRequest(code) || !c.receive()) std::fprintf(stderr, "request failed\n");
  }
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main() {
  auto dir = std::filesystem::temp_directory_path() / "varnel_record_requests_bench";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  setPasswordIterations(1000);
  ServerLog log;
  ServerStartOptions options;
  options.port = 0;
  options.listenHost = "127.0.0.1";
  options.requestTimeout = 60;
  options.maxClient = 8;
  ServerStartup server(options, log);
  if (server.start() != ServerStartup::Started) return 1;
  tarvoDatabase& db = server.database();

  auto t0 = Clock::now();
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
  texts.reserve(texts.size() + 2 * kProducts + 10);
  for (int i = 0; i < kProducts; i++) {
    Product p;
    texts.push_back(std::to_string(1000000 + (i * 7919) % kProducts));  // names in no stored order
    p.name = texts.back().c_str();
    texts.push_back("B" + std::to_string(i));
    p.barcode = texts.back().c_str();
    p.id = p.barcode;
    p.category = category;
    for (int32_t br : branches) {
      BranchInfo line;
      line.branch = dbReference<Branch>(oid_t(br));
      line.quantity = 100;
      p.branchInfos.append(insert(line));
    }
    p.quantity = 100 * kBranches;
    products.push_back(int32_t(insert(p).getOid()));
  }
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
  for (const char* condition : {"", "name like '%5%'"}) {
    listPage(condition, 0, &count);
    for (int32_t start : {0, count / 2, count - 25}) {
      const int rounds = 20;
      double total = 0;
      for (int r = 0; r < rounds; r++) total += listPage(condition, start, &count);
      std::printf("product page, condition \"%s\", start %d of %d: %.2f ms\n", condition, start, count,
                  total / rounds);
    }
  }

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
          std::string barcode = "B" + std::to_string((n * 31 + i) % kProducts);
          me.c.reset();
          me.c.putString("BS");
          me.c.putInt(branches[n % kBranches]);
          me.c.putString(barcode.c_str());
          me.call(5);
          if (me.c.getInt() != -1) std::fprintf(stderr, "not found\n");
        }
      });
    }
    for (auto& th : threads) th.join();
    double seconds = ms(Clock::now() - t) / 1000;
    std::printf("barcode gets, %d client(s): %.0f per second\n", clients, clients * perClient / seconds);
  }
  return 0;
}
