// The map of which table each record belongs to, through the requests of
// group-commit batches: after every step it equals a map built afresh from the
// row chains, and no step walks those chains again (only a new open does).

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cursor_fixture.h"

namespace varnel::test {
namespace {

class TableMapInBatches : public CursorFixture {
 protected:
  dbOidTableMap& map() { return dbOidTableMap::of(*db); }

  // Whether the map equals a fresh build; under the thread's own lock when it
  // holds one (inside a request), else under a shared lock of its own.
  bool mapIsExact() {
    dbDatabase::LockState s = db->getLockState();
    bool holding = s.writers + s.readers != 0;  // no other thread holds one between steps
    if (!holding) db->acquireLock(dbDatabase::dbSharedLock);
    bool exact = map().matchesFreshBuild();
    if (!holding) db->rollback();  // releases the shared lock, nothing else
    return exact;
  }

  // Removes the first row of T's table through a cursor, as a request does.
  template <class T>
  void removeFirst() {
    dbCursor<T> cursor(dbCursorForUpdate);
    ASSERT_GT(cursor.selectAll(), 0);
    cursor.removeCurrent();
  }

  // Commits the batch up to the ticket as its leader, on another thread.
  void commitOnAnotherThread(uint64_t ticket) {
    std::thread leader([&] {
      db->attach();
      EXPECT_TRUE(db->waitDurable(ticket));
      db->detach();
    });
    leader.join();
  }

  // Changes a record without a cursor and commits it at once: a commit the
  // map takes no part in.
  void updateAndCommitWithoutTheMap() {
    db->lock();
    oid_t first = tableRow(goodsTable.get())->firstRow;
    ASSERT_NE(first, 0u);
    Goods g;
    dbFetchRecord(*db, goodsTable.get(), first, &g);
    g.quantity += 1;
    dbUpdateRecord(*db, first, goodsTable.get(), &g);
    db->commit();
  }

  // A commit whose first flush fails: the batch stays in the working state
  // and nothing more is written.
  void failTheCommit(uint64_t ticket) {
    static bool armed;
    armed = true;
    dbDatabase::crashPointHook = [](const char* point) {
      if (armed && std::strcmp(point, "commit.freed") == 0) {
        armed = false;
        throw dbException(dbDatabase::FileError, "Failed to flush database file");
      }
    };
    EXPECT_FALSE(db->waitDurable(ticket));
    dbDatabase::crashPointHook = nullptr;
  }
};

// Steps: g/v insert a goods/voucher row, x/y remove the first goods/voucher
// row, k keeps the request (soft commit), r refuses it (rollback: to the
// batch's savepoint when there is one, else the whole transaction), c commits
// the batch as its leader, C commits it from another thread, u updates and
// commits without the map, f fails the commit's flush; '.' checks the map.
TEST_F(TableMapInBatches, EqualsAFreshBuildAfterEveryStepWithoutWalkingAgain) {
  struct Case {
    const char* what;
    const char* steps;
  };
  const Case cases[] = {
      {"insert then refuse", "gk.g.r.gk.c."},
      {"remove then refuse", "xk.x.r.yk.c."},
      {"a refused request that inserts and removes", "gk.gxvy.r.k.c."},
      {"several requests with refusals between them", "gk.vr.gvk.xr.yk.gr.gr.vk.c."},
      {"a refusal as the batch's first request", "g.r.gk.vr.c."},
      {"a whole rollback after a batch with refusals", "gk.vr.c.gxv.r.gk.c."},
      {"a commit after refusals, then refusals in the next batch", "gk.vr.xk.c.gk.xr.vr.C."},
      {"a commit led by another thread", "gk.vr.C.gk.yr.C."},
      {"two commits the map does not see between its uses", "gk.cu.gk.vr.cu.gk.yr.C."},
      {"a failed commit after refusals", "gk.vr.yk.gr.f."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.steps);
    // Rows committed before the batch, and the map built over them.
    addGoods(3, 100);
    addVoucher(1000, 1);
    addVoucher(2000, 2);
    db->commit();
    ASSERT_TRUE(mapIsExact());
    uint64_t walks = map().rebuildCount();

    uint64_t ticket = 0;
    int id = 1000;
    for (const char* step = c.steps; *step != 0; step++) {
      SCOPED_TRACE(std::string("after ") + std::string(c.steps, size_t(step - c.steps) + 1));
      switch (*step) {
        case 'g': addGoods(1, id++); break;
        case 'v': addVoucher(id, id), id++; break;
        case 'x': removeFirst<Goods>(); break;
        case 'y': removeFirst<Voucher>(); break;
        case 'k': ticket = db->softCommit(); break;
        case 'r': db->rollback(); break;
        case 'c': EXPECT_TRUE(db->waitDurable(ticket)); break;
        case 'C': commitOnAnotherThread(ticket); break;
        case 'u': updateAndCommitWithoutTheMap(); break;
        case 'f': failTheCommit(ticket); break;
        case '.': EXPECT_TRUE(mapIsExact()); break;
        default: FAIL() << "unknown step " << *step;
      }
    }
    EXPECT_EQ(map().rebuildCount(), walks) << "the rows were walked again";

    // The next case starts from a new open.
    dbOidTableMap::forget(*db);
    closeDatabase();
    registerTables();
    openDatabase();
  }
}

// Writers on many threads, a third of their requests refused after they
// changed something, each batch committed by whichever waiter leads it.
TEST_F(TableMapInBatches, StaysExactUnderConcurrentBatchesWithRefusals) {
  addGoods(20, 1);
  db->commit();
  ASSERT_TRUE(mapIsExact());
  uint64_t walks = map().rebuildCount();
  const int writers = 6, requests = 40;
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; w++) {
    threads.emplace_back([&, w] {
      db->attach();
      for (int r = 0; r < requests; r++) {
        addGoods(1, 1000 * (w + 1) + r);
        if (r % 4 == 1) removeFirst<Goods>();
        if (r % 5 == 2) addVoucher(r, r);
        if (r % 3 == 0) {
          db->rollback();
          continue;
        }
        EXPECT_TRUE(db->commitDurably());
      }
      db->detach();
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(mapIsExact());
  EXPECT_EQ(map().rebuildCount(), walks) << "the rows were walked again";
}

}  // namespace
}  // namespace varnel::test
