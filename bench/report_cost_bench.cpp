// What the reports cost a real server, and what they cost the other sessions:
// a chain of many branches and products with a month of goods in and goods
// out is written straight into a database file, the headless server program
// is started on it, and every report kind is asked for a few times, one after
// another, while a colleague asks for a branch (get) over and over on a
// connection of its own. Then four cross tables are asked for at once while
// one colleague keeps getting a branch and another keeps listing the
// branches.
//
// Per report kind the table gives the median time of a request, the server's
// resident size growth (the peak while the kind ran, over the resident size
// before it), the reply's size, and the longest the colleague's get waited
// meanwhile.
//
// Usage: varnel_report_cost_bench [branches] [products] [documents a day]
//                                 [lines a document] [directory] [kinds]
//   branches   1000; products 100000; a month (30 days) of goods in and goods
//   out, each kind `documents a day` (100) documents of `lines a document`
//   (5) lines at a branch and products drawn at random; every product has
//   stock lines at two branches. directory: where the server's directory goes
//   (default: the system's temporary directory). kinds: the report kinds to
//   measure, separated by commas, "AT_ONCE" naming the four cross tables at
//   once (default: all of them).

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
#include <memory>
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
using bench::die;
using bench::Random;
using bench::resetPeak;
using bench::statusKb;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kDays = 30;
constexpr int32_t kFirstDay = 1767225600;  // 2026-01-01 00:00 UTC
constexpr int32_t kDaySeconds = 86400;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Plan {
  int branches = 1000;
  int products = 100000;
  int documentsPerDay = 100;
  int linesPerDocument = 5;
};


// The chain, written into VarnelNet.tvo of the working directory by the
// server's own start-up (first-run records) and then the engine directly.
// Returns the branches' object ids.
std::vector<int32_t> fillChain(const Plan& plan) {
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

  db.lock();
  std::vector<int32_t> branches;
  for (int b = 0; b < plan.branches; b++) {
    Branch branch;
    char name[32];
    std::snprintf(name, sizeof name, "Branch %04d", b);
    branch.name = branch.id = text(name);
    branch.po = branch.so = branch.shift = text("B" + std::to_string(b) + "-");
    branches.push_back(storeWithOwnOid(branch));
  }
  std::vector<int32_t> categories;
  for (int c = 0; c < 20; c++) {
    ProductCategory category;
    category.name = category.id = text("Category " + std::to_string(c));
    categories.push_back(storeWithOwnOid(category));
  }
  db.commit();

  // Names in another order than the records: product i is named after a
  // scattered number.
  std::vector<int32_t> products;
  for (int i = 0; i < plan.products; i++) {
    if (i % 20000 == 0) db.lock();
    Product p;
    char name[48];
    std::snprintf(name, sizeof name, "Product %07lld", (long long)(int64_t(i) * 7919 % plan.products));
    p.name = text(name);
    p.id = text("P" + std::to_string(i));
    p.barcode = text(std::to_string(4710000000000ll + i));
    p.category = dbReference<ProductCategory>(oid_t(categories[size_t(i % 20)]));
    int32_t total = 0;
    for (int k = 0; k < 2; k++) {
      BranchInfo line;
      line.branch = dbReference<Branch>(oid_t(branches[size_t((i * (k + 1) * 7 + k) % plan.branches)]));
      line.quantity = random.below(40) - 5;
      line.bound = random.below(20);
      total += line.quantity;
      p.branchInfos.append(insert(line));
    }
    p.quantity = total;
    products.push_back(storeWithOwnOid(p));
    if (i % 20000 == 19999 || i + 1 == plan.products) {
      db.commit();
      texts.clear();
    }
  }

  auto addDocuments = [&]<class Doc, class Item>(auto lines) {
    int32_t id = 1;
    for (int day = 0; day < kDays; day++) {
      db.lock();
      for (int d = 0; d < plan.documentsPerDay; d++) {
        Doc doc;
        doc.transDate = dbDateTime(time_t(kFirstDay + day * kDaySeconds + random.below(kDaySeconds)));
        doc.id = id++;
        doc.branch = dbReference<Branch>(oid_t(branches[size_t(random.below(plan.branches))]));
        for (int l = 0; l < plan.linesPerDocument; l++) {
          Item item;
          item.product = dbReference<Product>(oid_t(products[size_t(random.below(plan.products))]));
          item.quantity = 1 + random.below(20);
          (doc.*lines).append(insert(item));
        }
        storeWithOwnOid(doc);
      }
      db.commit();
    }
  };
  addDocuments.operator()<PO, PItem>(&PO::pItems);
  addDocuments.operator()<SO, SItem>(&SO::items);
  server.stop();
  return branches;
}




PayloadWriter reportRequest(std::string_view kind, const std::vector<int32_t>& ints) {
  PayloadWriter request;
  request.putText(kind);
  for (int32_t v : ints) request.putInt(v);
  return request;
}

struct Kind {
  const char* title;
  PayloadWriter request;
};

}  // namespace

int main(int argc, char** argv) {
  Plan plan;
  if (argc > 1) plan.branches = std::atoi(argv[1]);
  if (argc > 2) plan.products = std::atoi(argv[2]);
  if (argc > 3) plan.documentsPerDay = std::atoi(argv[3]);
  if (argc > 4) plan.linesPerDocument = std::atoi(argv[4]);
  std::filesystem::path base = argc > 5 ? std::filesystem::path(argv[5]) : std::filesystem::temp_directory_path();
  std::string only = argc > 6 ? "," + std::string(argv[6]) + "," : "";
  if (plan.branches < 2 || plan.products < 1 || plan.documentsPerDay < 0 || plan.linesPerDocument < 1) {
    die("usage",
        "varnel_report_cost_bench [branches] [products] [documents a day] [lines a document] [directory] [kinds]");
  }
  std::filesystem::path dir = std::filesystem::absolute(base / ("report_cost_bench." + std::to_string(getpid())));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);

  Clock::time_point t0 = Clock::now();
  std::vector<int32_t> branches = fillChain(plan);
  std::printf("%d branches, %d products, %d days of %d goods-in and %d goods-out documents of %d lines (%lld lines)\n",
              plan.branches, plan.products, kDays, plan.documentsPerDay, plan.documentsPerDay, plan.linesPerDocument,
              (long long)(2ll * kDays * plan.documentsPerDay * plan.linesPerDocument));
  std::printf("written in %.1f s, database file %.1f MiB\n\n", seconds(Clock::now() - t0),
              double(std::filesystem::file_size(dir / "VarnelNet.tvo")) / (1 << 20));
  std::fflush(stdout);

  bench::ServerProcess server(dir.string(), 8);
  int port = server.port();
  pid_t pid = server.pid();
  const int32_t from = kFirstDay, to = kFirstDay + kDays * kDaySeconds - 1;
  const int32_t branch = branches[1];
  PayloadWriter getBranch;
  getBranch.putText(kinds::kBranch);
  getBranch.putInt(branches[0]);
  PayloadWriter listBranches;
  listBranches.putText(kinds::kBranch);

  std::vector<Kind> kinds;
  kinds.push_back({"PO_Q", reportRequest(report_kinds::kGoodsInCrossTable, {from, to})});
  kinds.push_back({"SO_Q", reportRequest(report_kinds::kGoodsOutCrossTable, {from, to})});
  kinds.push_back({"B_PO", reportRequest(report_kinds::kBranchGoodsIn, {branch, from, to})});
  kinds.push_back({"B_SO", reportRequest(report_kinds::kBranchGoodsOut, {branch, from, to})});
  kinds.push_back({"B_STOCK", reportRequest(report_kinds::kBranchStock, {branch})});
  kinds.push_back({"B_LACK", reportRequest(report_kinds::kBranchShortage, {branch})});
  kinds.push_back({"B_NOACTION", reportRequest(report_kinds::kBranchNoMovement, {branch, from + 15 * kDaySeconds})});
  kinds.push_back({"B_NOSALE", reportRequest(report_kinds::kBranchNoSales, {branch, from + 15 * kDaySeconds})});
  kinds.push_back({"STOCK", reportRequest(report_kinds::kAllStock, {})});

  constexpr int kRuns = 3;
  std::printf("%-11s %12s %14s %14s %12s %16s\n", "report", "s a request", "RSS growth MiB", "RSS after MiB",
              "reply KiB", "colleague get s");
  {
    Client clerk(port);
    Colleague colleague(port, protocol::kGet, getBranch);
    for (Kind& kind : kinds) {
      if (!only.empty() && only.find("," + std::string(kind.title) + ",") == std::string::npos) continue;
      long before = statusKb(pid, "VmRSS:");
      resetPeak(pid);
      colleague.restart();
      std::vector<double> times;
      size_t reply = 0;
      for (int run = 0; run < kRuns; run++) {
        Clock::time_point start = Clock::now();
        if (!clerk.call(protocol::kReport, kind.request)) die("report", kind.title);
        times.push_back(seconds(Clock::now() - start));
        reply = clerk.c.recvLength;
      }
      double waited = seconds(colleague.longestUpTo(Clock::now()));
      long peak = statusKb(pid, "VmHWM:");
      long after = statusKb(pid, "VmRSS:");
      std::sort(times.begin(), times.end());
      std::printf("%-11s %12.3f %14.1f %14.1f %12.1f %16.3f\n", kind.title, times[kRuns / 2],
                  (peak - before) / 1024.0, after / 1024.0, reply / 1024.0, waited);
      std::fflush(stdout);
    }
  }

  // Four cross tables at once, each on a connection of its own, beside a
  // colleague's get and another's branch list.
  if (only.empty() || only.find(",AT_ONCE,") != std::string::npos) {
    constexpr int kAtOnce = 4;
    std::vector<std::unique_ptr<Client>> clerks;
    for (int i = 0; i < kAtOnce; i++) clerks.push_back(std::make_unique<Client>(port));
    Colleague getter(port, protocol::kGet, getBranch);
    Colleague lister(port, protocol::kList, listBranches);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Twice: the first round also finds the memory for four large replies
    // at once, the second reuses what the server's allocator kept.
    for (int round = 1; round <= 2; round++) {
      long before = statusKb(pid, "VmRSS:");
      resetPeak(pid);
      getter.restart();
      lister.restart();
      std::vector<double> answered(kAtOnce);
      std::vector<std::thread> threads;
      Clock::time_point start = Clock::now();
      for (int i = 0; i < kAtOnce; i++) {
        threads.emplace_back([&, i] {
          if (!clerks[size_t(i)]->call(protocol::kReport, kinds[size_t(i % 2)].request)) die("report", "at once");
          answered[size_t(i)] = seconds(Clock::now() - start);
        });
      }
      for (std::thread& t : threads) t.join();
      Clock::time_point end = Clock::now();
      double get = seconds(getter.longestUpTo(end)), list = seconds(lister.longestUpTo(end));
      long peak = statusKb(pid, "VmHWM:");
      std::sort(answered.begin(), answered.end());
      std::printf("\n%d cross tables at once (PO_Q and SO_Q in turn), round %d, answered after:", kAtOnce, round);
      for (double a : answered) std::printf(" %.3f", a);
      std::printf(" s\nmeanwhile: another session's get waited up to %.3f s, its branch list up to %.3f s;"
                  " server RSS growth %.1f MiB\n",
                  get, list, (peak - before) / 1024.0);
      std::fflush(stdout);
    }
  }
  if (server.stop() != 0) die("server", "did not stop cleanly");
  std::filesystem::current_path(base);
  std::filesystem::remove_all(dir);
  return 0;
}
