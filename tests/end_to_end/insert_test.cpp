// The insert request end to end: every kind, with numbering, stock arithmetic,
// refusals, rights and the session deciding who acts.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "connection_records.h"
#include "engine286/cursor.h"
#include "engine286/query.h"
#include "engine286/tarvo_cursor.h"
#include "platform/big5_text.h"
#include "records/emp_msg.h"
#include "running_server.h"
#include "server/operations/password_hash.h"
#include "support/file_fault_seams.h"

namespace varnel::test {
namespace {

// One item of a document as putItems writes it: the product's oid, then the quantity, both as
// ints.
struct Item {
  int32_t product, quantity;
};

// What document() reads back. A positive status is the new record's oid and -2 is a refusal; stamp
// is only read for an SO that was not refused; text holds the document number, such as "PB21", or
// the refusal text.
struct Reply {
  int32_t status = 0;     // the oid, or -2
  int32_t stamp = 0;      // SO only
  std::string text;       // number or refusal text, when the kind has one
};

// Fixture for inserts of every kind against a running server. SetUp seeds two branches, a
// category, two products with a stock line at each branch, a second employee, and an ADMIN
// session. Tests compare the store before and after each request.
class Insert : public RunningServer {
 protected:
  void SetUp() override {
    RunningServer::SetUp();
    // The third argument is where the branch's document numbers start: the first goods in at b
    // replies "PB21" and moves b's poId to 22, and a's goods out and transfers start at 11 in the
    // same way.
    a = addBranch("A", "PA", 11);
    b = addBranch("B", "PB", 21);
    category = addCategory("cat", "101");
    // Each stock line is {branch, quantity, bound}, and the total before them is their sum: p is
    // 4+3=7 and q is 5+5=10. Every quantities() expectation below starts from these figures.
    p = addProduct("1001", category, 7, {{a, 4, 2}, {b, 3, 9}}, "", "Widget");
    q = addProduct("1002", category, 10, {{a, 5, 1}, {b, 5, 1}}, "", "Gadget");
    other = addEmployee("OTHER", hashPassword("pw"));
    admin = loggedIn("ADMIN", "QUILT");
    adminOid = 0;
    // The admin's oid is looked up here because inserted records must name the session's employee,
    // whatever employee the request sent. The ASSERT only leaves the lambda, so a failed lookup
    // leaves adminOid at 0.
    inspect([&] {
      dbCursor<Employee> employees(dbCursorForUpdate);
      dbQuery query("id='ADMIN'");
      ASSERT_EQ(employees.selectWith(query), 1);
      adminOid = int32_t(employees.currentId());
    });
  }

  // The count goes first and the server reads that many pairs; the hostile payload test sends
  // counts that do not match the pairs that follow.
  static void putItems(WWWconnection& c, const std::vector<Item>& items) {
    c.putInt(int32_t(items.size()));
    for (const Item& i : items) {
      c.putInt(i.product);
      c.putInt(i.quantity);
    }
  }

  // Sends kind + record (+ items) and reads the reply of that kind.
  template <class Doc>
  Reply document(TestClient& client, const char* kind, const Doc& doc, const std::vector<Item>& items) {
    // Clears whatever the previous request and reply left in the connection before writing.
    client.c.reset();
    client.c.putString(kind);
    putRecord(client.c, doc);
    putItems(client.c, items);
    Reply r;
    // Request 6 carries inserts for every kind in this file; the bool only reports that a reply
    // came back.
    EXPECT_TRUE(client.call(6));
    r.status = client.c.getInt();
    // The stamp sits between the status and the text only in an SO reply that was not refused;
    // reading it in any other reply would shift the text.
    if (std::string(kind) == "SO" && r.status != -2) r.stamp = client.c.getInt();
    r.text = client.c.getString();
    // Checks that the reply held nothing beyond what was read, so any change in the reply layout
    // fails here.
    EXPECT_EQ(client.c.recvPos, client.c.recvLength);
    return r;
  }

  PO goodsIn(int32_t branchOid) {
    PO doc;
    doc.branch = dbReference<Branch>(oid_t(branchOid));
    doc.employee = dbReference<Employee>(oid_t(other));  // ignored: the session acts
    doc.cancel = true;                                    // ignored: never born voided
    doc.remark = "r";
    return doc;
  }
  SO goodsOut(int32_t branchOid) {
    SO doc;
    doc.branch = dbReference<Branch>(oid_t(branchOid));
    doc.employee = dbReference<Employee>(oid_t(other));
    return doc;
  }
  Shift transfer(int32_t from, int32_t to) {
    Shift doc;
    doc.from = dbReference<Branch>(oid_t(from));
    doc.to = dbReference<Branch>(oid_t(to));
    return doc;
  }

  // master() covers the kinds that are not documents. With withLines, a count and the BranchInfo
  // records follow the record, as a Product needs, and the count is sent even when the list is
  // empty. The reply is a status, and for a refusal maybe a text.
  template <class Record>
  int32_t master(TestClient& client, const char* kind, const Record& record,
                 const std::vector<BranchInfo>& lines = {}, bool withLines = false) {
    client.c.reset();
    client.c.putString(kind);
    putRecord(client.c, record);
    if (withLines) {
      client.c.putInt(int32_t(lines.size()));
      for (const BranchInfo& line : lines) putRecord(client.c, line);
    }
    EXPECT_TRUE(client.call(6));
    int32_t status = client.c.getInt();
    // A -2 need not carry a text, so refusal is read only when bytes remain; it is reset on every
    // call, so a text from an earlier call never leaks into a later check.
    refusal = status == -2 && client.c.recvPos < client.c.recvLength ? client.c.getString() : "";
    EXPECT_EQ(client.c.recvPos, client.c.recvLength);
    return status;
  }

  // Sets the quantities of the product's lines, in order, and its total.
  void setStock(int32_t product, const std::vector<int32_t>& lines, int32_t total) {
    seed([&] {
      tarvoCursor<Product> products(dbCursorForUpdate);
      Product* stored = products.at(dbReference<Product>(oid_t(product)));
      stored->quantity = total;
      products.update();
      tarvoCursor<BranchInfo> infos(dbCursorForUpdate);
      for (int32_t i = 0; i < stored->branchInfos.length(); i++) {
        infos.at(stored->branchInfos[i])->quantity = lines[size_t(i)];
        infos.update();
      }
    });
  }

  // The product's lines in stored order, then its total; for p right after SetUp this gives {4, 3,
  // 7}.
  std::vector<int32_t> quantities(int32_t product) {
    std::vector<int32_t> out;
    for (const Line& line : productLines(product)) out.push_back(line.quantity);
    out.push_back(productTotal(product));
    return out;  // line A, line B, ..., total
  }

  int32_t a = 0, b = 0, category = 0, p = 0, q = 0, other = 0, adminOid = 0;
  std::unique_ptr<TestClient> admin;
  std::string refusal;  // the text of master()'s last refusal, if it had one
};

// 10 units of p into b: line B 3+10=13, total 7+10=17, and line A stays 4. The document stores id
// 21, the counter value it used, and the admin as employee even though goodsIn sent OTHER.
TEST_F(Insert, GoodsInNumbersStoresAndAddsStock) {
  int32_t before = countOf("PItem");
  Reply r = document(*admin, "PO", goodsIn(b), {{p, 10}});
  ASSERT_GT(r.status, 0);
  EXPECT_EQ(r.text, "PB21");
  EXPECT_EQ(branch(b).poId, 22);
  EXPECT_EQ(quantities(p), (std::vector<int32_t>{4, 13, 17}));
  EXPECT_EQ(countOf("PItem"), before + 1);
  inspect([&] {
    tarvoCursor<PO> docs(dbCursorForUpdate);
    PO* doc = docs.at(dbReference<PO>(oid_t(r.status)));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->oid, r.status);
    EXPECT_EQ(doc->id, 21);
    EXPECT_EQ(int32_t(doc->employee.getOid()), adminOid);
    EXPECT_FALSE(doc->cancel);
    EXPECT_EQ(doc->payDate.getStamp(), 0);
    EXPECT_EQ(doc->pItems.length(), 1);
    EXPECT_STREQ(doc->remark, "r");
  });
  // No items still takes a number.
  Reply empty = document(*admin, "PO", goodsIn(b), {});
  // The first document moved b's counter to 22, so a goods in with no items gets "PB22".
  EXPECT_EQ(empty.text, "PB22");
}

// A missing branch, a product oid sent as a branch, and a branch oid sent as an item are all
// refused. The valid {p, 1} ahead of the bad item leaves no trace, and neither counter moves.
TEST_F(Insert, GoodsInRefusalsChangeNothing) {
  Reply noBranch = document(*admin, "PO", goodsIn(9999), {{p, 1}});
  EXPECT_EQ(noBranch.status, -2);
  EXPECT_EQ(noBranch.text, big5("找不到供應商或分店."));
  Reply productAsBranch = document(*admin, "PO", goodsIn(p), {{p, 1}});
  EXPECT_EQ(productAsBranch.text, big5("找不到供應商或分店."));
  Reply noProduct = document(*admin, "PO", goodsIn(a), {{p, 1}, {a, 1}});  // a branch is no product
  EXPECT_EQ(noProduct.status, -2);
  EXPECT_EQ(noProduct.text, big5("找不到貨品."));
  EXPECT_EQ(branch(a).poId, 11);
  EXPECT_EQ(branch(b).poId, 21);
  EXPECT_EQ(quantities(p), (std::vector<int32_t>{4, 3, 7}));
  EXPECT_EQ(countOf("PO"), 0);
  EXPECT_EQ(countOf("PItem"), 0);
}

// Taking exactly the 4 at A is allowed and leaves line A at 0 and the total at 3.
TEST_F(Insert, GoodsOutTakesStockOrRollsBackWithTheProductName) {
  Reply exact = document(*admin, "SO", goodsOut(a), {{p, 4}});
  ASSERT_GT(exact.status, 0);
  EXPECT_GT(exact.stamp, 0);
  EXPECT_EQ(exact.text, "PA11");
  EXPECT_EQ(quantities(p), (std::vector<int32_t>{0, 3, 3}));

  // Refused at the third item: no trace of the first two.
  Reply refused = document(*admin, "SO", goodsOut(b), {{q, 2}, {p, 1}, {q, 4}});
  EXPECT_EQ(refused.status, -2);
  EXPECT_EQ(refused.text, "Gadget" + big5(" 沒有足夠庫存"));
  EXPECT_EQ(branch(b).soId, 21);
  EXPECT_EQ(quantities(p), (std::vector<int32_t>{0, 3, 3}));
  EXPECT_EQ(quantities(q), (std::vector<int32_t>{5, 5, 10}));
  EXPECT_EQ(countOf("SO"), 1);
  EXPECT_EQ(countOf("SItem"), 1);

  // A missing branch on a goods out gets a different text from the goods-in refusal above.
  Reply wrongBranch = document(*admin, "SO", goodsOut(9999), {{p, 1}});
  EXPECT_EQ(wrongBranch.text, big5("找不到分店或付款方式."));
}

// C is added after the products, so p has no line at C. Taking 9 lowers only the total, 7-9=-2,
// and there is no line to run short.
TEST_F(Insert, GoodsOutOfAProductWithoutALineOnlyLowersTheTotal) {
  int32_t c = addBranch("C", "PC", 1);
  Reply r = document(*admin, "SO", goodsOut(c), {{p, 9}});
  ASSERT_GT(r.status, 0);
  EXPECT_EQ(quantities(p), (std::vector<int32_t>{4, 3, -2}));
}

// Moving 4 of p from A to B gives A 4→0 and B 3→7, with the total unchanged. The number comes from
// the source branch: "PA11", and a's shiftId goes to 12 while b's stays 21.
TEST_F(Insert, TransfersMoveStockBetweenLines) {
  Reply r = document(*admin, "Shift", transfer(a, b), {{p, 4}});
  ASSERT_GT(r.status, 0);
  EXPECT_EQ(r.text, "PA11");
  EXPECT_EQ(branch(a).shiftId, 12);
  EXPECT_EQ(branch(b).shiftId, 21);
  EXPECT_EQ(quantities(p), (std::vector<int32_t>{0, 7, 7}));

  // q's 5 leave A, then p's line A is 0, so the second item is refused; the refusal names p and
  // q's move is undone.
  Reply short_ = document(*admin, "Shift", transfer(a, b), {{q, 5}, {p, 1}});
  EXPECT_EQ(short_.text, "Widget" + big5(" 沒有足夠庫存"));
  EXPECT_EQ(quantities(q), (std::vector<int32_t>{5, 5, 10}));
  EXPECT_EQ(branch(a).shiftId, 12);

  // An unknown destination, an unknown source, and the same branch on both ends all get one
  // refusal text and take no number.
  for (auto [from, to] : {std::pair{a, 9999}, std::pair{9999, a}, std::pair{a, a}}) {
    Reply refused = document(*admin, "Shift", transfer(from, to), {{q, 1}});
    EXPECT_EQ(refused.status, -2);
    EXPECT_EQ(refused.text, big5("找不到分店或付款方式."));
  }
  EXPECT_EQ(branch(a).shiftId, 12);

  // No line at the source: only the destination grows.
  int32_t c = addBranch("C", "PC", 1);
  // C has no line for q, so B grows 5→7 while q's total stays 10 even though the lines now add up
  // to 12.
  Reply toC = document(*admin, "Shift", transfer(c, b), {{q, 2}});
  ASSERT_GT(toC.status, 0);
  EXPECT_EQ(quantities(q), (std::vector<int32_t>{5, 7, 10}));
}

TEST_F(Insert, GoodsOutAndTransfersTakeAtLeastOneUnitWhileGoodsInTakeAnyQuantity) {
  // p: line A 4, line B 3, total 7. Goods out and transfers take from A.
  struct Case {
    const char* kind;
    int32_t quantity;
    std::vector<int32_t> after;  // p's line A, line B, total; unchanged when refused
  } cases[] = {
      {"SO", -5, {4, 3, 7}},    {"SO", 0, {4, 3, 7}},    {"SO", 1, {3, 3, 6}},
      {"Shift", -5, {4, 3, 7}}, {"Shift", 0, {4, 3, 7}}, {"Shift", 1, {3, 4, 7}},
      // Returns are entered as goods in of a negative quantity.
      {"PO", -5, {-1, 3, 2}},   {"PO", 0, {4, 3, 7}},    {"PO", 1, {5, 3, 8}},
  };
  // The refusal text expected when a goods out or transfer asks for fewer than one unit.
  const std::string belowOne = big5("項目數量必須大於 0.");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " of " + std::to_string(c.quantity));
    // Stock is reset for each case because the accepted cases change it.
    setStock(p, {4, 3}, 7);
    setStock(q, {5, 5}, 10);
    Branch before = branch(a);
    int32_t documents = countOf("PO") + countOf("SO") + countOf("Shift");
    // One unit of q first: a refusal at the second line leaves no trace of the first.
    std::vector<Item> items{{q, 1}, {p, c.quantity}};
    const std::string kind = c.kind;
    // Goods in and goods out act on branch a and transfers go from a to b, so in every case p's
    // line A is the one that changes.
    Reply r = kind == "PO"   ? document(*admin, "PO", goodsIn(a), items)
              : kind == "SO" ? document(*admin, "SO", goodsOut(a), items)
                             : document(*admin, "Shift", transfer(a, b), items);
    // Goods in accepts any quantity: -5 takes line A from 4 to -1 and the total from 7 to 2, and 0
    // changes nothing. Goods out and transfers accept only 1 and above.
    if (kind == "PO" || c.quantity >= 1) {
      EXPECT_GT(r.status, 0);
    } else {
      EXPECT_EQ(r.status, -2);
      EXPECT_EQ(r.text, belowOne);
      EXPECT_EQ(quantities(q), (std::vector<int32_t>{5, 5, 10}));
      EXPECT_EQ(countOf("PO") + countOf("SO") + countOf("Shift"), documents);
      EXPECT_EQ(branch(a).soId, before.soId);
      EXPECT_EQ(branch(a).shiftId, before.shiftId);
    }
    EXPECT_EQ(quantities(p), c.after);
  }
}

// Line A is 40, so adding 2147483647 would go past the int32 maximum. The goods in is refused, q's
// unit on the first item is undone, and no number is taken.
TEST_F(Insert, AStockFigurePushedOutOfRangeIsRefusedAndTheSessionGoesOn) {
  const std::string text = big5("數量超出範圍, 無法儲存.");
  setStock(p, {40, 3}, 43);
  Reply po = document(*admin, "PO", goodsIn(a), {{q, 1}, {p, 2147483647}});
  EXPECT_EQ(po.status, -2);
  EXPECT_EQ(po.text, text);
  EXPECT_EQ(quantities(p), (std::vector<int32_t>{40, 3, 43}));
  EXPECT_EQ(quantities(q), (std::vector<int32_t>{5, 5, 10})) << "the first line is undone";
  EXPECT_EQ(branch(a).poId, 11);
  EXPECT_EQ(countOf("PO"), 0);

  // A correction that would take the total below the int32 range.
  setStock(p, {40, 3}, -2147483647);
  Stock s;
  s.product = dbReference<Product>(oid_t(p));
  s.branch = dbReference<Branch>(oid_t(b));
  s.quantity = -3;
  EXPECT_EQ(master(*admin, "Stock", s), -2);
  EXPECT_EQ(refusal, text);
  EXPECT_EQ(quantities(p), (std::vector<int32_t>{40, 3, -2147483647}));

  // The same connection is answered, and nothing was logged as a failure.
  Reply next = document(*admin, "PO", goodsIn(a), {{p, 1}});
  EXPECT_GT(next.status, 0);
  EXPECT_EQ(next.text, "PA11");
  EXPECT_EQ(quantities(p), (std::vector<int32_t>{41, 3, -2147483646}));
  EXPECT_EQ(countOf("TarvoException"), 0);
}

// A correction's quantity is added to the branch's line. -5 would take A's 4 to -1 and is refused;
// -4 brings A to 0 and the total to 3. The stored employee is the admin even though OTHER was
// sent.
TEST_F(Insert, StockCorrections) {
  Stock s;
  s.product = dbReference<Product>(oid_t(p));
  s.branch = dbReference<Branch>(oid_t(a));
  s.employee = dbReference<Employee>(oid_t(other));
  s.quantity = -5;
  EXPECT_EQ(master(*admin, "Stock", s), -2);
  s.quantity = -4;
  int32_t oid = master(*admin, "Stock", s);
  ASSERT_GT(oid, 0);
  EXPECT_EQ(quantities(p), (std::vector<int32_t>{0, 3, 3}));
  inspect([&] {
    tarvoCursor<Stock> stocks(dbCursorForUpdate);
    Stock* stored = stocks.at(dbReference<Stock>(oid_t(oid)));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(int32_t(stored->employee.getOid()), adminOid);
    EXPECT_EQ(stored->oid, oid);
  });
  // A branch oid given as the product is refused.
  s.product = dbReference<Product>(oid_t(a));
  EXPECT_EQ(master(*admin, "Stock", s), -2);
}

// An inserted branch gives each product a line at it, with quantity 0 and the bound of the
// product's first line: 2 for p and 1 for q. r has no lines at all and gets one line, with bound
// 0.
TEST_F(Insert, BranchGivesEveryProductALineWithTheFirstLinesBound) {
  int32_t r = addProduct("1003", category, 0, {});
  // A product whose first line is no longer stored: its second line's bound
  // is not taken.
  int32_t s = addProduct("1004", category, 0, {{a, 0, 6}, {b, 0, 4}});
  // s keeps its reference to the removed first line, and its added line gets bound 0, not the 4 of
  // its second line.
  seed([&] {
    tarvoCursor<Product> products;
    Product* stored = products.at(dbReference<Product>(oid_t(s)));
    ASSERT_NE(stored, nullptr);
    tarvoCursor<BranchInfo> lines(dbCursorForUpdate);
    ASSERT_NE(lines.at(stored->branchInfos[0]), nullptr);
    lines.removeCurrent();
  });
  Branch fresh;
  fresh.name = "New";
  int32_t oid = master(*admin, "Branch", fresh);
  ASSERT_GT(oid, 0);
  Branch stored = branch(oid);
  EXPECT_EQ(stored.oid, oid);
  std::vector<Line> lines = productLines(p);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].branch, oid);
  EXPECT_EQ(lines[2].quantity, 0);
  EXPECT_EQ(lines[2].bound, 2);
  EXPECT_EQ(productLines(q)[2].bound, 1);
  ASSERT_EQ(productLines(r).size(), 1u);
  EXPECT_EQ(productLines(r)[0].bound, 0);
  inspect([&] {
    tarvoCursor<Product> products;
    Product* stored = products.at(dbReference<Product>(oid_t(s)));
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->branchInfos.length(), 3);
    tarvoCursor<BranchInfo> lines;
    BranchInfo* added = lines.at(stored->branchInfos[2]);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(int32_t(added->branch.getOid()), oid);
    EXPECT_EQ(added->bound, 0);
  });
  inspect([&] {
    tarvoCursor<Product> products(dbCursorForUpdate);
    EXPECT_EQ(products.at(dbReference<Product>(oid_t(p)))->version, 1);
    tarvoCursor<Branch> branches(dbCursorForUpdate);
    EXPECT_STREQ(branches.at(dbReference<Branch>(oid_t(oid)))->id, "101");
  });
  // Inserting the same branch again is refused.
  EXPECT_EQ(master(*admin, "Branch", fresh), -2);  // the name is taken
}

// With codes up to 1004 stored, a product sent with no id gets 1005. The session's employee
// replaces OTHER, and lastUpdate is set.
TEST_F(Insert, ProductGetsItsCodeLinesAndTheSessionsEmployee) {
  for (const char* id : {"1003", "1004"}) addProduct(id, category, 0, {});
  Product product;
  product.category = dbReference<ProductCategory>(oid_t(category));
  product.employee = dbReference<Employee>(oid_t(other));
  product.name = "Thing";
  product.barcode = "4711";
  product.quantity = 12;
  BranchInfo atA;
  atA.branch = dbReference<Branch>(oid_t(a));
  atA.quantity = 12;
  atA.bound = 3;
  int32_t oid = master(*admin, "Product", product, {atA}, true);
  ASSERT_GT(oid, 0);
  inspect([&] {
    tarvoCursor<Product> products(dbCursorForUpdate);
    Product* stored = products.at(dbReference<Product>(oid_t(oid)));
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(stored->id, "1005");
    EXPECT_EQ(stored->oid, oid);
    EXPECT_EQ(int32_t(stored->employee.getOid()), adminOid);
    EXPECT_TRUE(stored->lastUpdate.isValid());
    EXPECT_EQ(stored->quantity, 12);
  });
  EXPECT_EQ(productLines(oid).size(), 1u);
  // The same barcode is refused. The barcode is then cleared so that the next two refusals come
  // only from a line naming a product and from a category naming a branch.
  EXPECT_EQ(master(*admin, "Product", product, {}, true), -2);  // the barcode is taken
  product.barcode = "";
  atA.branch = dbReference<Branch>(oid_t(p));  // a product is no branch
  EXPECT_EQ(master(*admin, "Product", product, {atA}, true), -2);
  product.category = dbReference<ProductCategory>(oid_t(a));
  EXPECT_EQ(master(*admin, "Product", product, {}, true), -2);
}

// The code a product inserted with a blank id gets is one more than the
// greatest numeric code stored, whatever came before: inserts with and
// without a code, deletes of the greatest and of others, updates that lower
// or raise a code (stored or refused), requests undone, an insert whose
// batch is dropped, and a restart.
TEST_F(Insert, TheNextBlankProductCodeFollowsWhatIsStored) {
  // Reads a product's stored code.
  auto storedId = [&](int32_t oid) {
    std::string id;
    inspect([&] {
      tarvoCursor<Product> products;
      Product* stored = products.at(dbReference<Product>(oid_t(oid)));
      ASSERT_NE(stored, nullptr);
      id = stored->id;
    });
    return id;
  };
  // Inserts a product with the given code and an empty line list, still sent with its count.
  auto insertProduct = [&](const char* id) {
    Product product;
    product.category = dbReference<ProductCategory>(oid_t(category));
    product.id = id;
    product.name = "Thing";
    return master(*admin, "Product", product, {}, true);
  };
  // Request 8 with a kind and an oid; the steps expect -1 back when it goes through.
  auto remove = [&](int32_t oid) {
    admin->c.reset();
    admin->c.putString("Product");
    admin->c.putInt(oid);
    EXPECT_TRUE(admin->call(8));
    return admin->c.getInt();
  };
  // An update of the product's code; with `brokenLines` its lines name one
  // branch twice, which refuses it after its code was checked.
  auto recode = [&](int32_t oid, const char* id, bool brokenLines = false) {
    Product copy;
    std::vector<BranchInfo> lines;
    inspect([&] {
      tarvoCursor<Product> products;
      Product* stored = products.at(dbReference<Product>(oid_t(oid)));
      ASSERT_NE(stored, nullptr);
      copy = *stored;
      copy.barcode = copy.name = copy.description1 = copy.description2 = "";
      tarvoCursor<BranchInfo> infos;
      for (int32_t i = 0; i < stored->branchInfos.length(); i++) lines.push_back(*infos.at(stored->branchInfos[i]));
    });
    copy.id = id;
    // Two copies of the first line name one branch twice.
    if (brokenLines) lines.assign(2, lines.front());
    admin->c.reset();
    admin->c.putString("Product");
    admin->c.putInt(oid);
    putRecord(admin->c, copy);
    for (const BranchInfo& line : lines) putRecord(admin->c, line);
    EXPECT_TRUE(admin->call(7));
    return admin->c.getInt();
  };
  // Code 1 is numeric but below 1002, so the greatest stored code is still the 1002 from SetUp.
  int32_t lined = addProduct("1", category, 2, {{a, 1, 0}, {b, 1, 0}});  // code 1: the greatest stays 1002
  int32_t last = 0;     // the product the last blank insert stored
  int32_t at2000 = 0;
  struct Step {
    const char* name;
    std::function<void()> act;
    const char* next;  // the code of the blank insert after it
  };
  // Trace: 1003, then 1004; 2000 gives 2001. Deleting 2001 leaves 2000, so 2001 again. 2000
  // lowered to 1500 leaves that 2001 as greatest, so 2002. 2002 lowered to 7 leaves 2001, so 2002
  // again. Each refusal, delete of another, undone request, dropped batch and restart adds only
  // its own blank insert. 00009999 counts as 9999, so 10000 follows, and 10000 raised to 20000
  // gives 20001.
  const std::vector<Step> steps = {
      {"nothing stored since the start", [] {}, "1003"},
      {"a blank insert before", [] {}, "1004"},
      {"a code given", [&] { at2000 = insertProduct("2000"); }, "2001"},
      {"the greatest deleted", [&] { EXPECT_EQ(remove(last), -1); }, "2001"},
      {"another code lowered", [&] { EXPECT_EQ(recode(at2000, "1500"), -1); }, "2002"},
      {"the greatest lowered", [&] { EXPECT_EQ(recode(last, "7"), -1); }, "2002"},
      {"a higher code refused", [&] { EXPECT_EQ(recode(lined, "9000", /*brokenLines=*/true), -2); }, "2003"},
      {"another product deleted", [&] { EXPECT_EQ(remove(lined), -1); }, "2004"},
      {"a goods out undone",
       [&] {
         SO doc;
         doc.branch = dbReference<Branch>(oid_t(a));
         // q has 5 at A, so 99 refuses the whole document after p's item.
         EXPECT_EQ(document(*admin, "SO", doc, {{p, 1}, {q, 99}}).status, -2);
       },
       "2005"},
      {"a blank insert whose batch was dropped",
       [&] {
         FileFaultSeams seams;
         // The seam fails one commit, so this blank insert is refused and its code is not counted.
         commitsToFailForSpace = 1;
         EXPECT_EQ(insertProduct(""), -2);
       },
       "2006"},
      {"a restart",
       [&] {
         // The old session ends with the restart, so the admin logs in again; 2007 has to come
         // from what is stored.
         restartOnSamePort();
         admin = loggedIn("ADMIN", "QUILT");
       },
       "2007"},
      {"a code with leading zeros", [&] { insertProduct("00009999"); }, "10000"},
      {"the greatest raised", [&] { EXPECT_EQ(recode(last, "20000"), -1); }, "20001"},
  };
  // After each step a blank insert must get the step's expected code, and it becomes last for the
  // next step.
  for (const Step& step : steps) {
    step.act();
    last = insertProduct("");
    ASSERT_GT(last, 0) << step.name;
    EXPECT_EQ(storedId(last), step.next) << step.name;
  }
}

TEST_F(Insert, AProductWhoseStockLinesNameABranchTwiceOrNoneIsRefused) {
  // Builds one line per branch oid given, each with quantity 1.
  auto naming = [](std::vector<int32_t> branches) {
    std::vector<BranchInfo> lines;
    for (int32_t at : branches) {
      BranchInfo line;
      line.branch = dbReference<Branch>(oid_t(at));
      line.quantity = 1;
      lines.push_back(line);
    }
    return lines;
  };
  Product product;
  product.category = dbReference<ProductCategory>(oid_t(category));
  product.name = "Thing";
  struct Case {
    const char* what;
    std::vector<int32_t> branches;
  } refused[] = {
      {"a branch twice", {a, b, a}},
      {"one branch many times", std::vector<int32_t>(1000, a)},
      {"a branch that does not exist", {a, 99999}},
      {"no branch", {0}},
      {"a product for a branch", {p}},
  };
  // Every case gets the same refusal text, whether a branch repeats, is missing, is 0, or is a
  // product.
  for (const Case& c : refused) {
    EXPECT_EQ(master(*admin, "Product", product, naming(c.branches), true), -2) << c.what;
    EXPECT_EQ(refusal, big5("貨品的分店庫存重複或找不到分店.")) << c.what;
  }
  // The refusals stored nothing: there are still SetUp's 2 products and their 4 lines.
  EXPECT_EQ(countOf("Product"), 2);
  EXPECT_EQ(countOf("BranchInfo"), 4);
  int32_t oid = master(*admin, "Product", product, naming({b, a}), true);
  ASSERT_GT(oid, 0) << "one line per branch, in any order";
  EXPECT_EQ(productLines(oid).size(), 2u);
}

// A second category with the same name is refused.
TEST_F(Insert, CategoriesAndEmployees) {
  ProductCategory c;
  c.name = "fresh";
  int32_t oid = master(*admin, "ProductCategory", c);
  ASSERT_GT(oid, 0);
  EXPECT_EQ(master(*admin, "ProductCategory", c), -2);

  Employee e;
  e.id = "NEW";
  e.name = "New";
  e.password = "pw2";
  e.permission = 1;
  e.branch = dbReference<Branch>(oid_t(a));
  int32_t employee = master(*admin, "Employee", e);
  ASSERT_GT(employee, 0);
  EXPECT_EQ(master(*admin, "Employee", e), -2);  // the id is taken
  inspect([&] {
    tarvoCursor<Employee> employees(dbCursorForUpdate);
    Employee* stored = employees.at(dbReference<Employee>(oid_t(employee)));
    ASSERT_NE(stored, nullptr);
    // The plain password sent is stored as a hash, and the login below with that plain password
    // returns the new oid.
    EXPECT_TRUE(isPasswordHash(stored->password)) << stored->password;
    EXPECT_TRUE(stored->messageDate.isValid());
    EXPECT_EQ(stored->oid, employee);
  });
  EXPECT_EQ(connect()->login("NEW", "pw2"), employee);
  // A new id with a product oid as branch is refused.
  e.id = "NEW2";
  e.branch = dbReference<Branch>(oid_t(p));
  EXPECT_EQ(master(*admin, "Employee", e), -2);
}

// The sender is always the session's employee. The message's transDate is also written to the
// sender's messageDate.
TEST_F(Insert, MessagesAreSentByTheSession) {
  EmpMsg m;
  m.message = "hello";
  m.from = dbReference<Employee>(oid_t(other));  // ignored
  int32_t oid = master(*admin, "EmpMsg", m);
  ASSERT_GT(oid, 0);
  inspect([&] {
    tarvoCursor<EmpMsg> messages(dbCursorForUpdate);
    EmpMsg* stored = messages.at(dbReference<EmpMsg>(oid_t(oid)));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(int32_t(stored->from.getOid()), adminOid);
    EXPECT_TRUE(stored->transDate.isValid());
    tarvoCursor<Employee> employees(dbCursorForUpdate);
    EXPECT_EQ(employees.at(dbReference<Employee>(oid_t(adminOid)))->messageDate, stored->transDate);
  });
  // A product oid as recipient is refused; OTHER as recipient is accepted.
  m.to = dbReference<Employee>(oid_t(p));  // a product is no employee
  EXPECT_EQ(master(*admin, "EmpMsg", m), -2);
  m.to = dbReference<Employee>(oid_t(other));
  EXPECT_GT(master(*admin, "EmpMsg", m), 0);
}

// The request is sent without waiting, since no reply comes. The next document then reads "PA11",
// so nothing was queued for the unknown kind and no number was taken.
TEST_F(Insert, AnUnknownKindGetsNoReplyAndTheSessionGoesOn) {
  admin->c.reset();
  admin->c.putString("Nothing");
  ASSERT_TRUE(admin->c.sendRequest(6));
  // The next reply on the connection belongs to the next request.
  Reply r = document(*admin, "PO", goodsIn(a), {});
  EXPECT_EQ(r.text, "PA11");
}

TEST_F(Insert, RequestsBeyondTheEmployeesRightsAreRefusedAndChangeNothing) {
  // Login and every menu but goods in, and goods in without its insert bit.
  addEmployee("CLERK", hashPassword("pw"), 1 | (1 << 1), 0);
  auto clerk = loggedIn("CLERK");
  // The refusal says the right is missing, not that a branch is.
  const std::string noRight = big5("員工沒有權限.");
  // All three document kinds are refused with the missing-right text, even though their branches
  // exist.
  for (const Reply& refused : {document(*clerk, "PO", goodsIn(a), {{p, 1}}),
                               document(*clerk, "SO", goodsOut(a), {{p, 1}}),
                               document(*clerk, "Shift", transfer(a, b), {{p, 1}})}) {
    EXPECT_EQ(refused.status, -2);
    EXPECT_EQ(refused.text, noRight);
  }
  Stock s;
  s.product = dbReference<Product>(oid_t(p));
  s.branch = dbReference<Branch>(oid_t(a));
  s.quantity = 1;
  EXPECT_EQ(master(*clerk, "Stock", s), -2);
  Branch br;
  br.name = "Z";
  EXPECT_EQ(master(*clerk, "Branch", br), -2);
  ProductCategory c;
  c.name = "Z";
  EXPECT_EQ(master(*clerk, "ProductCategory", c), -2);
  Employee e;
  e.id = "Z";
  EXPECT_EQ(master(*clerk, "Employee", e), -2);
  Product product;
  product.category = dbReference<ProductCategory>(oid_t(category));
  EXPECT_EQ(master(*clerk, "Product", product, {}, true), -2);
  EXPECT_EQ(branch(a).poId, 11);
  EXPECT_EQ(quantities(p), (std::vector<int32_t>{4, 3, 7}));
  // Only SetUp's category, 2 branches and 2 products are stored, and no documents or corrections.
  for (const char* table : {"PO", "SO", "Shift", "Stock", "ProductCategory"}) {
    EXPECT_EQ(countOf(table), table == std::string("ProductCategory") ? 1 : 0) << table;
  }
  EXPECT_EQ(countOf("Branch"), 2);
  EXPECT_EQ(countOf("Product"), 2);
  // Messages need only a login.
  EmpMsg m;
  m.message = "hi";
  // The same clerk can still send a message.
  EXPECT_GT(master(*clerk, "EmpMsg", m), 0);
}

// The employee is removed under a live session. The next request ends the connection with no reply
// and stores nothing.
TEST_F(Insert, ASessionWhoseEmployeeWasDeletedEndsAndStoresNothing) {
  auto gone = loggedIn("OTHER");
  seed([&] {
    tarvoCursor<Employee> employees(dbCursorForUpdate);
    ASSERT_NE(employees.at(dbReference<Employee>(oid_t(other))), nullptr);
    employees.removeCurrent();
  });
  EmpMsg m;
  m.message = "orphan";
  gone->c.reset();
  gone->c.putString("EmpMsg");
  putRecord(gone->c, m);
  EXPECT_TRUE(gone->endsWithoutReply(6));
  EXPECT_EQ(countOf("EmpMsg"), 0);
  EXPECT_EQ(branch(a).poId, 11);
}

// Each malformed payload goes on a new session: a count of 1000000000 with nothing after it, a
// count of -1, an int where a Shift record belongs, and a second line cut after its product. Each
// ends only that session.
TEST_F(Insert, AHostilePayloadEndsOnlyItsSessionAndChangesNothing) {
  auto bystander = loggedIn("ADMIN", "QUILT");
  struct Case {
    const char* name;
    std::function<void(WWWconnection&)> write;
  };
  const std::vector<Case> cases = {
      {"count beyond the payload", [&](WWWconnection& c) { c.putString("PO"); putRecord(c, goodsIn(a)); c.putInt(1000000000); }},
      {"negative count", [&](WWWconnection& c) { c.putString("SO"); putRecord(c, goodsOut(a)); c.putInt(-1); }},
      {"cut record", [&](WWWconnection& c) { c.putString("Shift"); c.putInt(1); }},
      {"cut line", [&](WWWconnection& c) { c.putString("PO"); putRecord(c, goodsIn(a)); c.putInt(2); c.putInt(p); c.putInt(1); c.putInt(p); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto client = loggedIn("ADMIN", "QUILT");
    k.write(client->c);
    EXPECT_TRUE(client->endsWithoutReply(6));
  }
  EXPECT_EQ(countOf("PO") + countOf("SO") + countOf("Shift") + countOf("PItem"), 0);
  EXPECT_EQ(branch(a).poId, 11);
  EXPECT_EQ(quantities(p), (std::vector<int32_t>{4, 3, 7}));
  // The session opened before the bad ones still gets "PA11", so none of them took a number.
  EXPECT_EQ(document(*bystander, "PO", goodsIn(a), {{p, 1}}).text, "PA11");
}

// Two sessions each insert 15 goods in at a at the same time. The 30 numbers must be exactly PA11
// to PA40: a duplicate would make the set smaller and a gap would leave one out. poId ends at 41,
// line A at 4+30=34, and the total at 37.
TEST_F(Insert, ConcurrentGoodsInOfOneBranchGetConsecutiveNumbers) {
  constexpr int kEach = 15;
  std::vector<std::string> numbers[2];
  std::unique_ptr<TestClient> clients[2] = {loggedIn("ADMIN", "QUILT"), loggedIn("ADMIN", "QUILT")};
  std::thread workers[2];
  for (int w = 0; w < 2; w++) {
    // Each thread writes only to its own numbers[w] and uses its own client, so the threads share
    // no vector.
    workers[w] = std::thread([&, w] {
      for (int i = 0; i < kEach; i++) numbers[w].push_back(document(*clients[w], "PO", goodsIn(a), {{p, 1}}).text);
    });
  }
  for (std::thread& t : workers) t.join();
  std::set<std::string> all;
  for (auto& list : numbers) all.insert(list.begin(), list.end());
  std::set<std::string> expected;
  for (int i = 0; i < 2 * kEach; i++) expected.insert("PA" + std::to_string(11 + i));
  EXPECT_EQ(all, expected);
  EXPECT_EQ(branch(a).poId, 11 + 2 * kEach);
  EXPECT_EQ(quantities(p), (std::vector<int32_t>{4 + 2 * kEach, 3, 7 + 2 * kEach}));
}

}  // namespace
}  // namespace varnel::test
