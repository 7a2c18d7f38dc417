// Many clients writing at once for minutes, every reply kept and checked
// against what the server holds afterwards: the test of the promise that a
// document answered as stored, a void answered as done and a number handed
// out are kept, once, whatever else runs beside them.
//
// The load: two branches with their own prefixes and first counter values,
// six products with a stock line at each, and one employee with every right
// per client, each logged in on its own connection through the client's own
// request code. Each client writes as fast as it is answered: goods in; goods
// out and transfers, some beyond the stock (refused and rolled back); stock
// corrections, some that would go below 0 (refused); voids of documents
// stored earlier by anyone, some voided already (refused). Now and then a
// client ends its session (a logout, or a dropped connection) and logs in
// again, and at the end the sessions end one by one while the rest still
// write: a session that ends while others write must not cost them anything.
//
// Afterwards every answered document, every counter and every stock figure is
// read back through get and list requests, then again from the file after a
// clean stop (SIGTERM), and checked against the replies:
//   lost updates      documents answered as stored but missing, voids
//                     answered as done but not kept, stock figures that are
//                     not their start plus the accepted documents' effects
//   numbering faults  numbers given twice, numbers stored otherwise than
//                     answered, counters that are not their first value plus
//                     the documents numbered from them
// The exit status is 1 when either is not 0.
//
// Usage: varnel_many_client_soak [clients] [seconds] [directory]
//   clients    connections writing at once (default 200); the server is
//              started with as many sessions
//   seconds    how long they write (default 600)
//   directory  where the server's directory goes (default: the working
//              directory); it should be on a real disk

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_shop.h"
#include "bench/server_process.h"
#include "client/requests/delete_request.h"
#include "client/requests/document_requests.h"
#include "client/requests/get_request.h"
#include "client/requests/insert_request.h"
#include "client/requests/login_request.h"
#include "client/requests/product_requests.h"
#include "client/session/client_session.h"
#include "engine286/cursor.h"
#include "engine286/tarvo_database.h"
#include "protocol/record_kinds.h"
#include "protocol/record_layouts.h"
#include "protocol/reply_status.h"
#include "records/branch.h"
#include "records/documents.h"
#include "records/employee.h"
#include "records/employee_rights.h"
#include "records/product.h"
#include "server/operations/server_records.h"

using namespace varnel;
using bench::die;
using Clock = std::chrono::steady_clock;

namespace {

// ---- The shop the load runs in (bench/bench_shop.h) ----

using bench::BranchPlan;
using bench::kBranchPlans;
using bench::kBranches;
using bench::kProducts;
using bench::kStartLine;
using bench::logIn;
using bench::Shop;

// The numbered kinds, in the order of BranchPlan's arrays.
constexpr std::array<DocumentKind, 3> kNumberedKinds = {DocumentKind::goodsIn, DocumentKind::goodsOut,
                                                        DocumentKind::transfer};
int numberedIndex(DocumentKind kind) {
  switch (kind) {
    case DocumentKind::goodsIn: return 0;
    case DocumentKind::goodsOut: return 1;
    case DocumentKind::transfer: return 2;
    case DocumentKind::correction: break;
  }
  return -1;
}
const char* kindName(DocumentKind kind) {
  switch (kind) {
    case DocumentKind::goodsIn: return "goods in";
    case DocumentKind::goodsOut: return "goods out";
    case DocumentKind::transfer: return "transfers";
    case DocumentKind::correction: return "corrections";
  }
  return "?";
}

// ---- What the clients were told ----

// A document answered as stored, with what it did to the stock.
struct StoredDocument {
  DocumentKind kind = DocumentKind::goodsIn;
  int32_t oid = 0;
  std::string number;  // as answered; empty for corrections
  int branch = 0;      // index; a transfer's source
  int to = 0;          // a transfer's destination
  std::vector<std::pair<int, int32_t>> items;  // product index, quantity; a correction: one
  int voidsDone = 0;   // voids answered as done
};

// Every reply of every client, kept under one lock.
class Ledger {
 public:
  size_t add(StoredDocument d) {
    std::lock_guard<std::mutex> g(m_);
    documents_.push_back(std::move(d));
    return documents_.size() - 1;
  }
  // A document stored earlier, for a void: its kind, oid and place.
  std::optional<std::tuple<DocumentKind, int32_t, size_t>> pick(std::mt19937& random) {
    std::lock_guard<std::mutex> g(m_);
    if (documents_.empty()) return std::nullopt;
    size_t at = random() % documents_.size();
    return std::make_tuple(documents_[at].kind, documents_[at].oid, at);
  }
  void voidDone(size_t at) {
    std::lock_guard<std::mutex> g(m_);
    documents_[at].voidsDone += 1;
  }
  const std::vector<StoredDocument>& documents() const { return documents_; }  // after the load only

 private:
  std::mutex m_;
  std::vector<StoredDocument> documents_;
};

struct Counts {
  std::atomic<int64_t> requests{0}, unanswered{0}, sessionEnds{0}, reLogins{0};
  std::array<std::atomic<int64_t>, 4> stored{}, refused{};
  std::atomic<int64_t> voidsDone{0}, voidsRefused{0};
};

// ---- One client's load ----

class Writer {
 public:
  Writer(int index, int port, const Shop& shop, Ledger& ledger, Counts& counts)
      : index_(index), port_(port), shop_(shop), ledger_(ledger), counts_(counts), random_(uint32_t(index) * 7919u + 1) {
    session_.setReadLimitSeconds(600);
  }

  void logIn() { employee_ = bench::logIn(session_, port_, shop_.employees[size_t(index_)].first, "SOAK"); }

  // Writes until the time comes; then ends its session.
  void run(Clock::time_point until) {
    while (Clock::now() < until) {
      writeOne();
      if (random_() % 300 == 0) {
        endSession();
        counts_.reLogins += 1;
        logIn();
      }
    }
    endSession();
  }

 private:
  void endSession() {
    counts_.sessionEnds += 1;
    if (random_() % 2 == 0) {
      session_.logout();
    } else {
      session_.dropSocket();
    }
  }

  int anyBranch() { return int(random_() % kBranches); }
  std::vector<std::pair<int, int32_t>> someItems(int32_t most) {
    std::vector<std::pair<int, int32_t>> items;
    int n = 1 + int(random_() % 3);
    for (int i = 0; i < n; i++) items.emplace_back(int(random_() % kProducts), 1 + int32_t(random_() % most));
    return items;
  }
  std::vector<DocumentItem> wireItems(const std::vector<std::pair<int, int32_t>>& items) const {
    std::vector<DocumentItem> wire;
    for (const auto& [p, q] : items) wire.push_back(DocumentItem{shop_.product[size_t(p)], q});
    return wire;
  }

  void writeOne() {
    counts_.requests += 1;
    unsigned choice = random_() % 100;
    if (choice < 30) {
      goodsIn();
    } else if (choice < 50) {
      goodsOut();
    } else if (choice < 65) {
      transfer();
    } else if (choice < 78) {
      correction();
    } else {
      voidOne();
    }
  }

  void recordInsert(DocumentKind kind, const InsertedDocument& answer, StoredDocument d) {
    size_t k = size_t(kind);
    switch (answer.outcome) {
      case InsertedDocument::stored:
        counts_.stored[k] += 1;
        d.kind = kind;
        d.oid = answer.oid;
        d.number = answer.number;
        ledger_.add(std::move(d));
        break;
      case InsertedDocument::refused: counts_.refused[k] += 1; break;
      case InsertedDocument::noAnswer: unanswered(); break;
    }
  }
  void unanswered() {
    counts_.unanswered += 1;
    logIn();
  }

  // Goods in (up to 20 a line) and goods out (up to 60, often beyond the
  // stock): one branch each.
  template <class Doc, class Insert>
  void storeAtOneBranch(DocumentKind kind, int32_t most, Insert insert) {
    StoredDocument d;
    d.branch = anyBranch();
    d.items = someItems(most);
    Doc document;
    document.branch = dbReference<Branch>(oid_t(shop_.branch[size_t(d.branch)]));
    document.employee = dbReference<Employee>(oid_t(employee_));
    InsertedDocument answer = insert(session_, document, wireItems(d.items));
    recordInsert(kind, answer, std::move(d));
  }
  void goodsIn() { storeAtOneBranch<PO>(DocumentKind::goodsIn, 20, insertGoodsIn); }
  void goodsOut() { storeAtOneBranch<SO>(DocumentKind::goodsOut, 60, insertGoodsOut); }
  void transfer() {
    StoredDocument d;
    d.branch = anyBranch();
    d.to = 1 - d.branch;
    d.items = someItems(60);
    Shift document;
    document.from = dbReference<Branch>(oid_t(shop_.branch[size_t(d.branch)]));
    document.to = dbReference<Branch>(oid_t(shop_.branch[size_t(d.to)]));
    document.employee = dbReference<Employee>(oid_t(employee_));
    InsertedDocument answer = insertTransfer(session_, document, wireItems(d.items));
    recordInsert(DocumentKind::transfer, answer, std::move(d));
  }
  void correction() {
    StoredDocument d;
    d.branch = anyBranch();
    int product = int(random_() % kProducts);
    int32_t change = int32_t(random_() % 81) - 40;
    d.items.emplace_back(product, change);
    Stock s;
    s.product = dbReference<Product>(oid_t(shop_.product[size_t(product)]));
    s.branch = dbReference<Branch>(oid_t(shop_.branch[size_t(d.branch)]));
    s.employee = dbReference<Employee>(oid_t(employee_));
    s.quantity = change;
    s.transDate = dbDateTime(time(nullptr));
    PayloadWriter body;
    writeRecord(s, body);
    InsertAnswer answer = requestInsert(session_, kinds::kStock, body);
    InsertedDocument outcome;
    if (!answer.answered) {
      outcome.outcome = InsertedDocument::noAnswer;
    } else if (answer.accepted()) {
      outcome.outcome = InsertedDocument::stored;
      outcome.oid = answer.first;
    } else {
      outcome.outcome = InsertedDocument::refused;
    }
    recordInsert(DocumentKind::correction, outcome, std::move(d));
  }
  void voidOne() {
    auto target = ledger_.pick(random_);
    if (!target) return goodsIn();
    auto [kind, oid, at] = *target;
    switch (voidDocument(session_, kind, oid, employee_).result) {
      case DeleteResult::done:
        counts_.voidsDone += 1;
        ledger_.voidDone(at);
        break;
      case DeleteResult::refused: counts_.voidsRefused += 1; break;
      case DeleteResult::noAnswer: unanswered(); break;
    }
  }

  int index_;
  int port_;
  const Shop& shop_;
  Ledger& ledger_;
  Counts& counts_;
  std::mt19937 random_;
  ClientSession session_;
  int32_t employee_ = 0;
};

// ---- What the server holds afterwards ----

struct HeldDocument {
  bool found = false;
  bool voided = false;
  int32_t id = 0;       // the number's digits (numbered kinds)
  int32_t branch = 0;   // oid: the numbering branch
};

struct Holdings {
  std::map<std::pair<int, int32_t>, HeldDocument> documents;  // by (kind, oid)
  std::array<std::array<int32_t, 3>, kBranches> counters{};
  std::array<int32_t, kProducts> total{};
  std::array<std::array<int32_t, kBranches>, kProducts> line{};
  std::array<int64_t, 4> listed{};  // documents of each kind in the lists (or the file)
};

int branchIndex(const Shop& shop, int32_t oid) {
  for (int b = 0; b < kBranches; b++) {
    if (shop.branch[size_t(b)] == oid) return b;
  }
  return -1;
}

Holdings readThroughRequests(int port, const Shop& shop, const Ledger& ledger) {
  ClientSession s;
  s.setReadLimitSeconds(600);
  logIn(s, port, "ADMIN", "QUILT");
  Holdings h;
  for (const StoredDocument& d : ledger.documents()) {
    HeldDocument held;
    auto take = [&](const auto& got, int32_t id, int32_t branch) {
      held.found = true;
      held.voided = got.cancel;
      held.id = id;
      held.branch = branch;
    };
    switch (d.kind) {
      case DocumentKind::goodsIn:
        if (auto r = requestGoodsIn(s, d.oid)) take(r->record, r->record.id, int32_t(r->record.branch.getOid()));
        break;
      case DocumentKind::goodsOut:
        if (auto r = requestGoodsOut(s, d.oid)) take(r->record, r->record.id, int32_t(r->record.branch.getOid()));
        break;
      case DocumentKind::transfer:
        if (auto r = requestTransfer(s, d.oid)) take(r->record, r->record.id, int32_t(r->record.from.getOid()));
        break;
      case DocumentKind::correction:
        if (auto r = requestCorrection(s, d.oid)) take(r->record, 0, int32_t(r->record.branch.getOid()));
        break;
    }
    h.documents[{int(d.kind), d.oid}] = held;
  }
  for (int b = 0; b < kBranches; b++) {
    auto branch = getRecord<Branch>(s, kinds::kBranch, shop.branch[size_t(b)]);
    if (!branch) die("get", "branch");
    h.counters[size_t(b)] = {branch->record.poId, branch->record.soId, branch->record.shiftId};
  }
  for (int p = 0; p < kProducts; p++) {
    auto product = requestProduct(s, shop.product[size_t(p)]);
    if (!product) die("get", "product");
    h.total[size_t(p)] = product->quantity;
    for (const ProductLine& line : product->lines) {
      int b = branchIndex(shop, line.branch);
      if (b >= 0) h.line[size_t(p)][size_t(b)] = line.quantity;
    }
  }
  for (DocumentKind kind : {DocumentKind::goodsIn, DocumentKind::goodsOut, DocumentKind::transfer,
                            DocumentKind::correction}) {
    auto page = requestDocumentPage(s, kind, DocumentPageQuery{INT32_MIN, INT32_MAX, "", 0});
    if (!page) die("list", kindName(kind));
    h.listed[size_t(kind)] = page->total;
  }
  s.logout();
  return h;
}

template <class Doc, class Read>
void readTable(Holdings& h, DocumentKind kind, Read numbering) {
  dbCursor<Doc> cursor;
  int selected = cursor.selectAll();
  h.listed[size_t(kind)] = selected;
  for (Doc* d = selected > 0 ? cursor.get() : nullptr; d != nullptr; d = cursor.next()) {
    HeldDocument held;
    held.found = true;
    held.voided = d->cancel;
    numbering(*d, held);
    h.documents[{int(kind), int32_t(cursor.currentId())}] = held;
  }
}

Holdings readTheFile(const std::string& dir, const Shop& shop) {
  std::filesystem::current_path(dir);
  registerServerTables();
  tarvoDatabase db;
  if (!db.open("VarnelNet") || db.getUserCount() != 1) die("open", dir + "/VarnelNet.tvo");
  Holdings h;
  readTable<PO>(h, DocumentKind::goodsIn, [](const PO& d, HeldDocument& held) {
    held.id = d.id;
    held.branch = int32_t(d.branch.getOid());
  });
  readTable<SO>(h, DocumentKind::goodsOut, [](const SO& d, HeldDocument& held) {
    held.id = d.id;
    held.branch = int32_t(d.branch.getOid());
  });
  readTable<Shift>(h, DocumentKind::transfer, [](const Shift& d, HeldDocument& held) {
    held.id = d.id;
    held.branch = int32_t(d.from.getOid());
  });
  readTable<Stock>(h, DocumentKind::correction, [](const Stock& d, HeldDocument& held) {
    held.branch = int32_t(d.branch.getOid());
  });
  for (int b = 0; b < kBranches; b++) {
    dbCursor<Branch> branch;
    Branch* r = branch.at(dbReference<Branch>(oid_t(shop.branch[size_t(b)])));
    if (r == nullptr) die("file", "branch");
    h.counters[size_t(b)] = {r->poId, r->soId, r->shiftId};
  }
  for (int p = 0; p < kProducts; p++) {
    dbCursor<Product> product;
    Product* r = product.at(dbReference<Product>(oid_t(shop.product[size_t(p)])));
    if (r == nullptr) die("file", "product");
    h.total[size_t(p)] = r->quantity;
    std::vector<oid_t> lines;
    for (size_t i = 0; i < size_t(r->branchInfos.length()); i++) lines.push_back(r->branchInfos[i].getOid());
    for (oid_t oid : lines) {
      dbCursor<BranchInfo> line;
      BranchInfo* l = line.at(dbReference<BranchInfo>(oid));
      int b = l != nullptr ? branchIndex(shop, int32_t(l->branch.getOid())) : -1;
      if (b >= 0) h.line[size_t(p)][size_t(b)] = l->quantity;
    }
  }
  db.commit();
  db.close();
  return h;
}

// ---- The check ----

struct Faults {
  int64_t missing = 0, voidsLost = 0, voidedUnasked = 0, phantoms = 0, figuresWrong = 0;
  int64_t givenTwice = 0, numberMismatch = 0, countersWrong = 0;
  int64_t lostUpdates() const { return missing + voidsLost + voidedUnasked + phantoms + figuresWrong; }
  int64_t numberingFaults() const { return givenTwice + numberMismatch + countersWrong; }
};

Faults check(const Shop& shop, const Ledger& ledger, const Holdings& h, const std::array<int64_t, 4>& storedOfKind) {
  Faults f;
  // Stock: the start plus every document answered as stored and not voided.
  std::array<int64_t, kProducts> total{};
  std::array<std::array<int64_t, kBranches>, kProducts> line{};
  for (int p = 0; p < kProducts; p++) {
    total[size_t(p)] = kBranches * kStartLine;
    for (int b = 0; b < kBranches; b++) line[size_t(p)][size_t(b)] = kStartLine;
  }
  std::map<std::pair<int, int>, std::set<int32_t>> numbers;  // (branch, numbered kind) -> ids answered
  std::array<std::array<int64_t, 3>, kBranches> numbered{};
  for (const StoredDocument& d : ledger.documents()) {
    auto held = h.documents.find({int(d.kind), d.oid});
    if (held == h.documents.end() || !held->second.found) {
      f.missing += 1;
    } else {
      if (d.voidsDone > 0 && !held->second.voided) f.voidsLost += 1;
      if (d.voidsDone == 0 && held->second.voided) f.voidedUnasked += 1;
    }
    if (d.voidsDone > 1) f.voidedUnasked += d.voidsDone - 1;  // a second void answered as done
    int k = numberedIndex(d.kind);
    if (k >= 0) {
      const BranchPlan& plan = kBranchPlans[d.branch];
      std::string prefix = plan.prefix[size_t(k)];
      int32_t id = d.number.compare(0, prefix.size(), prefix) == 0 ? std::atoi(d.number.c_str() + prefix.size()) : -1;
      if (!numbers[{d.branch, k}].insert(id).second) f.givenTwice += 1;
      if (held != h.documents.end() && held->second.found &&
          (held->second.id != id || held->second.branch != shop.branch[size_t(d.branch)])) {
        f.numberMismatch += 1;
      }
      numbered[size_t(d.branch)][size_t(k)] += 1;
    }
    if (d.voidsDone > 0) continue;
    for (const auto& [p, q] : d.items) {
      switch (d.kind) {
        case DocumentKind::goodsIn:
          total[size_t(p)] += q;
          line[size_t(p)][size_t(d.branch)] += q;
          break;
        case DocumentKind::goodsOut:
          total[size_t(p)] -= q;
          line[size_t(p)][size_t(d.branch)] -= q;
          break;
        case DocumentKind::transfer:
          line[size_t(p)][size_t(d.branch)] -= q;
          line[size_t(p)][size_t(d.to)] += q;
          break;
        case DocumentKind::correction:
          total[size_t(p)] += q;
          line[size_t(p)][size_t(d.branch)] += q;
          break;
      }
    }
  }
  for (int p = 0; p < kProducts; p++) {
    if (h.total[size_t(p)] != total[size_t(p)]) f.figuresWrong += 1;
    for (int b = 0; b < kBranches; b++) {
      if (h.line[size_t(p)][size_t(b)] != line[size_t(p)][size_t(b)]) f.figuresWrong += 1;
    }
  }
  for (int b = 0; b < kBranches; b++) {
    for (int k = 0; k < 3; k++) {
      if (h.counters[size_t(b)][size_t(k)] != kBranchPlans[b].first[size_t(k)] + numbered[size_t(b)][size_t(k)]) {
        f.countersWrong += 1;
      }
    }
  }
  for (size_t kind = 0; kind < 4; kind++) f.phantoms += std::max<int64_t>(0, h.listed[kind] - storedOfKind[kind]);
  return f;
}

void printFaults(const Faults& wire, const Faults& file) {
  auto row = [](const char* what, int64_t a, int64_t b) { std::printf("  %-34s %10lld %10lld\n", what, (long long)a, (long long)b); };
  std::printf("\n  %-34s %10s %10s\n", "", "requests", "file");
  row("documents answered, missing", wire.missing, file.missing);
  row("voids answered done, not kept", wire.voidsLost, file.voidsLost);
  row("voided without a done answer", wire.voidedUnasked, file.voidedUnasked);
  row("documents stored, not answered", wire.phantoms, file.phantoms);
  std::printf("  %-34s %7lld/%d %7lld/%d\n", "stock figures wrong", (long long)wire.figuresWrong,
              kProducts * (kBranches + 1), (long long)file.figuresWrong, kProducts * (kBranches + 1));
  row("numbers given twice", wire.givenTwice, file.givenTwice);
  row("numbers stored otherwise", wire.numberMismatch, file.numberMismatch);
  std::printf("  %-34s %7lld/%d %7lld/%d\n", "counters wrong", (long long)wire.countersWrong, kBranches * 3,
              (long long)file.countersWrong, kBranches * 3);
  row("lost updates", wire.lostUpdates(), file.lostUpdates());
  row("numbering faults", wire.numberingFaults(), file.numberingFaults());
}

}  // namespace

int main(int argc, char** argv) {
  int clients = argc > 1 ? std::atoi(argv[1]) : 200;
  int seconds = argc > 2 ? std::atoi(argv[2]) : 600;
  std::string base = argc > 3 ? argv[3] : ".";
  if (clients < 1 || seconds < 1) die("usage", "varnel_many_client_soak [clients] [seconds] [directory]");
  std::string dir = std::filesystem::absolute(base + "/many_client_soak." + std::to_string(getpid())).string();
  std::filesystem::create_directories(dir);

  bench::ServerProcess server(dir, clients);
  int port = server.port();
  Shop shop = bench::buildShop(port, clients);

  Ledger ledger;
  Counts counts;
  std::vector<std::unique_ptr<Writer>> writers;
  for (int i = 0; i < clients; i++) {
    writers.push_back(std::make_unique<Writer>(i, port, shop, ledger, counts));
    writers.back()->logIn();
  }
  std::printf("%d clients logged in, writing for %d s\n", clients, seconds);
  std::fflush(stdout);
  auto start = Clock::now();
  auto end = start + std::chrono::seconds(seconds);
  // The last tenth of the run: one session after another ends while the
  // others still write.
  auto spread = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(seconds)) / 10;
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; i++) {
    Clock::time_point until = end - spread * (clients - 1 - i) / std::max(clients - 1, 1);
    threads.emplace_back([&, i, until] { writers[size_t(i)]->run(until); });
  }
  for (std::thread& t : threads) t.join();
  double ran = std::chrono::duration<double>(Clock::now() - start).count();

  std::array<int64_t, 4> storedOfKind{};
  for (size_t k = 0; k < 4; k++) storedOfKind[k] = counts.stored[k];
  std::printf("%lld requests in %.0f s (%.0f /s); %lld sessions ended while others wrote, %lld unanswered\n",
              (long long)counts.requests.load(), ran, double(counts.requests.load()) / ran,
              (long long)counts.sessionEnds.load(), (long long)counts.unanswered.load());
  for (DocumentKind kind : {DocumentKind::goodsIn, DocumentKind::goodsOut, DocumentKind::transfer,
                            DocumentKind::correction}) {
    std::printf("  %-12s %8lld stored %8lld refused\n", kindName(kind), (long long)counts.stored[size_t(kind)].load(),
                (long long)counts.refused[size_t(kind)].load());
  }
  std::printf("  %-12s %8lld done   %8lld refused\n", "voids", (long long)counts.voidsDone.load(),
              (long long)counts.voidsRefused.load());

  Holdings throughRequests = readThroughRequests(port, shop, ledger);
  if (server.stop() != 0) die("server", "did not stop cleanly");
  Holdings inFile = readTheFile(dir, shop);

  Faults wire = check(shop, ledger, throughRequests, storedOfKind);
  Faults file = check(shop, ledger, inFile, storedOfKind);
  printFaults(wire, file);
  if (counts.unanswered != 0) std::printf("\n  %lld requests went unanswered: their effect is unknown\n",
                                          (long long)counts.unanswered.load());
  bool clean = wire.lostUpdates() + wire.numberingFaults() + file.lostUpdates() + file.numberingFaults() == 0;
  std::printf("\n%s\n", clean ? "every answered request is kept, every number given once" : "FAULTS FOUND");
  std::filesystem::current_path(base);
  if (clean) std::filesystem::remove_all(dir);
  return clean ? 0 : 1;
}
