// A random run of inserts, removals, updates, commits and rollbacks through
// cursors, checked against a model of which table each id belongs to.

#include <map>
#include <random>
#include <set>

#include "cursor_fixture.h"
#include "engine286/tarvo_cursor.h"

namespace varnel::test {
namespace {

using CursorModel = CursorFixture;

// The table the model expects an id to be found in, with None for ids that were removed or rolled
// back.
enum class Owner { None, Goods, Voucher };

TEST_F(CursorModel, EveryIdBelongsToTheTableTheModelSays) {
  // A fixed seed makes every run repeat the same sequence of operations.
  std::mt19937 random(2026);
  // working holds the model including uncommitted changes, while committed is its state at the
  // last commit, which is what rollback returns to.
  std::map<oid_t, Owner> committed, working;
  // seen keeps every id ever handed out, so the check also confirms that removed or rolled-back
  // ids are found in neither table.
  std::set<oid_t> seen;
  auto liveOf = [&](Owner owner) {
    std::vector<oid_t> ids;
    for (auto& [oid, o] : working) {
      if (o == owner) ids.push_back(oid);
    }
    return ids;
  };
  auto check = [&](int step) {
    tarvoCursor<Goods> goods;
    tarvoCursor<Voucher> vouchers;
    for (oid_t oid : seen) {
      auto it = working.find(oid);
      Owner owner = it == working.end() ? Owner::None : it->second;
      // Looking an id up through the other table's cursor must give null, so each id is found only
      // in its owner's table.
      ASSERT_EQ(goods.at(dbReference<Goods>(oid)) != nullptr, owner == Owner::Goods) << "step " << step << " id " << oid;
      ASSERT_EQ(vouchers.at(dbReference<Voucher>(oid)) != nullptr, owner == Owner::Voucher)
          << "step " << step << " id " << oid;
    }
  };
  for (int step = 0; step < 400; step++) {
    // Operations 0–2 insert goods, 3–4 insert a voucher, 5–6 remove, 7 updates, 8 commits and 9
    // rolls back.
    int op = int(random() % 10);
    if (op < 3) {
      oid_t oid = addGoods(1, step).front();
      working[oid] = Owner::Goods;
      seen.insert(oid);
    } else if (op < 5) {
      oid_t oid = addVoucher(step, step);
      working[oid] = Owner::Voucher;
      seen.insert(oid);
    } else if (op < 7) {
      bool goodsSide = random() % 2 == 0;
      std::vector<oid_t> ids = liveOf(goodsSide ? Owner::Goods : Owner::Voucher);
      // Skipping the step also skips that step's periodic check.
      if (ids.empty()) continue;
      oid_t oid = ids[random() % ids.size()];
      if (goodsSide) {
        dbCursor<Goods> cursor(dbCursorForUpdate);
        cursor.at(dbReference<Goods>(oid));
        cursor.removeCurrent();
      } else {
        dbCursor<Voucher> cursor(dbCursorForUpdate);
        cursor.at(dbReference<Voucher>(oid));
        cursor.removeCurrent();
      }
      working.erase(oid);
    } else if (op < 8) {
      std::vector<oid_t> ids = liveOf(Owner::Goods);
      if (ids.empty()) continue;
      dbCursor<Goods> cursor(dbCursorForUpdate);
      cursor.at(dbReference<Goods>(ids[random() % ids.size()]));
      cursor->quantity += 1;
      cursor.update();
    } else if (op < 9) {
      db->commit();
      committed = working;
    } else {
      db->rollback();
      // Rollback drops uncommitted inserts and brings back uncommitted removals, and the model
      // follows by copying committed.
      working = committed;
    }
    if (step % 10 == 0) check(step);
  }
  check(400);
  db->commit();
  EXPECT_DATABASE_CONSISTENT(kDbFile);
}

}  // namespace
}  // namespace varnel::test
