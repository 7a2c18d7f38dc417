// What a refused request costs as the data grows: two VarnelServerHeadless
// on loopback are filled with goods-in documents (one line each, through the
// wire, by many clients at once), one up to a small number and one up to a
// large one, and on each, in turns, 8 clients measure, with the client's own
// request code,
//   goods in   accepted goods-in documents alone
//   mixed      goods in and goods out beyond the stock, one after the other
//              (half the requests refused with "沒有足夠庫存" and undone)
// in requests a second, the median of several rounds. The measured requests
// add documents too: each row says how many were stored when it began.
// A refusal that costs what the whole database holds shows as a mixed rate
// that falls with the size; the goal is a large-size mixed rate of at least
// 0.8 of the small-size one.
//
// Usage: varnel_refusal_scaling_bench [small] [large] [requests per round]
//                                     [rounds] [directory]
//   small, large  documents stored before each size's rounds (2000, 200000)
//   requests      per round and kind of load, over the 8 clients (2000)
//   rounds        per size (7)
//   directory     where the servers' directory goes (default: the working
//                 directory); it should be on a real disk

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

#include "bench/bench_shop.h"
#include "bench/server_process.h"
#include "client/requests/document_requests.h"
#include "client/session/client_session.h"
#include "platform/big5_text.h"
#include "records/documents.h"

using namespace varnel;
using bench::die;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kMeasuringClients = 8;
constexpr int kFillingClients = 16;
constexpr int32_t kBeyondAnyStock = 1000000000;

// One logged-in employee on a connection of its own.
class Clerk {
 public:
  Clerk(int port, const bench::Shop& shop, int index) : shop_(shop), index_(index) {
    session_.setReadLimitSeconds(600);
    employee_ = bench::logIn(session_, port, shop.employees[size_t(index)].first, "SOAK");
  }
  ~Clerk() { session_.logout(); }

  // Goods in of one unit of a product at the first branch; dies unless stored.
  void goodsIn(int request) {
    PO document;
    document.branch = dbReference<Branch>(oid_t(shop_.branch[0]));
    document.employee = dbReference<Employee>(oid_t(employee_));
    int32_t product = shop_.product[size_t((index_ + request) % bench::kProducts)];
    InsertedDocument answer = insertGoodsIn(session_, document, {DocumentItem{product, 1}});
    if (answer.outcome != InsertedDocument::stored) die("goods in", "not stored: " + answer.message);
  }
  // Goods out beyond the stock; dies unless refused for the stock.
  void refusedGoodsOut() {
    SO document;
    document.branch = dbReference<Branch>(oid_t(shop_.branch[0]));
    document.employee = dbReference<Employee>(oid_t(employee_));
    InsertedDocument answer = insertGoodsOut(session_, document, {DocumentItem{shop_.product[0], kBeyondAnyStock}});
    if (answer.outcome != InsertedDocument::refused || answer.message.find(notEnoughStock()) == std::string::npos) {
      die("goods out", "not refused for the stock");
    }
  }

 private:
  static const std::string& notEnoughStock() {
    static const std::string text = big5("沒有足夠庫存");
    return text;
  }

  const bench::Shop& shop_;
  int index_;
  ClientSession session_;
  int32_t employee_ = 0;
};

// Runs requests [0, n) over the first k clerks, each taking every k-th;
// returns requests a second.
template <class Request>
double runSpread(std::vector<std::unique_ptr<Clerk>>& clerks, int k, int n, Request request) {
  auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int i = 0; i < k; i++) {
    threads.emplace_back([&, i] {
      for (int r = i; r < n; r += k) request(*clerks[size_t(i)], r);
    });
  }
  for (std::thread& t : threads) t.join();
  return n / std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One server with its shop and clerks, filled to a number of documents.
struct Store {
  Store(const std::string& dir, int64_t documents) : server(dir, kFillingClients), stored(0) {
    int port = server.port();
    shop = bench::buildShop(port, kFillingClients);
    for (int i = 0; i < kFillingClients; i++) clerks.push_back(std::make_unique<Clerk>(port, shop, i));
    double rate = runSpread(clerks, kFillingClients, int(documents), [](Clerk& c, int r) { c.goodsIn(r); });
    stored = documents;
    std::printf("filled to %lld documents (%.0f goods in /s over %d clients)\n", (long long)documents, rate,
                kFillingClients);
    std::fflush(stdout);
  }
  ~Store() {
    clerks.clear();
    if (server.stop() != 0) die("server", "did not stop cleanly");
  }

  bench::ServerProcess server;
  bench::Shop shop;
  std::vector<std::unique_ptr<Clerk>> clerks;  // the first ones measure
  int64_t stored;
};

struct Row {
  int64_t documents = 0;  // stored when the row's rounds began
  std::vector<double> goodsIn, mixed;  // requests a second, a figure a round
};

// One round of each load on a store: goods in alone, then mixed.
void measureRound(Store& store, int requests, Row& row) {
  row.goodsIn.push_back(
      runSpread(store.clerks, kMeasuringClients, requests, [](Clerk& c, int r) { c.goodsIn(r); }));
  store.stored += requests;
  // Each clerk's requests alternate: stored, refused, stored, ...
  auto accepted = [](int r) { return r / kMeasuringClients % 2 == 0; };
  row.mixed.push_back(runSpread(store.clerks, kMeasuringClients, requests, [&](Clerk& c, int r) {
    if (accepted(r)) {
      c.goodsIn(r);
    } else {
      c.refusedGoodsOut();
    }
  }));
  for (int r = 0; r < requests; r++) store.stored += accepted(r) ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t small = argc > 1 ? std::atoll(argv[1]) : 2000;
  int64_t large = argc > 2 ? std::atoll(argv[2]) : 200000;
  int requests = argc > 3 ? std::atoi(argv[3]) : 2000;
  int rounds = argc > 4 ? std::atoi(argv[4]) : 7;
  std::string base = argc > 5 ? argv[5] : ".";
  if (small < 0 || large < small || requests < 2 || rounds < 1) {
    die("usage", "varnel_refusal_scaling_bench [small] [large] [requests per round] [rounds] [directory]");
  }
  std::string dir = std::filesystem::absolute(base + "/refusal_scaling_bench." + std::to_string(getpid())).string();
  std::filesystem::create_directories(dir + "/small");
  std::filesystem::create_directories(dir + "/large");

  Row rows[2];
  {
    std::printf("%d clients measure %d requests a round, median of %d rounds\n\n", kMeasuringClients, requests,
                rounds);
    // Two servers, measured in turn round by round, so that whatever else
    // the machine does in the meantime falls on both sizes alike.
    Store stores[2] = {Store(dir + "/small", small), Store(dir + "/large", large)};
    for (int i = 0; i < 2; i++) rows[i].documents = stores[i].stored;
    for (int round = 0; round < rounds; round++) {
      for (int i = 0; i < 2; i++) measureRound(stores[i], requests, rows[i]);
    }
  }

  std::printf("\n%-12s %14s %14s\n", "documents", "goods in /s", "mixed /s");
  for (const Row& row : rows) {
    std::printf("%-12lld %14.0f %14.0f\n", (long long)row.documents, median(row.goodsIn), median(row.mixed));
  }
  double ratio = median(rows[1].mixed) / median(rows[0].mixed);
  std::printf("\nmixed rate at %lld over %lld documents: %.2f (goal >= 0.80)\n", (long long)rows[1].documents,
              (long long)rows[0].documents, ratio);
  std::filesystem::remove_all(dir);
  return 0;
}
