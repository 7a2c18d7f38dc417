// The record rules on a real database: generated codes, uniqueness checks
// with hostile texts, delete checks, numbering, stock corrections and the
// reversal of every kind of document.

#include "server/operations/record_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel/string_pool.h"
#include "engine286/cursor.h"
#include "engine286/tarvo_cursor.h"
#include "running_server.h"

namespace varnel::test {
namespace {

using namespace varnel::rules;

// Fixture on a running server. Each check runs inside probe so that what it writes is thrown away.
// Cases use seed instead where a later check must see the change.
class RecordRules : public RunningServer {
 protected:
  // Runs a rule under the lock and rolls back, so each case starts afresh.
  template <class F>
  auto probe(F f) {
    // The rules read and write the database, so they run only under the lock. The rollback
    // afterwards discards whatever the rule wrote, so one case's result does not leak into the
    // next.
    db().lock();
    auto result = f();
    db().rollback();
    return result;
  }
  // Picks the generator by exact table name: "Product", "Branch", and anything else goes to the
  // category generator. The returned C string is turned into a std::string inside the probe,
  // before the rollback.
  std::string generated(const char* table) {
    return probe([&] {
      std::string table_(table);
      const char* id = table_ == "Product" ? generateProductId(pool)
                       : table_ == "Branch" ? generateBranchId(pool)
                                            : generateCategoryId(pool);
      return std::string(id);
    });
  }
  // Buffer handed to each generator and to checkNewAndGenerateId. The text they return is copied
  // into a std::string straight away.
  tarvoBuffer pool;
};

// numericId takes only plain decimal digits, and leading zeros are dropped ("0012" gives 12). An
// empty text, letters, a sign, a space before or after, or the 19-digit text give no value.
TEST_F(RecordRules, NumericIdsParseStrictly) {
  EXPECT_EQ(numericId("1001"), 1001);
  EXPECT_EQ(numericId("0012"), 12);
  for (const char* text : {"", "12AB", "A7", "-5", "+5", " 5", "5 ", "1234567890123456789"}) {
    EXPECT_FALSE(numericId(text).has_value()) << text;
  }
}

// With empty tables, codes start at 1001 for products and at 101 for branches and categories. Once
// category "101" is stored, the next is one past the greatest numeric id: 102.
TEST_F(RecordRules, GeneratedCodesFollowTheGreatestNumericId) {
  EXPECT_EQ(generated("Product"), "1001");
  EXPECT_EQ(generated("Branch"), "101");
  EXPECT_EQ(generated("ProductCategory"), "101");
  int32_t category = addCategory("c", "101");
  EXPECT_EQ(generated("ProductCategory"), "102");
  struct Case {
    std::vector<std::string> stored;
    std::string next;
  };
  // Each case adds to what the earlier ones stored.
  const std::vector<Case> cases = {
      {{"A7"}, "1001"},                // a non-numeric greatest id never empties the next
      {{"1001", "1002", "1003", "1004"}, "1005"},
      {{"999"}, "1005"},
      {{"12AB"}, "1005"},
  };
  // Traced through the cases: "A7" is no number, so the next product code stays 1001. Adding 1001
  // to 1004 makes it 1005. "999" is lower and "12AB" is no number, so both leave it at 1005.
  for (const Case& c : cases) {
    for (const std::string& id : c.stored) addProduct(id, category, 0, {});
    EXPECT_EQ(generated("Product"), c.next);
  }
}

// Ids compare as numbers, not as text; as text "999" would sort after "1000". So the greatest is
// 1000, and 1000 + 1 = 1001.
TEST_F(RecordRules, NineHundredNinetyNineAndOneThousandGiveOneThousandAndOne) {
  int32_t category = addCategory("c");
  addProduct("999", category, 0, {});
  addProduct("1000", category, 0, {});
  EXPECT_EQ(generated("Product"), "1001");
  // A stored id with leading zeros is never repeated.
  addProduct("01001", category, 0, {});
  // "01001" and "1001" both parse to 1001, so the next code is 1002 rather than a second 1001.
  addProduct("1001", category, 0, {});
  EXPECT_EQ(generated("Product"), "1002");
}

// The stored names and barcodes contain single quotes, so the uniqueness lookups must match them
// as literal text.
TEST_F(RecordRules, InsertChecksFillAnEmptyIdAndRefuseDuplicates) {
  int32_t category = addCategory("cat'1");
  addProduct("P1", category, 0, {}, "a'b");
  int32_t other = addProduct("P2", category, 0, {}, "plain");
  // The pair holds the verdict and the id written into p. The probe discards the product either
  // way.
  auto productInsert = [&](const char* barcode, int32_t cat) {
    return probe([&] {
      Product p;
      p.barcode = barcode;
      p.category = dbReference<ProductCategory>(oid_t(cat));
      bool ok = checkNewAndGenerateId(p, pool);
      return std::make_pair(ok, std::string(p.id));
    });
  };
  // With no numeric product ids stored yet, the empty id is filled with 1001.
  EXPECT_EQ(productInsert("new", category), std::make_pair(true, std::string("1001")));
  EXPECT_FALSE(productInsert("a'b", category).first);
  // "a'b" is refused but "a" is accepted, so the whole barcode is compared.
  EXPECT_TRUE(productInsert("a", category).first);  // only the text before the quote
  EXPECT_FALSE(productInsert("plain", category).first);
  EXPECT_TRUE(productInsert("", category).first);   // an empty barcode is never checked
  EXPECT_FALSE(productInsert("x", 0).first);        // no category
  EXPECT_FALSE(productInsert("x", other).first);    // an id of another table

  // canUpdate leaves out the row with the given oid. A product may keep its own barcode ("plain"
  // on other) but may not take another product's ("a'b").
  auto productUpdate = [&](const char* barcode, int32_t own) {
    return probe([&] {
      Product p;
      p.barcode = barcode;
      p.category = dbReference<ProductCategory>(oid_t(category));
      return canUpdate(p, oid_t(own));
    });
  };
  EXPECT_TRUE(productUpdate("plain", other));
  EXPECT_FALSE(productUpdate("a'b", other));
  EXPECT_TRUE(productUpdate("", other));

  auto categoryInsert = [&](const char* name) {
    return probe([&] {
      ProductCategory c;
      c.name = name;
      return checkNewAndGenerateId(c, pool);
    });
  };
  EXPECT_FALSE(categoryInsert("cat'1"));
  EXPECT_TRUE(categoryInsert("cat"));
  // The text with quotes and an operator is accepted because it is compared as a plain name, which
  // no category has.
  EXPECT_TRUE(categoryInsert("x' or name<>'"));

  // own == 0 selects the insert check, anything else the update check for that branch. "A" is free
  // for branch a itself, but not for b once both exist.
  int32_t a = addBranch("A", "A");
  auto branchCheck = [&](const char* name, int32_t own) {
    return probe([&] {
      Branch b;
      b.name = name;
      return own == 0 ? checkNewAndGenerateId(b, pool) : canUpdate(b, oid_t(own));
    });
  };
  EXPECT_FALSE(branchCheck("A", 0));
  EXPECT_TRUE(branchCheck("B", 0));
  EXPECT_TRUE(branchCheck("A", a));
  int32_t b = addBranch("B", "B");
  EXPECT_FALSE(branchCheck("A", b));

  addEmployee("E'1", "pw");
  int32_t e2 = addEmployee("E2", "pw");
  // Employees go through canInsert with the id set by the caller. "E'1" is refused for a new
  // employee and for e2, while e2 may keep "E2".
  auto employeeCheck = [&](const char* id, int32_t own) {
    return probe([&] {
      Employee e;
      e.id = id;
      return own == 0 ? canInsert(e) : canUpdate(e, oid_t(own));
    });
  };
  EXPECT_FALSE(employeeCheck("E'1", 0));
  EXPECT_TRUE(employeeCheck("E", 0));
  EXPECT_FALSE(employeeCheck("E'1", e2));
  EXPECT_TRUE(employeeCheck("E2", e2));
}

// Branch a has stock lines for both products and b has none. sold is referenced by a purchase
// item, and fresh carries clerk as its employee. unusedCategory and idle are referenced by
// nothing.
TEST_F(RecordRules, DeleteChecksFollowReferences) {
  int32_t a = addBranch("A", "A");
  int32_t b = addBranch("B", "B");
  int32_t unusedCategory = addCategory("unused");
  int32_t category = addCategory("used");
  int32_t clerk = addEmployee("CLERK", "pw");
  int32_t idle = addEmployee("IDLE", "pw");
  int32_t sold = addProduct("1", category, 5, {{a, 5, 0}});
  int32_t fresh = addProduct("2", category, 0, {{a, 0, 0}});
  // seed keeps these writes, so the probes below see the PItem and the employee link.
  seed([&] {
    PItem item;
    item.quantity = 1;
    item.product = dbReference<Product>(oid_t(sold));
    insert(item);
    dbCursor<Product> products(dbCursorForUpdate);
    products.at(dbReference<Product>(oid_t(fresh)));
    products->employee = dbReference<Employee>(oid_t(clerk));
    products.update();
  });
  // Each delete is refused while a row refers to the record: a stock line for a, a product for the
  // used category, a product's employee field for clerk, and a purchase item for sold.
  EXPECT_FALSE(probe([&] { return canDeleteBranch(oid_t(a)); }));
  EXPECT_TRUE(probe([&] { return canDeleteBranch(oid_t(b)); }));
  EXPECT_FALSE(probe([&] { return canDeleteCategory(oid_t(category)); }));
  EXPECT_TRUE(probe([&] { return canDeleteCategory(oid_t(unusedCategory)); }));
  EXPECT_FALSE(probe([&] { return canDeleteEmployee(oid_t(clerk)); }));
  EXPECT_TRUE(probe([&] { return canDeleteEmployee(oid_t(idle)); }));
  EXPECT_FALSE(probe([&] { return canDeleteProduct(oid_t(sold)); }));
  // fresh has one stock line. Removing it inside seed keeps the change, so the BranchInfo count
  // drops by exactly one.
  int32_t lines = countOf("BranchInfo");
  seed([&] {
    EXPECT_TRUE(canDeleteProduct(oid_t(fresh)));
    removeStockLines(oid_t(fresh));
  });
  EXPECT_EQ(countOf("BranchInfo"), lines - 1);
}

// The third argument of addBranch is the start value of that branch's counters. takeNumber hands
// out the current value and leaves the counter one higher.
TEST_F(RecordRules, NumberingTakesTheCounterOfTheRightBranch) {
  int32_t a = addBranch("A", "PA", 7);
  int32_t b = addBranch("B", "PB", 20);
  seed([&] {
    PO po;
    po.branch = dbReference<Branch>(oid_t(a));
    std::string prefix;
    EXPECT_TRUE(takeNumber(po, &prefix));
    EXPECT_EQ(po.id, 7);
    EXPECT_EQ(prefix, "PA");
    // A shift is numbered by its from branch: b's shift counter 20 and prefix "PB", not a's.
    Shift shift;
    shift.from = dbReference<Branch>(oid_t(b));
    shift.to = dbReference<Branch>(oid_t(a));
    EXPECT_TRUE(takeNumber(shift, &prefix));
    EXPECT_EQ(shift.id, 20);
    EXPECT_EQ(prefix, "PB");
    shift.to = shift.from;
    EXPECT_FALSE(takeNumber(shift));  // to itself
    // A to-branch that does not exist is refused, and so is an SO with a null branch.
    shift.to = dbReference<Branch>(oid_t(9999));
    EXPECT_FALSE(takeNumber(shift));
    SO so;
    so.branch = dbReference<Branch>(0);
    EXPECT_FALSE(takeNumber(so));
  });
  // Each counter moved once: a's PO counter from 7 to 8 and b's shift counter from 20 to 21. a's
  // shift counter and b's PO counter keep their start values, so none of the refused calls moved a
  // counter.
  EXPECT_EQ(branch(a).poId, 8);
  EXPECT_EQ(branch(a).shiftId, 7);
  EXPECT_EQ(branch(b).shiftId, 21);
  EXPECT_EQ(branch(b).poId, 20);
}

// p starts with a total of 5, one line of 5 at a, and no line at b.
TEST_F(RecordRules, StockCorrectionsKeepTheLineAtOrAboveZero) {
  int32_t a = addBranch("A", "A");
  int32_t b = addBranch("B", "B");
  int32_t category = addCategory("c");
  int32_t p = addProduct("1", category, 5, {{a, 5, 0}});
  // Each correction runs in seed, so its effect carries into the next check.
  auto correction = [&](int32_t quantity, int32_t product, int32_t branch) {
    Stock s;
    s.product = dbReference<Product>(oid_t(product));
    s.branch = dbReference<Branch>(oid_t(branch));
    s.quantity = quantity;
    bool ok = false;
    seed([&] { ok = applyStock(s); });
    return ok;
  };
  // A correction of -6 on a line of 5 would end below zero and is refused, leaving 5. A correction
  // of -5 ends at exactly 0, and the total follows: 5 - 5 = 0.
  EXPECT_FALSE(correction(-6, p, a));
  EXPECT_EQ(productLines(p)[0].quantity, 5);
  EXPECT_TRUE(correction(-5, p, a));
  EXPECT_EQ(productLines(p)[0].quantity, 0);
  EXPECT_EQ(productTotal(p), 0);
  EXPECT_TRUE(correction(-3, p, b));  // no line at B: only the total
  // The total itself is not held at zero: 0 - 3 = -3.
  EXPECT_EQ(productTotal(p), -3);
  EXPECT_FALSE(correction(1, p, 9999));
  EXPECT_FALSE(correction(1, a, a));  // a branch is no product
}

// p starts at a total of 10, with 6 at A and 4 at B. Every case is reversed from that state.
TEST_F(RecordRules, ReversalOfEveryKind) {
  int32_t a = addBranch("A", "A");
  int32_t b = addBranch("B", "B");
  int32_t category = addCategory("c");
  int32_t p = addProduct("1", category, 10, {{a, 6, 0}, {b, 4, 0}});
  // The null pointer only names the item type, so one lambda inserts PItem, SItem or ShItem rows;
  // the pointer is never read.
  auto items = [&](int32_t q, auto* tag) {
    using Item = std::remove_pointer_t<decltype(tag)>;
    Item item;
    item.quantity = q;
    item.product = dbReference<Product>(oid_t(p));
    return insert(item);
  };
  struct Case {
    const char* name;
    std::function<bool()> reverse;
    bool result;
    int32_t lineA, lineB, total;
  };
  // Traces: undoing a PO of 6 at A gives 6 - 6 = 0 and a total of 4, while 7 would go to -1 and is
  // refused. Undoing an SO of 3 at B gives 4 + 3 = 7 and a total of 13. Undoing a shift of 4 from
  // A to B gives A 10 and B 0 with the total unchanged, while 5 would leave B at -1. Undoing a
  // stock correction of +6 at A gives 0. Voided documents are refused.
  std::vector<Case> cases = {
      {"PO 6 at A", [&] { PO d; d.branch = dbReference<Branch>(oid_t(a)); d.pItems.append(items(6, (PItem*)nullptr)); return reverseStock(d); }, true, 0, 4, 4},
      {"PO 7 at A", [&] { PO d; d.branch = dbReference<Branch>(oid_t(a)); d.pItems.append(items(7, (PItem*)nullptr)); return reverseStock(d); }, false, 6, 4, 10},
      {"PO voided", [&] { PO d; d.cancel = true; d.branch = dbReference<Branch>(oid_t(a)); d.pItems.append(items(1, (PItem*)nullptr)); return reverseStock(d); }, false, 6, 4, 10},
      {"SO 3 at B", [&] { SO d; d.branch = dbReference<Branch>(oid_t(b)); d.items.append(items(3, (SItem*)nullptr)); return reverseStock(d); }, true, 6, 7, 13},
      {"SO voided", [&] { SO d; d.cancel = true; d.branch = dbReference<Branch>(oid_t(b)); return reverseStock(d); }, false, 6, 4, 10},
      {"Shift 4 A to B", [&] { Shift d; d.from = dbReference<Branch>(oid_t(a)); d.to = dbReference<Branch>(oid_t(b)); d.items.append(items(4, (ShItem*)nullptr)); return reverseStock(d); }, true, 10, 0, 10},
      {"Shift 5 A to B", [&] { Shift d; d.from = dbReference<Branch>(oid_t(a)); d.to = dbReference<Branch>(oid_t(b)); d.items.append(items(5, (ShItem*)nullptr)); return reverseStock(d); }, false, 6, 4, 10},
      {"Stock +6 at A", [&] { Stock d; d.product = dbReference<Product>(oid_t(p)); d.branch = dbReference<Branch>(oid_t(a)); d.quantity = 6; return reverseStock(d); }, true, 0, 4, 4},
      {"Stock +7 at A", [&] { Stock d; d.product = dbReference<Product>(oid_t(p)); d.branch = dbReference<Branch>(oid_t(a)); d.quantity = 7; return reverseStock(d); }, false, 6, 4, 10},
      {"Stock voided", [&] { Stock d; d.cancel = true; d.product = dbReference<Product>(oid_t(p)); d.branch = dbReference<Branch>(oid_t(a)); return reverseStock(d); }, false, 6, 4, 10},
  };
  // Each case commits only on success, so a refused case must still show A 6, B 4 and a total of
  // 10.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db().lock();
    bool result = c.reverse();
    EXPECT_EQ(result, c.result);
    // A refusal is rolled back by the caller; so is every case here, after a look.
    if (result) db().commit(); else db().rollback();
    std::vector<Line> lines = productLines(p);
    EXPECT_EQ(lines[0].quantity, c.lineA);
    EXPECT_EQ(lines[1].quantity, c.lineB);
    EXPECT_EQ(productTotal(p), c.total);
    // Back to A 6, B 4, total 10 for the next case.
    seed([&] {
      // The product's total is reset first. Its list of stock references then picks the two lines
      // to reset to 6 and 4.
      tarvoCursor<Product> products(dbCursorForUpdate);
      Product* prod = products.at(dbReference<Product>(oid_t(p)));
      prod->quantity = 10;
      products.update();
      tarvoCursor<BranchInfo> infos(dbCursorForUpdate);
      dbArray<dbReference<BranchInfo>> refs = prod->branchInfos;
      infos.at(refs[0])->quantity = 6;
      infos.update();
      infos.at(refs[1])->quantity = 4;
      infos.update();
    });
  }
}

}  // namespace
}  // namespace varnel::test
