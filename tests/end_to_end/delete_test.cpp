// The delete and void request end to end: each delete check, messages
// deleted only by their sender, and voids that give back exactly the stock
// figures from before the document, or change nothing at all.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "record_fixture.h"

namespace varnel::test {
namespace {

// The status tests for request 8: `remove` sends a delete or a void and returns its status. In
// these tests -1 means it was done and -2 means it was refused. `exists` and `document` read the
// file directly.
class Delete : public RecordRequests {
 protected:
  // Sends kind and oid, and the extra int when one is given; the status.
  int32_t remove(TestClient& client, const char* kind, int32_t oid, std::optional<int32_t> extra = std::nullopt) {
    begin(client, kind);
    client.c.putInt(oid);
    if (extra) client.c.putInt(*extra);
    // Request code 8 is the delete and void request. The call must get a reply for the status to
    // be read.
    EXPECT_TRUE(client.call(8));
    int32_t status = client.c.getInt();
    // The reply holds nothing after the status.
    EXPECT_TRUE(atEnd(client));
    return status;
  }
  template <class T>
  bool exists(int32_t oid) {
    bool found = false;
    inspect([&] {
      tarvoCursor<T> cursor(dbCursorForUpdate);
      // `at` gives null for an oid that is not stored, which is what `exists` reports.
      found = cursor.at(dbReference<T>(oid_t(oid))) != nullptr;
    });
    return found;
  }
  template <class Doc>
  Doc document(int32_t oid) {
    // The record is copied out, so the caller still has it after `inspect` returns.
    Doc copy;
    inspect([&] {
      tarvoCursor<Doc> cursor(dbCursorForUpdate);
      Doc* d = cursor.at(dbReference<Doc>(oid_t(oid)));
      ASSERT_NE(d, nullptr);
      copy = *d;
    });
    return copy;
  }
};

TEST_F(Delete, MasterRecordsGoOnlyWhenNothingRefersToThem) {
  int32_t c2 = addCategory("spare", "102");
  int32_t lone = addProduct("1003", category, 0, {});
  int32_t lonely = addEmployee("LONE", hashPassword("pw"), 1, 0);
  int32_t corrector = addEmployee("CORR", hashPassword("pw"), 1, 0);
  int32_t empty = addBranch("E", "PE");
  // Products named by a transfer only, by a voided document only, and by
  // the last line stored of each kind, behind many lines of another.
  int32_t moved = addProduct("1005", category, 8, {{a, 4, 0}, {b, 4, 0}});
  int32_t undone = addProduct("1006", category, 8, {{a, 4, 0}, {b, 4, 0}});
  int32_t lastIn = addProduct("1007", category, 8, {{a, 4, 0}, {b, 4, 0}});
  int32_t lastOut = addProduct("1008", category, 8, {{a, 4, 0}, {b, 4, 0}});
  int32_t lastMoved = addProduct("1009", category, 8, {{a, 4, 0}, {b, 4, 0}});
  // Adds 120 goods-in lines of q, so the lines of the products below come last in the file.
  for (int i = 0; i < 40; i++) insertGoodsIn(a, {{q, 1}, {q, 2}, {q, 3}});
  struct Case {
    const char* name;
    std::function<void()> arrange;  // makes the record referenced
    const char* kind;
    int32_t* oid;
  } cases[] = {
      {"product on goods in", [&] { insertGoodsIn(a, {{p, 1}}); }, "Product", &p},
      {"product on goods out", [&] { insertGoodsOut(a, {{q, 1}}); }, "Product", &q},
      {"product on a correction", [&] { insertCorrection(lone, a, 0); }, "Product", &lone},
      {"product on a transfer", [&] { insertTransfer(a, b, {{moved, 1}}); }, "Product", &moved},
      {"product on a voided goods in",
       [&] { EXPECT_EQ(remove(*admin, "PO", insertGoodsIn(b, {{undone, 2}}), adminOid), -1); }, "Product", &undone},
      {"product on the last goods-in line", [&] { insertGoodsIn(a, {{q, 1}, {lastIn, 1}}); }, "Product", &lastIn},
      {"product on the last goods-out line", [&] { insertGoodsOut(a, {{q, 1}, {lastOut, 1}}); }, "Product", &lastOut},
      {"product on the last transfer line", [&] { insertTransfer(a, b, {{q, 1}, {lastMoved, 1}}); }, "Product",
       &lastMoved},
      {"category with a product", [] {}, "ProductCategory", &category},
      {"employee who entered a document", [] {}, "Employee", &adminOid},
      {"employee with a message", [&] { addMessage(adminOid, lonely, 1000); }, "Employee", &lonely},
      {"employee named by a correction",
       [&] {
         // The correction's employee is changed in the file, so `corrector` is named by this
         // correction only.
         int32_t correction = insertCorrection(q, a, 0);
         seed([&] {
           tarvoCursor<Stock> stock(dbCursorForUpdate);
           stock.at(dbReference<Stock>(oid_t(correction)))->employee = dbReference<Employee>(oid_t(corrector));
           stock.update();
         });
       },
       "Employee", &corrector},
      {"branch with lines", [] {}, "Branch", &a},
  };
  // The arranges run in order and their documents stay, so each case also sees the stock left by
  // the ones before it.
  for (const Case& c : cases) {
    c.arrange();
    EXPECT_EQ(remove(*admin, c.kind, *c.oid), -2) << c.name;
  }
  EXPECT_TRUE(exists<Product>(p));
  EXPECT_TRUE(exists<Employee>(lonely));
  // The refused delete left p's two stock lines in place.
  EXPECT_EQ(productLines(p).size(), 2u);

  // Unreferenced: they go, a product with its lines.
  int32_t linesBefore = countOf("BranchInfo");
  int32_t gone = addProduct("1004", c2, 3, {{a, 1, 0}, {b, 2, 0}});
  // The product's two lines go with it, so the line count is back to what it was before it was
  // added.
  EXPECT_EQ(remove(*admin, "Product", gone), -1);
  EXPECT_FALSE(exists<Product>(gone));
  EXPECT_EQ(countOf("BranchInfo"), linesBefore);
  EXPECT_EQ(remove(*admin, "ProductCategory", c2), -1);
  EXPECT_EQ(remove(*admin, "Employee", other), -1);
  EXPECT_EQ(remove(*admin, "Branch", empty), -1);
  for (const char* kind : {"Product", "ProductCategory", "Employee", "Branch"}) {
    // Oid 99999 is not stored, and deleting a missing record is refused.
    EXPECT_EQ(remove(*admin, kind, 99999), -2) << kind;
  }
}

TEST_F(Delete, ABranchThatADocumentOrAnEmployeeNamesStays) {
  struct Case {
    const char* name;
    std::function<void(int32_t)> arrange;
  } cases[] = {
      {"goods in", [&](int32_t br) { insertGoodsIn(br, {}); }},
      {"goods out", [&](int32_t br) { insertGoodsOut(br, {}); }},
      {"transfer source", [&](int32_t br) { insertTransfer(br, a, {}); }},
      {"transfer destination", [&](int32_t br) { insertTransfer(a, br, {}); }},
      {"stock correction", [&](int32_t br) { insertCorrection(p, br, 0); }},
      {"employee", [&](int32_t br) {
         seed([&] {
           tarvoCursor<Employee> employees(dbCursorForUpdate);
           employees.at(dbReference<Employee>(oid_t(other)))->branch = dbReference<Branch>(oid_t(br));
           employees.update();
         });
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets a fresh branch (X0, X1, ...), so only its own arrange refers to it.
    int32_t br = addBranch("X" + std::to_string(n++), "PX");
    c.arrange(br);
    EXPECT_EQ(remove(*admin, "Branch", br), -2) << c.name;
    EXPECT_TRUE(exists<Branch>(br));
  }
}

TEST_F(Delete, OnlyTheSenderDeletesAMessage) {
  int32_t m = addMessage(adminOid, other, 1000);
  auto otherClient = loggedIn("OTHER");
  // The id the payload names as the sender is not believed.
  EXPECT_EQ(remove(*otherClient, "EmpMsg", m, adminOid), -2);
  EXPECT_TRUE(exists<EmpMsg>(m));
  EXPECT_EQ(remove(*admin, "EmpMsg", m, other), -1);
  EXPECT_FALSE(exists<EmpMsg>(m));
  EXPECT_EQ(remove(*admin, "EmpMsg", m), -2);  // missing: no sender is read
}

TEST_F(Delete, AVoidGivesBackTheStockFiguresFromBeforeTheDocument) {
  struct Case {
    const char* kind;
    std::function<int32_t()> enter;
  } cases[] = {
      {"PO", [&] { return insertGoodsIn(a, {{p, 3}, {q, 2}}); }},
      {"SO", [&] { return insertGoodsOut(b, {{p, 3}, {q, 5}}); }},
      {"Shift", [&] { return insertTransfer(a, b, {{p, 4}, {q, 1}}); }},
      {"Stock", [&] { return insertCorrection(q, a, -5); }},
  };
  for (const Case& c : cases) {
    // Each document must move the figures, and its void must restore them exactly. A second void,
    // and a void of a missing oid, are refused and change nothing.
    std::vector<int32_t> before = stockFigures();
    int32_t doc = c.enter();
    ASSERT_GT(doc, 0) << c.kind;
    EXPECT_NE(stockFigures(), before) << c.kind;
    // The payload's voiding employee is ignored: the session voids.
    EXPECT_EQ(remove(*admin, c.kind, doc, other), -1) << c.kind;
    EXPECT_EQ(stockFigures(), before) << c.kind;
    EXPECT_EQ(remove(*admin, c.kind, doc, other), -2) << c.kind;  // only once
    EXPECT_EQ(stockFigures(), before) << c.kind;
    EXPECT_EQ(remove(*admin, c.kind, 99999, other), -2);
  }
  // After the void, the stored PO is marked cancelled and names adminOid, the session's employee,
  // not `other` as the payload says.
  PO voided = document<PO>(insertGoodsIn(a, {{p, 1}}));
  EXPECT_EQ(remove(*admin, "PO", voided.oid, other), -1);
  voided = document<PO>(voided.oid);
  EXPECT_TRUE(voided.cancel);
  EXPECT_EQ(int32_t(voided.employee.getOid()), adminOid);
}

TEST_F(Delete, AVoidThatWouldTakeMoreThanIsThereChangesNothing) {
  int32_t shift = insertTransfer(a, b, {{q, 1}, {p, 4}});  // p: A 0, B 7
  ASSERT_GT(shift, 0);
  insertGoodsOut(b, {{p, 5}});  // B 2: the transfer's 4 cannot go back
  std::vector<int32_t> before = stockFigures();
  // The trailing 0 is the voiding-employee int, which is not used.
  EXPECT_EQ(remove(*admin, "Shift", shift, 0), -2);
  EXPECT_EQ(stockFigures(), before);  // the line of q reversed first is back too
  EXPECT_FALSE(document<Shift>(shift).cancel);
}

TEST_F(Delete, AVoidThatWouldPushAFigureOutOfRangeChangesNothingAndTheSessionGoesOn) {
  int32_t out = insertGoodsOut(b, {{q, 1}, {p, 3}});  // p: B 0
  ASSERT_GT(out, 0);
  auto setLineB = [&](int32_t quantity) {
    seed([&] {
      tarvoCursor<Product> products(dbCursorForUpdate);
      Product* stored = products.at(dbReference<Product>(oid_t(p)));
      tarvoCursor<BranchInfo> lines(dbCursorForUpdate);
      // Sets p's second stored stock line directly in the file. Going by the figures noted above,
      // this is its line at B.
      lines.at(stored->branchInfos[1])->quantity = quantity;
      lines.update();
    });
  };
  setLineB(2147483646);  // giving back 3 would pass the int32 range
  std::vector<int32_t> before = stockFigures();
  EXPECT_EQ(remove(*admin, "SO", out, 0), -2);
  EXPECT_EQ(stockFigures(), before) << "the line of q given back first is undone too";
  EXPECT_FALSE(document<SO>(out).cancel);
  // Once the line is back at 0, the same void is accepted on the same connection. This shows that
  // the refusal did not end the session.
  setLineB(0);
  EXPECT_EQ(remove(*admin, "SO", out, 0), -1) << "the same connection is answered";
  EXPECT_EQ(countOf("TarvoException"), 0);
}

TEST_F(Delete, WithoutTheRightNothingGoesAndUnknownKindsGetNoReply) {
  // CLERK is given rights word 1, so every delete and void below is refused and the stock figures
  // stay as they were.
  addEmployee("CLERK", hashPassword("pw"), 1, 0);
  auto clerk = loggedIn("CLERK");
  int32_t po = insertGoodsIn(a, {{p, 1}});
  int32_t stock = insertCorrection(p, a, 1);
  std::vector<int32_t> before = stockFigures();
  int32_t lone = addProduct("1003", category, 0, {});
  EXPECT_EQ(remove(*clerk, "Product", lone), -2);
  EXPECT_EQ(remove(*clerk, "ProductCategory", addCategory("spare", "102")), -2);
  EXPECT_EQ(remove(*clerk, "Employee", other), -2);
  EXPECT_EQ(remove(*clerk, "Branch", addBranch("E", "PE")), -2);
  EXPECT_EQ(remove(*clerk, "PO", po, 0), -2);
  EXPECT_EQ(remove(*clerk, "Stock", stock, 0), -2);
  EXPECT_EQ(stockFigures(), before);
  EXPECT_TRUE(exists<Product>(lone));

  // Unknown kinds are sent without waiting for a reply. Because the next delete on this connection
  // still reads -1 as its own status, none of them left a reply behind.
  for (const char* kind : {"product", "PItem", "Nothing"}) {
    begin(*admin, kind);
    admin->c.putInt(lone);
    ASSERT_TRUE(admin->c.sendRequest(8));
  }
  EXPECT_EQ(remove(*admin, "Product", lone), -1);
}

}  // namespace
}  // namespace varnel::test
