// The largest goods-in document a request may carry, stored and then voided
// through a real server on loopback, while a colleague keeps asking for a
// branch: how long the exclusive lock is held, and how long the colleague's
// get waits. The document is received at branch B; its product has a stock
// line at A and one at B, as the client sends a product, or, with a count of
// stock lines, is sent that many lines all naming A (each item of a document
// once walked every line of its product).
//
// The lock is measured by a probe in the server's process that takes and
// releases it every millisecond: its longest wait is how long another holder
// kept it. The colleague's get is timed over its own connection.
//
// Usage: varnel_largest_document_bench [lines] [line limit] [directory] [stock lines]
//   lines        item lines of the document (default, or 0: as many as the
//                64 MiB request cap allows, 8,388,604)
//   line limit   the server's cap on the lines of one document (default: the
//                server's own; 0: none)
//   directory    where the database goes (default: a temporary directory)
//   stock lines  0 (default): the product has one line per branch; N: the
//                product is sent in an insert request with N lines naming A.
//                When the server refuses it, the product is stored with
//                those lines straight into the file, as a file written
//                before the rule may hold it, and the document uses that.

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

#include "channel/connection.h"
#include "channel/socket.h"
#include "engine286/cursor.h"
#include "engine286/tarvo_database.h"
#include "protocol/payload_reader.h"
#include "protocol/payload_writer.h"
#include "protocol/record_kinds.h"
#include "protocol/record_layouts.h"
#include "protocol/request_codes.h"
#include "records/branch.h"
#include "records/documents.h"
#include "records/product.h"
#include "server/operations/password_hash.h"
#include "server/operations/record_lookup.h"
#include "server/operations/server_operations.h"
#include "server/server_startup.h"

using namespace varnel;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The most lines a goods-in request can carry under the request cap: the
// kind, an empty-remark document, the count, then 8 bytes a line.
int64_t mostLinesUnderTheCap() {
  PayloadWriter head;
  head.putText(kinds::kPO);
  writeRecord(PO{}, head);
  head.putInt(0);
  return int64_t(WWWconnection::kMaxRequestLength - head.size()) / int64_t(kItemLineWireSize);
}

// A product of the category, its stock lines not yet added.
Product productOf(int32_t category) {
  Product p;
  p.id = p.name = p.barcode = "P";
  p.category = dbReference<ProductCategory>(oid_t(category));
  return p;
}

// The product insert request: the product, then its stock lines.
PayloadWriter productInsert(const Product& p, const std::vector<BranchInfo>& lines) {
  PayloadWriter request;
  request.putText(kinds::kProduct);
  writeRecord(p, request);
  request.putInt(int32_t(lines.size()));
  for (const BranchInfo& line : lines) writeRecord(line, request);
  return request;
}

// A logged-in administrator's connection.
struct Client {
  std::unique_ptr<socket_t> sock;
  WWWconnection c;
  explicit Client(int port) {
    std::string address = "127.0.0.1:" + std::to_string(port);
    sock = socket_t::connect(address.c_str(), socket_t::sock_global_domain, 1, 0);
    c.sock = sock.get();
    c.readLimitSeconds = 3600;
    PayloadWriter login;
    login.putInt(protocol::kProtocolVersion);
    login.putInt(0);
    login.putText("ADMIN");
    login.putText("QUILT");
    if (call(protocol::kLogin, login) <= 0) {
      std::fprintf(stderr, "login failed\n");
      std::exit(1);
    }
  }
  // Sends the request; the reply's first int32 (its text, if any, stays in c).
  int32_t call(int32_t code, const PayloadWriter& request) {
    c.reset();
    c.append(request.data(), request.size());
    if (!c.sendRequest(code) || !c.receive()) return 0;
    return c.getInt();
  }
};

// Takes and releases the exclusive lock every millisecond on a thread of its
// own; the longest wait is how long someone else held it.
class LockProbe {
 public:
  explicit LockProbe(tarvoDatabase& db)
      : thread([this, &db] {
          db.attach();
          while (!stop) {
            Clock::time_point t0 = Clock::now();
            db.lock();
            Clock::duration waited = Clock::now() - t0;
            db.rollback();
            longest = std::max(longest.load(), waited);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          db.detach(dbDatabase::dbDestroyContextOnDetach);
        }) {}
  ~LockProbe() {
    stop = true;
    thread.join();
  }
  Clock::duration longestWait() const { return longest; }
  void restart() { longest = Clock::duration::zero(); }

 private:
  std::atomic<bool> stop{false};
  std::atomic<Clock::duration> longest{Clock::duration::zero()};
  std::thread thread;
};

// A colleague who asks for a branch over and over; the longest answer.
class Bystander {
 public:
  Bystander(int port, int32_t branch)
      : client(port), thread([this, branch] {
          PayloadWriter get;
          get.putText(kinds::kBranch);
          get.putInt(branch);
          while (!stop) {
            Clock::time_point t0 = Clock::now();
            int32_t status = client.call(protocol::kGet, get);
            Clock::duration took = Clock::now() - t0;
            if (status != -1) std::fprintf(stderr, "bystander's get answered %d\n", status);
            longest = std::max(longest.load(), took);
            lastAnsweredStart = t0;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}
  ~Bystander() {
    stop = true;
    thread.join();
  }
  // The longest wait, once a get asked after `moment` has been answered (the
  // one that waited longest may still be waiting when the clerk is answered).
  Clock::duration longestWaitUpTo(Clock::time_point moment) const {
    while (lastAnsweredStart.load() < moment) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return longest;
  }
  void restart() { longest = Clock::duration::zero(); }

 private:
  Client client;
  std::atomic<bool> stop{false};
  std::atomic<Clock::duration> longest{Clock::duration::zero()};
  std::atomic<Clock::time_point> lastAnsweredStart{Clock::time_point()};
  std::thread thread;
};

}  // namespace

int main(int argc, char** argv) {
  const int64_t lines = argc > 1 && std::atoll(argv[1]) > 0 ? std::atoll(argv[1]) : mostLinesUnderTheCap();
  const int lineLimit = argc > 2 ? std::atoi(argv[2]) : -1;
  std::filesystem::path dir = argc > 3 ? std::filesystem::path(argv[3])
                                       : std::filesystem::temp_directory_path() / "varnel_largest_document_bench";
  const int64_t stockLines = argc > 4 ? std::max<int64_t>(std::atoll(argv[4]), 0) : 0;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);

  setPasswordIterations(1000);
  ServerLog log;
  ServerStartOptions options;
  options.port = 0;
  options.listenHost = "127.0.0.1";
  options.maxClient = 4;
  options.requestTimeout = 3600;
  if (lineLimit >= 0) options.documentLineLimit = lineLimit;
  ServerStartup server(options, log);
  if (server.start() != ServerStartup::Started) return 1;
  tarvoDatabase& db = server.database();

  // Two branches and a category.
  db.lock();
  auto addBranch = [](const char* name) {
    Branch b;
    b.name = b.id = name;
    b.po = b.so = b.shift = name;
    return storeWithOwnOid(b);
  };
  int32_t branchA = addBranch("A"), branch = addBranch("B");
  ProductCategory category;
  category.name = category.id = "c";
  int32_t categoryOid = storeWithOwnOid(category);
  db.commit();

  Client clerk(server.listeningPort());
  // The product's stock lines: one per branch, or all naming A.
  std::vector<BranchInfo> stock;
  for (int32_t at : stockLines > 0 ? std::vector<int32_t>(size_t(stockLines), branchA)
                                   : std::vector<int32_t>{branchA, branch}) {
    BranchInfo line;
    line.branch = dbReference<Branch>(oid_t(at));
    stock.push_back(line);
  }
  Product sent = productOf(categoryOid);
  Clock::time_point t0 = Clock::now();
  int32_t product = clerk.call(protocol::kInsert, productInsert(sent, stock));
  std::printf("product of %zu stock lines: insert answered %d in %.2f s\n", stock.size(), product,
              seconds(Clock::now() - t0));
  if (product <= 0) {
    db.lock();
    Product p = productOf(categoryOid);
    for (const BranchInfo& line : stock) p.branchInfos.append(insert(line));
    product = storeWithOwnOid(p);
    db.commit();
    std::printf("refused: stored straight into the file instead, as a file from before the rule may hold it\n");
  }

  PayloadWriter document;
  document.putText(kinds::kPO);
  PO doc;
  doc.branch = dbReference<Branch>(oid_t(branch));
  writeRecord(doc, document);
  document.putInt(int32_t(lines));
  for (int64_t i = 0; i < lines; i++) {
    document.putInt(product);
    document.putInt(1);
  }
  std::printf("goods-in document: %lld lines, %.1f MiB request, line limit %d\n", static_cast<long long>(lines),
              double(document.size()) / (1 << 20), server.operations().documentLineLimit.load());

  LockProbe probe(db);
  Bystander colleague(server.listeningPort(), branch);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  probe.restart();
  colleague.restart();
  t0 = Clock::now();
  int32_t oid = clerk.call(protocol::kInsert, document);
  Clock::duration stored = Clock::now() - t0;
  std::string refusal = oid == -2 && clerk.c.recvPos < clerk.c.recvLength ? clerk.c.getString() : "";
  Clock::duration colleagueWaited = colleague.longestWaitUpTo(Clock::now());
  std::printf("store: answered %d in %.2f s; lock held up to %.2f s; the colleague's get waited up to %.2f s\n",
              oid, seconds(stored), seconds(probe.longestWait()), seconds(colleagueWaited));
  if (!refusal.empty()) std::printf("refused with a message of %zu bytes\n", refusal.size());

  if (oid > 0) {
    PayloadWriter voiding;
    voiding.putText(kinds::kPO);
    voiding.putInt(oid);
    voiding.putInt(0);
    probe.restart();
    colleague.restart();
    t0 = Clock::now();
    int32_t status = clerk.call(protocol::kDelete, voiding);
    Clock::duration voided = Clock::now() - t0;
    colleagueWaited = colleague.longestWaitUpTo(Clock::now());
    std::printf("void:  answered %d in %.2f s; lock held up to %.2f s; the colleague's get waited up to %.2f s\n",
                status, seconds(voided), seconds(probe.longestWait()), seconds(colleagueWaited));
  }
  std::printf("database file: %.1f MiB\n", double(std::filesystem::file_size("VarnelNet.tvo")) / (1 << 20));
  return 0;
}
