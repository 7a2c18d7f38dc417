// Times every report kind on 100,000 products, 20 branches and 1,000,000
// document lines over two years, for one month and for the whole period.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine286/cursor.h"
#include "engine286/tarvo_database.h"
#include "records/documents.h"
#include "server/operations/exchange.h"
#include "server/operations/report_kinds.h"
#include "server/operations/server_records.h"

using namespace varnel;

namespace {

constexpr int kProducts = 100000, kBranches = 20, kLines = 1000000, kLinesPerDoc = 10;
constexpr int32_t kStart = 1735732800;  // 2025-01-01 12:00 UTC
constexpr int32_t kSpan = 2 * 365 * 86400;
std::vector<std::string> texts;

std::string ints(std::initializer_list<int32_t> values) {
  std::string s;
  for (int32_t v : values) s.append(reinterpret_cast<const char*>(&v), 4);
  return s;
}

}  // namespace

int main() {
  auto dir = std::filesystem::temp_directory_path() / "varnel_report_bench";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  registerServerTables();
  tarvoDatabase db;
  if (!db.open("bench")) return 1;
  auto t0 = std::chrono::steady_clock::now();
  std::vector<int32_t> branches, products;
  for (int i = 0; i < kBranches; i++) {
    texts.push_back("Branch" + std::to_string(i));
    Branch b;
    b.name = texts.back().c_str();
    b.po = b.so = b.shift = "B";
    branches.push_back(int32_t(insert(b).getOid()));
  }
  ProductCategory cat;
  cat.name = "cat";
  dbReference<ProductCategory> catRef = insert(cat);
  db.commit();
  std::mt19937 rng(7);
  for (int i = 0; i < kProducts; i++) {
    Product p;
    std::string name = "Product " + std::to_string(rng() % 1000000);
    p.name = name.c_str();
    p.id = name.c_str();
    p.category = catRef;
    p.quantity = int32_t(rng() % 50) - 5;
    for (int32_t b : branches) {
      BranchInfo line;
      line.branch = dbReference<Branch>(oid_t(b));
      line.quantity = int32_t(rng() % 20) - 2;
      line.bound = int32_t(rng() % 10);
      p.branchInfos.append(insert(line));
    }
    products.push_back(int32_t(insert(p).getOid()));
    if (i % 5000 == 0) db.commit();
  }
  db.commit();
  for (int d = 0; d < kLines / kLinesPerDoc; d++) {
    int32_t when = kStart + int32_t(uint64_t(d) * kSpan / (kLines / kLinesPerDoc));
    int kind = d % 10;  // 5 goods out, 3 goods in, 2 transfers in every ten
    dbReference<Branch> branch(oid_t(branches[rng() % kBranches]));
    auto lineRef = [&](auto item) {
      item.product = dbReference<Product>(oid_t(products[rng() % kProducts]));
      item.quantity = int32_t(rng() % 9) + 1;
      return insert(item);
    };
    if (kind < 5) {
      SO doc;
      doc.transDate = dbDateTime(time_t(when));
      doc.branch = branch;
      doc.cancel = d % 97 == 0;
      for (int k = 0; k < kLinesPerDoc; k++) doc.items.append(lineRef(SItem()));
      insert(doc);
    } else if (kind < 8) {
      PO doc;
      doc.transDate = dbDateTime(time_t(when));
      doc.branch = branch;
      for (int k = 0; k < kLinesPerDoc; k++) doc.pItems.append(lineRef(PItem()));
      insert(doc);
    } else {
      Shift doc;
      doc.transDate = dbDateTime(time_t(when));
      doc.from = branch;
      doc.to = dbReference<Branch>(oid_t(branches[rng() % kBranches]));
      for (int k = 0; k < kLinesPerDoc; k++) doc.items.append(lineRef(ShItem()));
      insert(doc);
    }
    if (d % 2000 == 0) db.commit();
  }
  db.commit();
  double fill = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("filled in %.1f s\n", fill);

  const int32_t b = branches[3], p = products[1234];
  const int32_t monthFrom = kStart + 400 * 86400, monthTo = monthFrom + 30 * 86400 - 1;
  const int32_t allFrom = kStart - 86400, allTo = kStart + kSpan + 86400;
  struct Run {
    std::string name;
    std::function<void(Exchange&)> run;
    std::string month, all;
  };
  std::vector<Run> runs = {
      {"B_SO", reports::branchMovement<SO>, ints({b, monthFrom, monthTo}), ints({b, allFrom, allTo})},
      {"B_PO", reports::branchMovement<PO>, ints({b, monthFrom, monthTo}), ints({b, allFrom, allTo})},
      {"B_STOCK", reports::branchStock, ints({b}), ""},
      {"B_LACK", reports::branchShortage, ints({b}), ""},
      {"B_NOACTION", [](Exchange& x) { reports::branchWithoutMovement(x, false); }, ints({b, monthFrom}), ""},
      {"B_NOSALE", [](Exchange& x) { reports::branchWithoutMovement(x, true); }, ints({b, monthFrom}), ""},
      {"B_PRODUCT", reports::productMovement, ints({p, b, monthFrom, monthTo}), ints({p, b, allFrom, allTo})},
      {"PO_Q", reports::crossTable<PO>, ints({monthFrom, monthTo}), ints({allFrom, allTo})},
      {"SO_Q", reports::crossTable<SO>, ints({monthFrom, monthTo}), ints({allFrom, allTo})},
      {"SO_PRODUCT", reports::goodsOutDetail,
       ints({monthFrom, monthTo}) + "Branch3" + std::string(1, '\0') + std::to_string(p) + std::string(1, '\0'),
       ints({allFrom, allTo}) + "Branch3" + std::string(1, '\0') + std::to_string(p) + std::string(1, '\0')},
      {"STOCK", [](Exchange& x) { reports::allStock(x); }, "", ""},
  };
  for (const Run& r : runs) {
    for (int pass = 0; pass < 2; pass++) {
      const std::string& params = pass == 0 ? r.month : r.all;
      if (pass == 1 && params.empty()) continue;
      Exchange x(params);
      auto start = std::chrono::steady_clock::now();
      db.lock();
      r.run(x);
      db.commit();
      double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("%-11s %-6s %8.3f s  %9zu reply bytes\n", r.name.c_str(), pass == 0 ? "month" : "all", s,
                  x.out.size());
    }
  }
  db.close();
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return 0;
}
