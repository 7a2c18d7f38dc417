// Times the product list over loopback against a real server holding 500,000
// products: a page with nothing changed before it, a page right after another
// session's update that was refused (it stored nothing), and a page right
// after a stored rename; unfiltered and with the filter name like '%99999%'
// (four products match). Each is the median of several rounds; the filtered
// rows also show the count the list answered (-2: refused with a text).
// Built from the same source against an older tree, it gives that tree's
// figures beside these.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channel/connection.h"
#include "channel/socket.h"
#include "engine286/cursor.h"
#include "engine286/tarvo_cursor.h"
#include "engine286/tarvo_database.h"
#include "protocol/record_layouts.h"
#include "records/product.h"
#include "server/operations/password_hash.h"
#include "server/operations/server_operations.h"
#include "server/server_startup.h"

using namespace varnel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kProducts = 500000, kRounds = 7;

struct Client {
  std::unique_ptr<socket_t> sock;
  WWWconnection c;
  Client(int port, const char* id, const char* password) {
    std::string address = "127.0.0.1:" + std::to_string(port);
    sock = socket_t::connect(address.c_str(), socket_t::sock_global_domain, 1, 0);
    c.sock = sock.get();
    c.readLimitSeconds = 120;
    c.reset();
    c.putInt(3);
    c.putInt(0);
    c.putString(id);
    c.putString(password);
    if (!c.sendRequest(1) || !c.receive() || c.getInt() <= 0) std::fprintf(stderr, "login of %s failed\n", id);
  }
  int32_t call(int code) {
    if (!c.sendRequest(code) || !c.receive()) std::fprintf(stderr, "request %d failed\n", code);
    return c.getInt();
  }
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  auto dir = std::filesystem::temp_directory_path() / "varnel_list_order_bench";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  setPasswordIterations(1000);
  ServerLog log;
  ServerStartOptions options;
  options.port = 0;
  options.listenHost = "127.0.0.1";
  options.requestTimeout = 600;
  options.maxClient = 8;
  ServerStartup server(options, log);
  if (server.start() != ServerStartup::Started) return 1;
  tarvoDatabase& db = server.database();

  auto t0 = Clock::now();
  std::vector<std::string> texts;
  texts.reserve(kProducts + 8);
  db.lock();
  ProductCategory cat;
  cat.name = cat.id = "c";
  dbReference<ProductCategory> category = insert(cat);
  Employee clerk;
  clerk.id = clerk.name = "CLERK";
  std::string clerkHash = hashPassword("pw");
  clerk.password = clerkHash.c_str();
  clerk.permission = 1;  // the login right only
  insert(clerk);
  std::vector<int32_t> products;
  products.reserve(kProducts);
  for (int i = 0; i < kProducts; i++) {
    char name[32];
    std::snprintf(name, sizeof name, "product %06d", int((int64_t(i) * 7919) % kProducts));  // no stored order
    texts.push_back(name);
    Product p;
    p.name = texts.back().c_str();
    p.id = "";
    p.category = category;
    oid_t oid = insert(p).getOid();
    products.push_back(int32_t(oid));
  }
  db.commit();
  std::printf("seeded %d products in %.0f ms\n", kProducts, ms(Clock::now() - t0));

  Client admin(server.listeningPort(), "ADMIN", "QUILT");
  Client clerkClient(server.listeningPort(), "CLERK", "pw");
  int32_t lastCount = 0;
  auto listPage = [&](const char* condition) {
    clerkClient.c.reset();
    clerkClient.c.putString("Product");
    clerkClient.c.putInt(0);
    clerkClient.c.putString(condition);
    clerkClient.c.putInt(0);
    auto t = Clock::now();
    lastCount = clerkClient.call(9);
    return ms(Clock::now() - t);
  };
  auto refusedUpdate = [&] {
    clerkClient.c.reset();
    clerkClient.c.putString("Product");
    clerkClient.c.putInt(0);
    if (clerkClient.call(7) != -4) std::fprintf(stderr, "the update was not refused\n");
  };
  int renames = 0;
  auto storedRename = [&] {
    // The product's record as the client would send it back, renamed.
    int32_t oid = products[size_t(renames % 1000)];
    admin.c.reset();
    admin.c.putString("Product");
    admin.c.putInt(oid);
    if (admin.call(5) != -1) std::fprintf(stderr, "get failed\n");
    PayloadReader in(admin.c.receivedPayload());
    in.getInt();
    Product p;
    readRecord(p, in);
    std::string name = "renamed " + std::to_string(renames++);
    p.name = name.c_str();
    PayloadWriter request;
    request.putText("Product");
    request.putInt(oid);
    writeRecord(p, request);
    admin.c.reset();
    admin.c.append(request.data(), request.size());
    auto t = Clock::now();
    if (admin.call(7) != -1) std::fprintf(stderr, "the rename was refused\n");
    return ms(Clock::now() - t);
  };

  listPage("");  // the first page builds whatever the server keeps
  std::printf("\n%-54s %12s %8s\n", "product page, median of 7", "time", "count");
  std::vector<double> renameTimes;
  for (const char* condition : {"", "name like '%99999%'"}) {
    struct Before {
      const char* what;
      std::function<void()> run;
    };
    const Before befores[] = {
        {"nothing changed before it", [] {}},
        {"after another session's refused update", refusedUpdate},
        {"after a stored rename", [&] { renameTimes.push_back(storedRename()); }},
    };
    for (const Before& before : befores) {
      std::vector<double> times;
      for (int r = 0; r < kRounds; r++) {
        before.run();
        times.push_back(listPage(condition));
      }
      char what[128];
      std::snprintf(what, sizeof what, "%s, %s", condition[0] != '\0' ? "filtered" : "unfiltered", before.what);
      std::printf("%-54s %9.2f ms %8d\n", what, median(times), lastCount);
    }
  }
  std::printf("%-54s %9.2f ms\n", "the stored rename itself", median(renameTimes));
  return 0;
}
