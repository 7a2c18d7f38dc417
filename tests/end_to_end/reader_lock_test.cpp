// Reads beside a report, end to end: while another session's report holds
// the shared lock (held open by the server's reader seam, not by timing),
// gets and lists of every kind are answered; a message list marks the
// messages read at once and the mark is stored by the next writer; a read
// that would take the exclusive lock fails rather than wait; and lists
// running beside stored product changes from several sessions always see,
// and leave, a correct order.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine286/exception.h"
#include "record_fixture.h"

namespace varnel::test {
namespace {

using std::chrono::seconds;

// Holds every report at the seam until released.
class ReportGate {
 public:
  void install(ServerOperations& ops) {
    ops.setReaderHook([this](int32_t code) {
      if (code != ServerOperations::kReport) return;
      std::unique_lock<std::mutex> lock(mutex);
      held = true;
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
    });
  }
  bool waitUntilHeld() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, seconds(30), [&] { return held; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }
  bool isReleased() {
    std::lock_guard<std::mutex> lock(mutex);
    return released;
  }

 private:
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false, released = false;
};

class ReaderLock : public RecordRequests {
 protected:
  void SetUp() override {
    RecordRequests::SetUp();
    gate.install(ops());
  }
  void TearDown() override {
    gate.release();
    if (reporter.joinable()) reporter.join();
    ops().setReaderHook(nullptr);
    RecordRequests::TearDown();
  }
  // Another session asks for a report, which the gate holds.
  void startHeldReport() {
    reporterClient = loggedIn("OTHER");
    reporter = std::thread([this] {
      begin(*reporterClient, "B_STOCK");
      reporterClient->c.putInt(a);
      reportAnswered = reporterClient->call(10);
    });
    ASSERT_TRUE(gate.waitUntilHeld());
  }
  // Runs f on a thread of its own; true when it finished while the report
  // was still held. The report is released after a generous wait either
  // way, so that nothing hangs.
  bool whileHeld(const std::function<void()>& f) {
    std::atomic<bool> done{false}, inTime{false};
    std::thread asker([&] {
      f();
      inTime = !gate.isReleased();
      done = true;
    });
    auto deadline = std::chrono::steady_clock::now() + seconds(30);
    while (!done && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!done) gate.release();
    asker.join();
    return inTime;
  }

  ReportGate gate;
  std::unique_ptr<TestClient> reporterClient;
  std::thread reporter;
  std::atomic<bool> reportAnswered{false};
};

TEST_F(ReaderLock, GetsAndListsAreAnsweredWhileAReportHoldsTheSharedLock) {
  const int32_t listedAt = 1700000000;
  ops().setClock([] { return time_t(1700000000); });
  addMessage(other, adminOid, listedAt - 100, "hello");
  setMessageDate(adminOid, listedAt - 1000);
  ASSERT_GT(insertGoodsIn(a, {{p, 3}}), 0);
  startHeldReport();

  struct Read {
    const char* what;
    int32_t code;
    std::function<void(WWWconnection&)> payload;
    int32_t first;  // the reply's first int32
  };
  auto list = [](const char* kind, std::function<void(WWWconnection&)> rest) {
    return [kind, rest](WWWconnection& c) {
      c.putString(kind);
      rest(c);
    };
  };
  auto documents = [](const char* filter) {
    return [filter](WWWconnection& c) {
      c.putInt(0);
      c.putInt(2000000000);
      c.putString(filter);
      c.putInt(0);
    };
  };
  const std::vector<Read> reads = {
      {"get a product", 5, list("Product", [&](WWWconnection& c) { c.putInt(p); }), -1},
      {"get by barcode", 5, list("BS", [&](WWWconnection& c) { c.putInt(0); c.putString("111"); }), -1},
      {"unread messages", 5, list("EmpMsgCheck", [&](WWWconnection& c) { c.putInt(adminOid); }), 1},
      {"product list", 9, list("Product", [](WWWconnection& c) { c.putInt(0); c.putString(""); c.putInt(0); }), 2},
      {"filtered product list", 9,
       list("Product", [](WWWconnection& c) { c.putInt(0); c.putString("name like 'W%'"); c.putInt(0); }), 1},
      {"goods-in list", 9, list("PO", documents("")), 1},
      {"filtered goods-in list", 9, list("PO", documents(" and id > 0")), 1},
      {"message list", 9,
       list("EmpMsg", [](WWWconnection& c) { c.putInt(1); c.putInt(0); c.putInt(2000000000); c.putString(""); c.putInt(0); }),
       1},
      {"unread after listing", 5, list("EmpMsgCheck", [&](WWWconnection& c) { c.putInt(adminOid); }), 0},
      {"branch list", 9, list("Branch", [](WWWconnection&) {}), 2},
  };
  for (const Read& read : reads) {
    SCOPED_TRACE(read.what);
    int32_t first = -99;
    EXPECT_TRUE(whileHeld([&] {
      admin->c.reset();
      read.payload(admin->c);
      if (admin->call(read.code)) first = admin->c.getInt();
    })) << "waited for the report";
    EXPECT_EQ(first, read.first);
  }
  EXPECT_FALSE(reportAnswered);

  gate.release();
  reporter.join();
  EXPECT_TRUE(reportAnswered) << "the report is answered once let go";
  // The next request that stores anything stores the reading too.
  ASSERT_GT(insertCategory(*admin, "NEW"), 0);
  inspect([&] {
    tarvoCursor<Employee> employees;
    EXPECT_EQ(employees.at(dbReference<Employee>(oid_t(adminOid)))->messageDate.getStamp(), listedAt);
  });
}

// A writer that comes while a report reads waits for the report; a get that
// comes after the writer does not wait for either.
TEST_F(ReaderLock, AGetGoesAheadOfAWriterThatWaitsForAReport) {
  addEmployee("WRITER", hashPassword("pw"), kAll, kAll, 0, "Writer");
  auto writerClient = loggedIn("WRITER", "pw");  // a login stores: before the report
  startHeldReport();
  std::atomic<int32_t> stored{0};
  std::thread writer([&] { stored = insertCategory(*writerClient, "NEW"); });
  auto deadline = std::chrono::steady_clock::now() + seconds(30);
  while (db().getLockState().waitingWriters == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(db().getLockState().waitingWriters, 1u);
  int32_t first = -99;
  EXPECT_TRUE(whileHeld([&] {
    begin(*admin, "Product");
    admin->c.putInt(p);
    if (admin->call(5)) first = admin->c.getInt();
  })) << "waited for the writer, and so for the report";
  EXPECT_EQ(first, -1);
  EXPECT_EQ(stored.load(), 0) << "the writer still waits for the report";
  gate.release();
  writer.join();
  reporter.join();
  EXPECT_GT(stored.load(), 0);
  EXPECT_TRUE(reportAnswered);
}

// A read that would take the exclusive lock (an updatable cursor) while a
// report reads beside it fails at once, rather than wait for the report to
// hand it the lock.
TEST_F(ReaderLock, AReadThatWouldTakeTheExclusiveLockFailsInsteadOfWaiting) {
  std::atomic<bool> refused{false};
  ops().setLoggedInReader(ServerOperations::kGet, [&](Exchange&) {
    try {
      tarvoCursor<Product> products(dbCursorForUpdate);
      products.selectAll();
    } catch (const dbException&) {
      refused = true;
      throw;
    }
    return true;
  });
  startHeldReport();
  std::thread asker([&] {
    begin(*admin, "Product");
    admin->c.putInt(p);
    admin->endsWithoutReply(5);
  });
  auto deadline = std::chrono::steady_clock::now() + seconds(30);
  while (!refused && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(refused && !gate.isReleased()) << "the read waited for the report";
  gate.release();
  asker.join();
}

// Sessions storing product inserts, renames and deletes beside sessions
// listing pages of products, filtered and not: every page is in name order,
// and the kept order ends as a fresh sort, never sorted whole meanwhile.
TEST_F(ReaderLock, ListsBesideStoredProductChangesAlwaysSeeACorrectOrder) {
  seed([&] {
    for (int i = 0; i < 3000; i++) {
      keep.push_back("s" + std::to_string(100000 + i * 7919 % 3000));
      Product product;
      product.id = "";
      product.name = keep.back().c_str();
      product.category = dbReference<ProductCategory>(oid_t(category));
      insert(product);
    }
  });
  int32_t before = 0;
  {
    begin(*admin, "Product");
    admin->c.putInt(0);
    admin->c.putString("");
    admin->c.putInt(0);
    ASSERT_TRUE(admin->call(9));
    before = admin->c.getInt();
  }
  const uint64_t built = ops().productOrder().rebuildCount();

  constexpr int kWriters = 3, kReaders = 3, kSteps = 60;
  std::vector<std::unique_ptr<TestClient>> writers, readers;
  for (int i = 0; i < kWriters; i++) writers.push_back(loggedIn("ADMIN", "QUILT"));
  for (int i = 0; i < kReaders; i++) readers.push_back(loggedIn("OTHER"));
  std::atomic<int> failures{0};
  std::atomic<bool> writing{true};
  auto fail = [&](const std::string& why) {
    if (failures++ < 5) ADD_FAILURE() << why;
  };

  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; w++) {
    threads.emplace_back([&, w] {
      TestClient& c = *writers[size_t(w)];
      struct Mine {
        int32_t oid;
        int8_t version;
      };
      std::vector<Mine> mine;
      for (int step = 0; step < kSteps; step++) {
        std::string name = "w" + std::to_string(w) + "-" + std::to_string(1000 + step);
        Product product;
        product.category = dbReference<ProductCategory>(oid_t(category));
        product.name = name.c_str();
        std::string id = "W" + std::to_string(w) + "-" + std::to_string(step);
        product.id = id.c_str();
        if (step % 3 != 2 || mine.empty()) {
          begin(c, "Product");
          putRecord(c.c, product);
          c.c.putInt(0);
          if (!c.call(6)) return fail("insert unanswered");
          int32_t oid = c.c.getInt();
          if (oid <= 0) return fail("insert refused");
          mine.push_back({oid, 0});
        } else if (step % 2 == 0) {
          Mine& renamed = mine.front();
          std::string newName = "r" + std::to_string(w) + "-" + std::to_string(step);
          product.name = newName.c_str();
          product.id = "";
          product.version = renamed.version;
          begin(c, "Product");
          c.c.putInt(renamed.oid);
          putRecord(c.c, product);
          if (!c.call(7)) return fail("update unanswered");
          if (c.c.getInt() != -1) return fail("update refused");
          renamed.version = int8_t(renamed.version + 1);
        } else {
          begin(c, "Product");
          c.c.putInt(mine.back().oid);
          if (!c.call(8)) return fail("delete unanswered");
          if (c.c.getInt() != -1) return fail("delete refused");
          mine.pop_back();
        }
      }
    });
  }
  for (int r = 0; r < kReaders; r++) {
    threads.emplace_back([&, r] {
      TestClient& c = *readers[size_t(r)];
      for (int round = 0; writing || round < 3; round++) {
        const char* filter = round % 3 == 0 ? "" : round % 3 == 1 ? "name like 'w%'" : "name like '%1%'";
        begin(c, "Product");
        c.c.putInt(0);
        c.c.putString(filter);
        c.c.putInt((round * 97 + r * 31) % 200);
        if (!c.call(9)) return fail("list unanswered");
        if (c.c.getInt() < 0) return fail("list refused");
        std::vector<std::string> names;
        for (;;) {
          if (std::string(c.c.getString()).empty()) break;
          c.c.getString();
          c.c.getString();
          names.push_back(c.c.getString());
          c.c.getString();
        }
        if (!std::is_sorted(names.begin(), names.end())) return fail(std::string("a page out of order: ") + filter);
      }
    });
  }
  for (int w = 0; w < kWriters; w++) threads[size_t(w)].join();
  writing = false;
  for (size_t t = kWriters; t < threads.size(); t++) threads[t].join();
  EXPECT_EQ(failures, 0);

  inspect([&] {
    std::vector<oid_t> fresh;
    tarvoCursor<Product> products;
    dbQuery query(" order by name");
    ASSERT_GT(products.select(query), before);
    do fresh.push_back(products.currentId());
    while (products.next() != nullptr);
    EXPECT_EQ(ops().productOrder().all(), fresh);
  });
  EXPECT_EQ(ops().productOrder().rebuildCount(), built) << "kept in place throughout";
}

}  // namespace
}  // namespace varnel::test
