// Readers holding the shared lock while batches are committed (the server's
// window thread reads so beside the workers): each sees a whole state, never
// fewer rows than it saw before, and every row it walks is live. Run under
// ThreadSanitizer it also checks that the commit's second half, which runs
// beside them, shares nothing with them unordered.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "table_fixture.h"

namespace varnel::test {
namespace {

class CommitReaders : public TableFixture {
 protected:
  void SetUp() override {
    registerTables();
    openDatabase();
  }
};

TEST_F(CommitReaders, SeeWholeStatesWhileBatchesCommit) {
  const int writers = 4, requests = 150, readers = 2;
  std::atomic<int> writing{writers};
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; w++) {
    threads.emplace_back([&, w] {
      db->attach();
      for (int r = 0; r < requests; r++) {
        db->lock();
        std::string barcode = "W" + std::to_string(w) + "-" + std::to_string(r);
        insertGoods(barcode.c_str(), r, w);
        // Enough new ids now and then that the object index grows and moves.
        if (r % 50 == 49) {
          for (int i = 0; i < 400; i++) insertVoucher(r * 1000 + i, w);
        }
        EXPECT_TRUE(db->commitDurably());
      }
      writing -= 1;
      db->detach();
    });
  }
  for (int reader = 0; reader < readers; reader++) {
    threads.emplace_back([&] {
      db->attach();
      size_t seen = 0;
      do {
        db->acquireLock(dbDatabase::dbSharedLock);
        size_t rows = 0;
        oid_t oid = tableRow(goodsTable.get())->firstRow;
        for (; oid != 0 && db->isLiveRecord(oid); oid = db->getRow(oid)->next) rows++;
        EXPECT_EQ(oid, 0u) << "a reader met a row that is not live";
        EXPECT_GE(rows, seen) << "a reader saw rows vanish";
        seen = rows;
        db->rollback();  // only releases: a reader has nothing of its own
      } while (writing > 0);
      db->detach();
    });
  }
  for (std::thread& t : threads) t.join();
  db->lock();
  EXPECT_EQ(chain(goodsTable.get()).size(), size_t(writers * requests));
  db->commit();
  EXPECT_DATABASE_CONSISTENT("VarnelNet.tvo");
}

}  // namespace
}  // namespace varnel::test
