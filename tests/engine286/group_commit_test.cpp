// Group commit: requests that end with a soft commit share one durable
// commit; a rollback inside a batch undoes its own request only; a crash
// loses only requests whose durable wait had not returned.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "table_fixture.h"

namespace varnel::test {
namespace {

const char* const kDbFile = "VarnelNet.tvo";

// Holds the first commit that reaches a point of the crash-test seam until the
// test lets it go, so that other threads can be lined up behind it.
struct CommitGate {
  std::mutex m;
  std::condition_variable changed;
  const char* point = nullptr;
  bool reached = false;
  bool released = false;

  static CommitGate* current;
  static void hook(const char* point) {
    CommitGate& g = *current;
    std::unique_lock<std::mutex> lock(g.m);
    if (g.reached || std::strcmp(point, g.point) != 0) return;
    g.reached = true;
    g.changed.notify_all();
    g.changed.wait(lock, [&] { return g.released; });
  }
  void waitReached() {
    std::unique_lock<std::mutex> lock(m);
    changed.wait(lock, [&] { return reached; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(m);
    released = true;
    changed.notify_all();
  }
};
CommitGate* CommitGate::current = nullptr;

// Waits, without a deadline of the wall clock's, until the condition holds.
template <typename Condition>
void waitUntil(Condition holds) {
  while (!holds()) std::this_thread::yield();
}

class GroupCommit : public TableFixture {
 protected:
  void SetUp() override {
    registerTables();
    openDatabase();
  }
  void reopen() {
    closeDatabase();
    openDatabase();
  }
  // Opens the database once no other process holds the file: the lock of a
  // killed process can outlive its reaping for a moment.
  void openOnceTheFileIsFree() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      db = std::make_unique<dbDatabase>();
      db->setAllowDroppingColumns(true);
      ASSERT_TRUE(db->open("VarnelNet"));
      if (db->getUserCount() == 1) break;
      db->close();
      db.reset();
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "another process still holds the file";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(dbLoadSchema(*db, true, true));
  }
  Goods readGoods(oid_t oid) {
    Goods g;
    dbFetchRecord(*db, goodsTable.get(), oid, &g);
    return g;
  }
  // Each writer's request: one product with its own barcode.
  static std::string barcodeOf(int writer, int request) {
    return "W" + std::to_string(writer) + "-" + std::to_string(request);
  }
};

TEST_F(GroupCommit, ARollbackInsideABatchUndoesItsOwnRequestOnly) {
  struct Case {
    const char* what;
    int extraGoods;  // inserted by the rolled-back request; enough of them grow the object index
  };
  for (const Case& c : {Case{"a small request", 3}, Case{"a request that grows the object index", 70000}}) {
    SCOPED_TRACE(c.what);
    db->lock();
    oid_t a = insertGoods("A", 1);
    oid_t v1 = insertVoucher(1000, 1, "first");
    uint64_t first = db->softCommit();
    EXPECT_NE(first, 0u);

    // The next request changes what the first made, then is refused.
    db->lock();
    Goods changed = readGoods(a);
    changed.quantity = 2;
    dbUpdateRecord(*db, a, goodsTable.get(), &changed);
    for (int i = 0; i < c.extraGoods; i++) insertGoods(("B" + std::to_string(i)).c_str(), i);
    dbRemoveRecord(*db, voucherTable.get(), v1);
    insertVoucher(2000, 2, "refused");
    db->rollback();

    db->lock();
    EXPECT_EQ(readGoods(a).quantity, 1);
    EXPECT_EQ(findBarcode("A"), std::vector<oid_t>{a});
    EXPECT_TRUE(findBarcode("B0").empty());
    EXPECT_EQ(vouchersBetween(0, 3000), std::vector<oid_t>{v1});
    EXPECT_EQ(chain(goodsTable.get()).back(), a);
    EXPECT_EQ(db->getRow(a)->next, 0u);
    oid_t cOid = insertGoods("C", 3);
    uint64_t third = db->softCommit();
    EXPECT_GT(third, first);

    uint64_t commitsBefore = db->getCommitCount();
    EXPECT_TRUE(db->waitDurable(third));
    EXPECT_TRUE(db->waitDurable(first));
    EXPECT_EQ(db->getCommitCount(), commitsBefore + 1) << "one commit for the whole batch";
    EXPECT_DATABASE_CONSISTENT(kDbFile);

    reopen();
    db->lock();
    EXPECT_EQ(findBarcode("A").size(), 1u);
    EXPECT_EQ(findBarcode("C").size(), 1u);
    EXPECT_TRUE(findBarcode("B0").empty());
    EXPECT_EQ(readGoods(findBarcode("C")[0]).quantity, 3);
    EXPECT_EQ(vouchersBetween(0, 3000).size(), 1u);
    (void)cOid;
    // Empty the tables for the next case.
    for (oid_t oid : chain(goodsTable.get())) dbRemoveRecord(*db, goodsTable.get(), oid);
    for (oid_t oid : chain(voucherTable.get())) dbRemoveRecord(*db, voucherTable.get(), oid);
    db->commit();
    EXPECT_DATABASE_CONSISTENT(kDbFile);
  }
}

// A thread without the exclusive lock rolls back while a batch is being
// committed (the savepoint is off, the batch's changes not yet marked
// committed): a session that ends while others write, or a window's job that
// only read. It must not undo a request that another thread soft-committed
// meanwhile and was told is durable.
TEST_F(GroupCommit, ARollbackWithoutTheLockKeepsTheRequestsOfOthers) {
  struct Case {
    const char* what;
    bool enderReads;  // the rolling-back thread holds a shared lock
  };
  for (const Case& c : {Case{"holding no lock", false}, Case{"holding a shared lock", true}}) {
    SCOPED_TRACE(c.what);
    db->lock();
    for (oid_t oid : chain(goodsTable.get())) dbRemoveRecord(*db, goodsTable.get(), oid);
    oid_t a = insertGoods("A", 1);
    db->commit();

    CommitGate gate;
    gate.point = "commit.freed";
    CommitGate::current = &gate;
    dbDatabase::crashPointHook = &CommitGate::hook;

    auto setQuantity = [&](int32_t quantity) {
      Goods g = readGoods(a);
      g.quantity = quantity;
      dbUpdateRecord(*db, a, goodsTable.get(), &g);
    };
    // The leader: its request sets 2 and it commits the batch, held at the gate.
    std::thread leader([&] {
      db->attach();
      db->lock();
      setQuantity(2);
      EXPECT_TRUE(db->commitDurably());
      db->detach();
    });
    gate.waitReached();

    // W reads during the commit and then writes 3.
    std::atomic<bool> wReading{false}, wGo{false}, wDurable{false};
    std::thread writer([&] {
      db->attach();
      db->acquireLock(dbDatabase::dbSharedLock);
      wReading = true;
      waitUntil([&] { return wGo.load(); });
      try {
        setQuantity(3);
        wDurable = db->commitDurably();
      } catch (const dbException& e) {
        ADD_FAILURE() << "the writer's request failed: " << e.what();
        db->rollback();
      }
      db->detach();
    });
    waitUntil([&] { return wReading.load(); });

    // T rolls back with nothing of its own.
    std::atomic<bool> tDone{false};
    std::thread ender([&] {
      db->attach();
      if (c.enderReads) db->acquireLock(dbDatabase::dbSharedLock);
      db->rollback();
      tDone = true;
      db->detach();
    });
    waitUntil([&] {
      dbDatabase::LockState s = db->getLockState();
      return tDone.load() || s.waitingWriters >= 1;
    });

    wGo = true;
    waitUntil([&] { return wDurable.load() || db->getLockState().upgradeWaiting != 0; });
    gate.release();
    leader.join();
    writer.join();
    ender.join();
    dbDatabase::crashPointHook = nullptr;
    CommitGate::current = nullptr;

    EXPECT_TRUE(wDurable.load());
    db->lock();
    EXPECT_EQ(readGoods(a).quantity, 3) << "a request answered as durable was undone";
    db->commit();
    reopen();
    db->lock();
    EXPECT_EQ(readGoods(a).quantity, 3);
    db->commit();
    EXPECT_DATABASE_CONSISTENT(kDbFile);
  }
}

// A commit whose flush fails (simulated by the seam raising there) may have
// left any part of the batch on disk. Later requests must not be told they
// are durable, nothing more may be written, and the next open recovers.
TEST_F(GroupCommit, AfterAFailedFlushNoRequestIsAnsweredAsDurable) {
  struct Case {
    const char* point;        // where the flush fails
    int32_t quantityReopened;  // A as the reopened file holds it
  };
  static const char* failAt = nullptr;
  for (const Case& c : {Case{"commit.freed", 1}, Case{"commit.switched", 2}}) {
    SCOPED_TRACE(c.point);
    db->lock();
    for (oid_t oid : chain(goodsTable.get())) dbRemoveRecord(*db, goodsTable.get(), oid);
    oid_t a = insertGoods("A", 1);
    db->commit();

    failAt = c.point;
    dbDatabase::crashPointHook = [](const char* point) {
      if (failAt != nullptr && std::strcmp(point, failAt) == 0) {
        failAt = nullptr;
        throw dbException(dbDatabase::FileError, "Failed to flush database file");
      }
    };
    db->lock();
    Goods g = readGoods(a);
    g.quantity = 2;
    dbUpdateRecord(*db, a, goodsTable.get(), &g);
    EXPECT_FALSE(db->commitDurably()) << "the failed batch";
    dbDatabase::crashPointHook = nullptr;

    bool answered = false;
    try {
      db->lock();
      insertGoods("B", 2);
      answered = db->commitDurably();
    } catch (const dbException& e) {
      EXPECT_EQ(e.getErrCode(), dbDatabase::FileError);
    }
    EXPECT_FALSE(answered) << "a request after the failure was answered as durable";
    EXPECT_THROW(db->commit(), dbException);

    reopen();
    EXPECT_DATABASE_CONSISTENT(kDbFile);
    db->lock();
    EXPECT_TRUE(findBarcode("B").empty());
    EXPECT_EQ(readGoods(a).quantity, c.quantityReopened);
    insertGoods("C", 3);
    EXPECT_TRUE(db->commitDurably()) << "the reopened file takes commits again";
  }
}

TEST_F(GroupCommit, ManyWritersShareCommitsAndKeepEveryAnsweredRequest) {
  const int writers = 8, requests = 60;
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; w++) {
    threads.emplace_back([&, w] {
      db->attach();
      for (int r = 0; r < requests; r++) {
        db->lock();
        oid_t oid = insertGoods(barcodeOf(w, r).c_str(), r, w);
        if (r % 7 == 3) {
          // A refused request inside someone's batch.
          dbRemoveRecord(*db, goodsTable.get(), oid);
          insertGoods(barcodeOf(w, r).c_str(), -1, w);
          db->rollback();
          continue;
        }
        if (db->commitDurably()) answered += 1;
      }
      db->detach();
    });
  }
  for (std::thread& t : threads) t.join();
  int refused = writers * (requests / 7 + (requests % 7 > 3 ? 1 : 0));
  EXPECT_EQ(answered.load(), writers * requests - refused);
  EXPECT_LT(db->getCommitCount(), uint64_t(answered.load())) << "no batch held more than one request";
  EXPECT_DATABASE_CONSISTENT(kDbFile);
  reopen();
  db->lock();
  for (int w = 0; w < writers; w++) {
    for (int r = 0; r < requests; r++) {
      EXPECT_EQ(findBarcode(barcodeOf(w, r)).size(), r % 7 == 3 ? 0u : 1u) << barcodeOf(w, r);
    }
  }
  EXPECT_EQ(int(chain(goodsTable.get()).size()), answered.load());
  db->commit();
}

TEST_F(GroupCommit, AKilledServerKeepsEveryAnsweredRequest) {
  std::mt19937 random(17);
  std::set<std::string> answeredSoFar;
  for (int round = 0; round < 8; round++) {
    closeDatabase();
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      openDatabase();
      if (round == 0 && fork() == 0) {
        // A process holding the child's open file a moment beyond its death,
        // as the kernel may: the file lock outlives the reaping.
        close(fds[1]);
        pid_t parent = getppid();
        while (getppid() == parent) usleep(1000);
        usleep(300000);
        _exit(0);
      }
      std::vector<std::thread> threads;
      for (int w = 0; w < 4; w++) {
        threads.emplace_back([&, w] {
          db->attach();
          for (int r = 0;; r++) {
            db->lock();
            std::string barcode = "R" + std::to_string(round) + barcodeOf(w, r);
            insertGoods(barcode.c_str(), r, w);
            insertVoucher(round * 100000 + r, w);
            if (r % 5 == 2) {
              db->rollback();  // refused: never answered, never stored
              continue;
            }
            if (!db->commitDurably()) _exit(4);
            // The reply: only now may the client learn of it.
            char line[64];
            int n = std::snprintf(line, sizeof line, "%s\n", barcode.c_str());
            if (write(fds[1], line, size_t(n)) != n) _exit(3);
          }
        });
      }
      for (std::thread& t : threads) t.join();
      _exit(0);
    }
    close(fds[1]);
    // Kill at a random moment after the first reply, however slowly the child
    // starts on a loaded machine: every round must have answered something.
    std::string replies;
    char buffer[4096];
    ssize_t got;
    while (replies.find('\n') == std::string::npos && (got = read(fds[0], buffer, sizeof buffer)) > 0) {
      replies.append(buffer, size_t(got));
    }
    usleep(useconds_t(random() % 80000));
    kill(child, SIGKILL);
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0) replies.append(buffer, size_t(got));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "round " << round;

    openOnceTheFileIsFree();
    EXPECT_DATABASE_CONSISTENT(kDbFile, CheckOptions{false});
    db->lock();
    size_t start = 0, replied = 0;
    while (start < replies.size()) {
      size_t end = replies.find('\n', start);
      if (end == std::string::npos) break;  // a reply cut by the kill was not sent whole
      std::string barcode = replies.substr(start, end - start);
      EXPECT_EQ(findBarcode(barcode).size(), 1u) << "answered but lost: " << barcode;
      answeredSoFar.insert(barcode);
      replied++;
      start = end + 1;
    }
    EXPECT_GT(replied, 0u) << "round " << round;
    for (oid_t oid : chain(goodsTable.get())) {
      Goods g = readGoods(oid);
      std::string barcode = g.barcode;
      size_t dash = barcode.rfind('-');
      int r = std::stoi(barcode.substr(dash + 1));
      EXPECT_NE(r % 5, 2) << "a refused request was stored: " << barcode;
    }
    EXPECT_EQ(chain(voucherTable.get()).size(), chain(goodsTable.get()).size());
    db->commit();
  }
  EXPECT_DATABASE_CONSISTENT(kDbFile);
}

}  // namespace
}  // namespace varnel::test
