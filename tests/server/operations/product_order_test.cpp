// The kept product order on a real database: built by the engine's own sort,
// then kept in place through inserts, renames and deletes (unique names: it
// equals a fresh sort; ties: a correct sort whose tie groups keep their
// order), and brought back to the stored records after every kind of
// rollback, with small chunks so that they split and join.

#include "server/operations/product_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine286/cursor.h"
#include "engine286/query.h"
#include "engine286/tarvo_cursor.h"
#include "running_server.h"
#include "support/file_fault_seams.h"

namespace varnel::test {
namespace {

class ProductOrder : public RunningServer {
 protected:
  void SetUp() override {
    RunningServer::SetUp();
    category = addCategory("cat", "101");
  }

  // Products stored in one transaction, in this order; their ids.
  std::vector<oid_t> store(const std::vector<std::string>& names) {
    std::vector<oid_t> ids;
    seed([&] {
      for (const std::string& name : names) {
        Product p;
        p.id = "";
        p.name = name.c_str();
        p.category = dbReference<ProductCategory>(oid_t(category));
        ids.push_back(insert(p).getOid());
      }
    });
    return ids;
  }
  // Changes under the exclusive lock, told to `order` as a handler does;
  // the caller ends the transaction.
  void rename(ProductNameOrder& order, oid_t id, const std::string& name) {
    keep.push_back(name);
    tarvoCursor<Product> products(dbCursorForUpdate);
    Product* p = products.at(dbReference<Product>(id));
    ASSERT_NE(p, nullptr);
    std::string before = p->name;
    p->name = keep.back().c_str();
    products.update();
    order.changed(id, before);
  }
  oid_t add(ProductNameOrder& order, const std::string& name) {
    keep.push_back(name);
    Product p;
    p.id = "";
    p.name = keep.back().c_str();
    p.category = dbReference<ProductCategory>(oid_t(category));
    oid_t id = insert(p).getOid();
    order.changed(id, std::nullopt);
    return id;
  }
  void remove(ProductNameOrder& order, oid_t id) {
    tarvoCursor<Product> products(dbCursorForUpdate);
    Product* p = products.at(dbReference<Product>(id));
    ASSERT_NE(p, nullptr);
    std::string before = p->name;
    products.removeCurrent();
    order.changed(id, before);
  }

  // The engine's own sort of the table, and the kept order, read under one
  // lock (the running transaction's, or a new one committed at once).
  std::vector<oid_t> freshSort() {
    std::vector<oid_t> ids;
    tarvoCursor<Product> products;
    dbQuery query(" order by name");
    if (products.select(query) == 0) return ids;
    do ids.push_back(products.currentId());
    while (products.next() != nullptr);
    return ids;
  }
  std::vector<std::string> namesOf(const std::vector<oid_t>& ids) {
    std::vector<std::string> names;
    tarvoCursor<Product> products;
    for (oid_t id : ids) names.push_back(products.at(dbReference<Product>(id))->name);
    return names;
  }
  void expectFreshSort(ProductNameOrder& order, const char* when) {
    inspect([&] { EXPECT_EQ(order.all(), freshSort()) << when; });
  }

  int32_t category = 0;
};

// A fixed sequence of the three changes, names unique throughout: after
// every step the kept order is what a fresh sort gives, and no step sorts.
TEST_F(ProductOrder, UniqueNamesFollowEveryChangeAsAFreshSortWould) {
  std::vector<std::string> names;
  for (int i = 0; i < 200; i++) names.push_back("n" + std::to_string(1000 + (i * 37) % 200));
  std::vector<oid_t> ids = store(names);
  ProductNameOrder order(db(), 4);
  expectFreshSort(order, "built");
  ASSERT_EQ(order.rebuildCount(), 1u);

  uint32_t random = 12345;
  auto next = [&](uint32_t bound) {
    random = random * 1103515245u + 12345u;
    return (random >> 8) % bound;
  };
  int made = 0;
  for (int step = 0; step < 300; step++) {
    seed([&] {
      switch (next(3)) {
        case 0:
          ids.push_back(add(order, "a" + std::to_string(step)));  // also at the front
          break;
        case 1: {
          size_t i = next(uint32_t(ids.size()));
          rename(order, ids[i], "m" + std::to_string(100000 + step * 7 % 1000) + "-" + std::to_string(made++));
          break;
        }
        default: {
          if (ids.size() < 2) break;
          size_t i = next(uint32_t(ids.size()));
          remove(order, ids[i]);
          ids.erase(ids.begin() + std::ptrdiff_t(i));
        }
      }
    });
    if (step % 25 == 0) expectFreshSort(order, ("step " + std::to_string(step)).c_str());
  }
  expectFreshSort(order, "at the end");
  // Down to a few: chunks join, and the order still holds.
  while (ids.size() > 3) {
    seed([&] { remove(order, ids.back()); });
    ids.pop_back();
  }
  expectFreshSort(order, "after the deletes");
  EXPECT_EQ(order.rebuildCount(), 1u) << "kept in place, never sorted again";
}

// With ties the first build is the engine's own order; then a tie group
// keeps its order among itself, and a product inserted or renamed into a
// name goes after every product of that name.
TEST_F(ProductOrder, TieGroupsKeepTheirOrderAndAChangedProductGoesLast) {
  std::vector<std::string> names;
  for (int i = 0; i < 60; i++) names.push_back(std::string(1, char('a' + (i * 7) % 5)));
  store(names);
  ProductNameOrder order(db(), 4);
  std::vector<oid_t> built;
  inspect([&] {
    built = order.all();
    EXPECT_EQ(built, freshSort()) << "the engine's own order, ties included";
  });
  // The ids of each name, in their order.
  auto groups = [&](const std::vector<oid_t>& ids) {
    std::map<std::string, std::vector<oid_t>> byName;
    std::vector<std::string> n = namesOf(ids);
    for (size_t i = 0; i < ids.size(); i++) byName[n[i]].push_back(ids[i]);
    return byName;
  };
  std::map<std::string, std::vector<oid_t>> expected;
  inspect([&] { expected = groups(built); });

  oid_t moved = expected["b"][3];
  oid_t gone = expected["c"][0];
  oid_t added = 0;
  seed([&] {
    rename(order, moved, "d");
    remove(order, gone);
    added = add(order, "a");
  });
  std::erase(expected["b"], moved);
  expected["d"].push_back(moved);
  std::erase(expected["c"], gone);
  expected["a"].push_back(added);

  inspect([&] {
    std::vector<oid_t> kept = order.all();
    std::vector<std::string> keptNames = namesOf(kept);
    EXPECT_TRUE(std::is_sorted(keptNames.begin(), keptNames.end())) << "a correct sort by name";
    std::vector<oid_t> sortedKept = kept, sortedFresh = freshSort();
    std::sort(sortedKept.begin(), sortedKept.end());
    std::sort(sortedFresh.begin(), sortedFresh.end());
    EXPECT_EQ(sortedKept, sortedFresh) << "every product once";
    EXPECT_EQ(groups(kept), expected);
  });
  // A rename to the name it has moves nothing.
  seed([&] { rename(order, expected["a"][0], "a"); });
  inspect([&] { EXPECT_EQ(groups(order.all()), expected); });
  EXPECT_EQ(order.rebuildCount(), 1u);
}

// A change the order was told of and a rollback then undid: a request's own
// (back to its savepoint), a whole transaction, and a batch the file had no
// room for at its commit. Each time the order is the stored records' again.
TEST_F(ProductOrder, WhatARollbackUndidIsUndoneInTheOrderToo) {
  std::vector<std::string> names;
  for (int i = 0; i < 40; i++) names.push_back("p" + std::to_string(100 + i));
  std::vector<oid_t> ids = store(names);
  ProductNameOrder order(db(), 4);
  expectFreshSort(order, "built");
  FileFaultSeams seams;

  struct Case {
    const char* name;
    std::function<void()> undo;
  };
  const std::vector<Case> cases = {
      {"whole transaction", [&] { db().rollback(); }},
      {"to the savepoint",
       [&] {
         // An earlier request of the batch stays: its rename is kept.
         db().softCommit();
         db().lock();
         rename(order, ids[30], "zz-undone");
         db().rollback();
         db().commit();
       }},
      {"batch with no room",
       [&] {
         commitsToFailForSpace = 1;
         EXPECT_THROW(db().commit(), dbOutOfSpace);
       }},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db().lock();
    rename(order, ids[size_t(round)], "a-first-" + std::to_string(round));
    add(order, "b-new-" + std::to_string(round));
    remove(order, ids[size_t(39 - round)]);
    c.undo();
    expectFreshSort(order, c.name);
    round++;
  }
  // The savepoint case kept its earlier request's changes.
  inspect([&] { EXPECT_EQ(namesOf(order.all()).front(), "a-first-1"); });
  EXPECT_EQ(order.rebuildCount(), 1u) << "undone in place";
}

// A table changed past the order (a record stored without telling it, or
// another file opened) is sorted again at the next use.
TEST_F(ProductOrder, AChangeThatBypassedTheOrderIsCaughtByItsCount) {
  store({"x", "y"});
  ProductNameOrder order(db(), 4);
  expectFreshSort(order, "built");
  store({"a"});
  expectFreshSort(order, "after a product stored past it");
  EXPECT_EQ(order.rebuildCount(), 2u);
}

// A report whose products share names reads their order from the kept one,
// which is the engine's whole sort until a change moves an id; then one more
// whole sort, and the next reports ride on it. An update that renames
// nothing keeps it.
TEST_F(ProductOrder, AReportsTiesFallAsTheWholeSortPutsThem) {
  std::vector<std::string> names;
  for (int i = 0; i < 300; i++) names.push_back(std::string(1, char('a' + (i * 7) % 3)));
  std::vector<oid_t> ids = store(names);
  ProductNameOrder order(db(), 4);
  // Every third product, and an id that names none.
  std::vector<oid_t> listed;
  for (size_t i = 0; i < ids.size(); i += 3) listed.push_back(ids[i]);
  listed.push_back(ids.back() + 1000);
  auto restricted = [&](const std::vector<oid_t>& whole) {
    std::vector<oid_t> kept;
    for (oid_t id : whole) {
      if (std::find(listed.begin(), listed.end(), id) != listed.end()) kept.push_back(id);
    }
    return kept;
  };
  auto expectAsWholeSort = [&](const char* when) {
    inspect([&] { EXPECT_EQ(order.inWholeSortOrder(listed), restricted(freshSort())) << when; });
  };

  expectAsWholeSort("first use");
  EXPECT_EQ(order.rebuildCount(), 1u);
  seed([&] { rename(order, ids[3], names[3]); });
  expectAsWholeSort("after an update that renames nothing");
  EXPECT_EQ(order.rebuildCount(), 1u);

  seed([&] {
    rename(order, ids[6], "b");
    add(order, "a");
    remove(order, ids[9]);
  });
  expectAsWholeSort("after a rename, an insert and a delete");
  EXPECT_EQ(order.rebuildCount(), 2u) << "one more whole sort";
  expectAsWholeSort("again");
  EXPECT_EQ(order.rebuildCount(), 2u);
  expectFreshSort(order, "the list after that sort");
}

}  // namespace
}  // namespace varnel::test
