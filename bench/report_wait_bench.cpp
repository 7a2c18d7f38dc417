// What every report costs at the size of a large chain, and how long it keeps
// another session waiting: many products with a stock line at every branch,
// a long history of goods in at one branch (and some goods out and transfers
// there), written straight into a database file; the headless server program
// is started on it. Each report kind is asked for alone a few times, then
// four of it at once, while a colleague asks for a branch (get) over and over
// on a connection of its own. Then the writes whose cost grows with the
// tables: a product delete (allowed, and refused), a product insert with a
// blank id, a branch insert.
//
// The table gives per report kind the median time of one alone and the
// server's processor time for it, the slowest of four at once, the longest
// the colleague's get waited meanwhile (alone, and with four at once), the
// reply's size and the server's peak resident size with four at once over
// its size before; per write the median time, the processor time and the
// colleague's longest wait.
//
// Usage: varnel_report_wait_bench [products] [goods-in documents]
//            [lines a document] [branches] [directory] [kinds] [runs]
//   products 500000; goods-in documents 200000 of 10 lines (lines name
//   products at random), all at the first branch, one after another over 400
//   days; a tenth as many goods-out documents of 5 lines there, and a
//   hundredth as many transfers of 2 lines into it. Every product has a line
//   at each of `branches` (4) branches; at the first its stock equals its
//   minimum level, so every product is listed by B_STOCK and B_LACK.
//   directory: where the server's directory goes (default: the system's
//   temporary directory). kinds: the rows to measure, separated by commas
//   (report kinds, "DELETE", "INSERT", "BRANCH"; default all). runs: how
//   often each is asked alone (3).

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_failure.h"
#include "bench/colleague.h"
#include "bench/deterministic_random.h"
#include "bench/process_status.h"
#include "bench/server_process.h"
#include "channel/connection.h"
#include "channel/socket.h"
#include "engine286/cursor.h"
#include "engine286/tarvo_database.h"
#include "protocol/payload_writer.h"
#include "protocol/record_kinds.h"
#include "protocol/record_layouts.h"
#include "protocol/report_kinds.h"
#include "protocol/request_codes.h"
#include "records/branch.h"
#include "records/documents.h"
#include "records/product.h"
#include "server/operations/password_hash.h"
#include "server/operations/record_lookup.h"
#include "server/server_startup.h"

using namespace varnel;
using bench::Colleague;
using Client = bench::AdminClient;
using bench::cpuSeconds;
using bench::die;
using bench::Random;
using bench::resetPeak;
using bench::statusKb;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int32_t kFirstDay = 1735689600;  // 2025-01-01 00:00 UTC
constexpr int32_t kSpan = 400 * 86400;     // the history's length in seconds
constexpr int kCategories = 20;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Plan {
  int products = 500000;
  int goodsIn = 200000;
  int linesPerDocument = 10;
  int branches = 4;
};


struct Chain {
  std::vector<int32_t> branches;  // object ids
  std::vector<int32_t> categories;
  std::vector<int32_t> products;
  std::vector<bool> moved;        // by product: a document line names it
};

// The chain, written into VarnelNet.tvo of the working directory by the
// server's own start-up (first-run records) and then the engine directly.
Chain fillChain(const Plan& plan) {
  setPasswordIterations(1000);
  ServerLog log;
  ServerStartOptions options;
  options.port = 0;
  options.listenHost = "127.0.0.1";
  ServerStartup server(options, log);
  if (server.start() != ServerStartup::Started) die("start", "the filling server");
  tarvoDatabase& db = server.database();
  Random random;
  std::deque<std::string> texts;  // what stored records point at until commit
  auto text = [&](std::string s) -> const char* {
    texts.push_back(std::move(s));
    return texts.back().c_str();
  };
  Chain chain;

  db.lock();
  for (int b = 0; b < plan.branches; b++) {
    Branch branch;
    char name[32];
    std::snprintf(name, sizeof name, "Branch %02d", b);
    branch.name = branch.id = text(name);
    branch.po = branch.so = branch.shift = text("B" + std::to_string(b) + "-");
    branch.poId = branch.soId = branch.shiftId = 1;
    chain.branches.push_back(storeWithOwnOid(branch));
  }
  std::vector<int32_t>& categories = chain.categories;
  for (int c = 0; c < kCategories; c++) {
    ProductCategory category;
    category.name = category.id = text("Category " + std::to_string(c));
    categories.push_back(storeWithOwnOid(category));
  }
  db.commit();

  // Names in another order than the records: product i is named after a
  // scattered number. Ids are numbers from 1001, as the server gives them.
  for (int i = 0; i < plan.products; i++) {
    if (i % 20000 == 0) db.lock();
    Product p;
    char name[48];
    // The second product shares the first's name, as a chain's products do now and then: every
    // report that lists both by name has a tie to break.
    const int64_t named = i == 1 ? 0 : i;
    std::snprintf(name, sizeof name, "Product %07lld", (long long)(named * 7919 % plan.products));
    p.name = text(name);
    p.id = text(std::to_string(1001 + i));
    p.barcode = text(std::to_string(4710000000000ll + i));
    p.category = dbReference<ProductCategory>(oid_t(categories[size_t(i % kCategories)]));
    int32_t total = 0;
    for (int b = 0; b < plan.branches; b++) {
      BranchInfo line;
      line.branch = dbReference<Branch>(oid_t(chain.branches[size_t(b)]));
      line.bound = b == 0 ? 1 + i % 20 : 0;
      line.quantity = b == 0 ? line.bound : 3;
      total += line.quantity;
      p.branchInfos.append(insert(line));
    }
    p.quantity = total;
    chain.products.push_back(storeWithOwnOid(p));
    if (i % 20000 == 19999 || i + 1 == plan.products) {
      db.commit();
      texts.clear();
    }
  }
  chain.moved.assign(size_t(plan.products), false);

  // Documents one after another over the history, as the server stamps them.
  auto addDocuments = [&]<class Doc, class Item>(auto lines, int count, int linesEach, auto setBranch) {
    for (int k = 0; k < count; k++) {
      if (k % 5000 == 0) db.lock();
      Doc doc;
      doc.transDate = dbDateTime(time_t(kFirstDay + int32_t(int64_t(kSpan) * k / count)));
      doc.id = k + 1;
      setBranch(doc);
      for (int l = 0; l < linesEach; l++) {
        Item item;
        int product = random.below(plan.products);
        chain.moved[size_t(product)] = true;
        item.product = dbReference<Product>(oid_t(chain.products[size_t(product)]));
        item.quantity = 1 + random.below(20);
        (doc.*lines).append(insert(item));
      }
      storeWithOwnOid(doc);
      if (k % 5000 == 4999 || k + 1 == count) db.commit();
    }
  };
  dbReference<Branch> first(oid_t(chain.branches[0])), second(oid_t(chain.branches[1]));
  addDocuments.operator()<PO, PItem>(&PO::pItems, plan.goodsIn, plan.linesPerDocument,
                                     [&](PO& d) { d.branch = first; });
  addDocuments.operator()<SO, SItem>(&SO::items, plan.goodsIn / 10, 5, [&](SO& d) { d.branch = first; });
  addDocuments.operator()<Shift, ShItem>(&Shift::items, plan.goodsIn / 100, 2, [&](Shift& d) {
    d.from = second;
    d.to = first;
  });
  server.stop();
  return chain;
}



PayloadWriter reportRequest(std::string_view kind, const std::vector<int32_t>& ints,
                            const std::vector<std::string>& texts = {}) {
  PayloadWriter request;
  request.putText(kind);
  for (int32_t v : ints) request.putInt(v);
  for (const std::string& t : texts) request.putText(t);
  return request;
}



double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

bool wanted(const std::string& only, const char* title) {
  return only.empty() || only.find("," + std::string(title) + ",") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  Plan plan;
  if (argc > 1) plan.products = std::atoi(argv[1]);
  if (argc > 2) plan.goodsIn = std::atoi(argv[2]);
  if (argc > 3) plan.linesPerDocument = std::atoi(argv[3]);
  if (argc > 4) plan.branches = std::atoi(argv[4]);
  std::filesystem::path base = argc > 5 ? std::filesystem::path(argv[5]) : std::filesystem::temp_directory_path();
  std::string only = argc > 6 && argv[6][0] != '\0' ? "," + std::string(argv[6]) + "," : "";
  int runs = argc > 7 ? std::atoi(argv[7]) : 3;
  if (plan.products < 10 || plan.goodsIn < 100 || plan.linesPerDocument < 1 || plan.branches < 2 || runs < 1) {
    die("usage",
        "varnel_report_wait_bench [products] [goods-in documents] [lines a document] [branches] [directory] [kinds]"
        " [runs]");
  }
  std::filesystem::path dir = std::filesystem::absolute(base / ("report_wait_bench." + std::to_string(getpid())));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);

  Clock::time_point t0 = Clock::now();
  Chain chain = fillChain(plan);
  std::printf("%d branches, %d products; %d goods-in documents of %d lines, %d goods-out of 5, %d transfers of 2,"
              " all at one branch over 400 days\n",
              plan.branches, plan.products, plan.goodsIn, plan.linesPerDocument, plan.goodsIn / 10,
              plan.goodsIn / 100);
  std::printf("written in %.1f s, database file %.1f MiB\n\n", seconds(Clock::now() - t0),
              double(std::filesystem::file_size(dir / "VarnelNet.tvo")) / (1 << 20));
  std::fflush(stdout);

  bench::ServerProcess server(dir.string(), 12);
  int port = server.port();
  const int32_t from = kFirstDay, to = kFirstDay + kSpan;
  const int32_t branch = chain.branches[0];
  const int32_t cutOff = kFirstDay + kSpan / 10 * 9;  // the last tenth of the history
  const int32_t product = chain.products[size_t(std::find(chain.moved.begin(), chain.moved.end(), true) -
                                                chain.moved.begin())];
  PayloadWriter getBranch;
  getBranch.putText(kinds::kBranch);
  getBranch.putInt(chain.branches[1]);

  struct Kind {
    const char* title;
    PayloadWriter request;
  };
  std::vector<Kind> kinds;
  kinds.push_back({"B_NOACTION", reportRequest(report_kinds::kBranchNoMovement, {branch, cutOff})});
  kinds.push_back({"B_NOSALE", reportRequest(report_kinds::kBranchNoSales, {branch, cutOff})});
  kinds.push_back({"B_PRODUCT", reportRequest(report_kinds::kProductMovement, {product, branch, from, to})});
  kinds.push_back({"SO_PRODUCT", reportRequest(report_kinds::kGoodsOutDetail, {from, to},
                                               {"Branch 00", std::to_string(product)})});
  kinds.push_back({"B_PO", reportRequest(report_kinds::kBranchGoodsIn, {branch, from, to})});
  kinds.push_back({"B_SO", reportRequest(report_kinds::kBranchGoodsOut, {branch, from, to})});
  kinds.push_back({"PO_Q", reportRequest(report_kinds::kGoodsInCrossTable, {from, to})});
  kinds.push_back({"SO_Q", reportRequest(report_kinds::kGoodsOutCrossTable, {from, to})});
  kinds.push_back({"B_STOCK", reportRequest(report_kinds::kBranchStock, {branch})});
  kinds.push_back({"B_LACK", reportRequest(report_kinds::kBranchShortage, {branch})});
  kinds.push_back({"STOCK", reportRequest(report_kinds::kAllStock, {})});

  constexpr int kAtOnce = 4;
  std::printf("%-11s %10s %12s %12s %14s %16s %11s %11s\n", "report", "alone s", "server CPU s", "4 at once s",
              "get waited s", "get waited 4 s", "reply KiB", "RSS+ 4 MiB");
  // Clerks log in afresh for each measure: a connection idle for a minute
  // (while a slow report runs on another) is closed by the server.
  std::vector<std::unique_ptr<Client>> clerks;
  auto freshClerks = [&](int n) {
    clerks.clear();
    for (int i = 0; i < n; i++) clerks.push_back(std::make_unique<Client>(port));
  };
  {
    Colleague colleague(port, protocol::kGet, getBranch);
    for (Kind& kind : kinds) {
      if (!wanted(only, kind.title)) continue;
      colleague.restart();
      std::vector<double> times;
      size_t reply = 0;
      freshClerks(1);
      double cpuBefore = cpuSeconds(server.pid());
      for (int run = 0; run < runs; run++) {
        Clock::time_point start = Clock::now();
        if (!clerks[0]->call(protocol::kReport, kind.request)) die("report", kind.title);
        times.push_back(seconds(Clock::now() - start));
        reply = clerks[0]->c.recvLength;
      }
      double cpu = (cpuSeconds(server.pid()) - cpuBefore) / runs;
      double waitedAlone = seconds(colleague.longestUpTo(Clock::now()));

      freshClerks(kAtOnce);
      colleague.restart();
      long rssBefore = statusKb(server.pid(), "VmRSS:");
      resetPeak(server.pid());
      std::vector<double> answered(kAtOnce);
      std::vector<std::thread> threads;
      Clock::time_point start = Clock::now();
      for (int i = 0; i < kAtOnce; i++) {
        threads.emplace_back([&, i] {
          if (!clerks[size_t(i)]->call(protocol::kReport, kind.request)) die("report", "at once");
          answered[size_t(i)] = seconds(Clock::now() - start);
        });
      }
      for (std::thread& t : threads) t.join();
      double waitedAtOnce = seconds(colleague.longestUpTo(Clock::now()));
      double rssGrowth = double(statusKb(server.pid(), "VmHWM:") - rssBefore) / 1024.0;
      std::printf("%-11s %10.3f %12.3f %12.3f %14.3f %16.3f %11.1f %11.1f\n", kind.title, median(times), cpu,
                  *std::max_element(answered.begin(), answered.end()), waitedAlone, waitedAtOnce, reply / 1024.0,
                  rssGrowth);
      std::fflush(stdout);
    }
  }

  // The writes, each on the first clerk's connection beside the colleague.
  std::printf("\n%-36s %10s %12s %14s\n", "write", "median s", "server CPU s", "get waited s");
  auto colleagueOfWrites = std::make_unique<Colleague>(port, protocol::kGet, getBranch);
  Colleague& colleague = *colleagueOfWrites;
  freshClerks(1);
  Client& clerk = *clerks[0];
  auto measure = [&](const char* title, int times, const std::function<void(int)>& write) {
    colleague.restart();
    std::vector<double> took;
    double cpuBefore = cpuSeconds(server.pid());
    for (int i = 0; i < times; i++) {
      Clock::time_point start = Clock::now();
      write(i);
      took.push_back(seconds(Clock::now() - start));
    }
    double cpu = (cpuSeconds(server.pid()) - cpuBefore) / times;
    std::printf("%-36s %10.3f %12.3f %14.3f\n", title, median(took), cpu, seconds(colleague.longestUpTo(Clock::now())));
    std::fflush(stdout);
  };
  auto deleteProduct = [&](int32_t oid, int32_t expected) {
    PayloadWriter request;
    request.putText(kinds::kProduct);
    request.putInt(oid);
    if (!clerk.call(protocol::kDelete, request)) die("delete", "no reply");
    if (clerk.c.getInt() != expected) die("delete", "unexpected answer");
  };
  // Products no line names (deleted below), and some that lines name.
  std::vector<int32_t> unmoved, moved;
  for (size_t i = chain.moved.size(); i-- > 0 && (unmoved.size() < size_t(2 * runs) || moved.size() < size_t(runs));) {
    if (chain.moved[i] && moved.size() < size_t(runs)) moved.push_back(chain.products[i]);
    if (!chain.moved[i] && unmoved.size() < size_t(2 * runs)) unmoved.push_back(chain.products[i]);
  }
  if (wanted(only, "DELETE") && unmoved.size() == size_t(2 * runs)) {
    measure("product delete (no lines: allowed)", runs, [&](int i) { deleteProduct(unmoved[size_t(i)], -1); });
    measure("product delete (has lines: refused)", runs, [&](int i) { deleteProduct(moved[size_t(i)], -2); });
  }
  int inserted = 0;
  auto insertProduct = [&]() {
    Product p;
    std::string barcode = "9" + std::to_string(inserted), name = "New product " + std::to_string(inserted);
    inserted += 1;
    p.barcode = barcode.c_str();
    p.name = name.c_str();
    p.category = dbReference<ProductCategory>(oid_t(chain.categories[0]));
    PayloadWriter request;
    request.putText(kinds::kProduct);
    writeRecord(p, request);
    request.putInt(0);
    if (!clerk.call(protocol::kInsert, request)) die("insert", "no reply");
    if (clerk.c.getInt() <= 0) die("insert", "refused");
  };
  if (wanted(only, "INSERT")) {
    measure("product insert with a blank id", runs, [&](int) { insertProduct(); });
    if (wanted(only, "DELETE") && unmoved.size() == size_t(2 * runs)) {
      // Each after a product delete, which the next blank id must allow for.
      std::vector<double> took;
      colleague.restart();
      double cpu = 0;
      for (int i = 0; i < runs; i++) {
        deleteProduct(unmoved[size_t(runs + i)], -1);
        double cpuBefore = cpuSeconds(server.pid());
        Clock::time_point start = Clock::now();
        insertProduct();
        took.push_back(seconds(Clock::now() - start));
        cpu += cpuSeconds(server.pid()) - cpuBefore;
      }
      std::printf("%-36s %10.3f %12.3f %14s\n", "  the same, each after a delete", median(took), cpu / runs, "-");
    }
  }
  if (wanted(only, "BRANCH")) {
    measure("branch insert", 1, [&](int) {
      Branch b;
      b.name = "New branch";
      b.po = b.so = b.shift = "NB-";
      PayloadWriter request;
      request.putText(kinds::kBranch);
      writeRecord(b, request);
      if (!clerk.call(protocol::kInsert, request)) die("insert", "no reply");
      if (clerk.c.getInt() <= 0) die("insert", "branch refused");
    });
  }
  colleagueOfWrites.reset();
  clerks.clear();
  if (server.stop() != 0) die("server", "did not stop cleanly");
  std::filesystem::current_path(base);
  std::filesystem::remove_all(dir);
  return 0;
}
