// The get request end to end: barcode look-ups with their stock figure, every
// record kind, the goods-out clock, the unread-message count and the kinds
// that get no reply.

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "record_fixture.h"

namespace varnel::test {
namespace {

struct ProductStock {
  int32_t status = 0;
  std::string id, name;
  int32_t quantity = 0, oid = 0;
};

class Get : public RecordRequests {
 protected:
  ProductStock stockOf(const char* kind, int32_t branch, const std::string& barcode) {
    begin(*admin, kind);
    admin->c.putInt(branch);
    admin->c.putString(barcode.c_str());
    return readStock();
  }
  ProductStock productShift(int32_t product, int32_t from, int32_t to) {
    begin(*admin, "ProductShift");
    admin->c.putInt(product);
    admin->c.putInt(from);
    admin->c.putInt(to);
    return readStock();
  }
  ProductStock readStock() {
    ProductStock r;
    EXPECT_TRUE(admin->call(5));
    r.status = admin->c.getInt();
    if (r.status == -1) {
      r.id = admin->c.getString();
      r.name = admin->c.getString();
      r.quantity = admin->c.getInt();
      r.oid = admin->c.getInt();
    }
    EXPECT_TRUE(atEnd(*admin));
    return r;
  }
  // Sends kind + key; the reply stays in c.
  int32_t get(TestClient& client, const char* kind, int32_t key) {
    begin(client, kind);
    client.c.putInt(key);
    EXPECT_TRUE(client.call(5));
    return client.c.getInt();
  }
  // A request whose reply is known: shows that nothing was sent before it.
  void expectBranchGetAnswers(TestClient& client) {
    ASSERT_EQ(get(client, "Branch", a), -1);
    Branch r;
    getRecord(client.c, r);
    EXPECT_EQ(r.oid, a);
    EXPECT_TRUE(atEnd(client));
  }
};

TEST_F(Get, BarcodeLookupsGiveTheBranchLineOrTheTotal) {
  struct Case {
    const char* kind;
    int32_t branch;
    int32_t quantity;
  } cases[] = {
      {"BS", 0, 7}, {"BS", a, 4}, {"BS", b, 3}, {"BP", a, 4}, {"BP", b, 3},
      {"BP", 0, 0},      // no line for "branch 0": 0
      {"BS", 99999, 0},  // a branch that does not exist: 0
  };
  for (const Case& c : cases) {
    ProductStock r = stockOf(c.kind, c.branch, "111");
    ASSERT_EQ(r.status, -1) << c.kind << " " << c.branch;
    EXPECT_EQ(r.id, "1001");
    EXPECT_EQ(r.name, "Widget");
    EXPECT_EQ(r.oid, p);
    EXPECT_EQ(r.quantity, c.quantity) << c.kind << " " << c.branch;
  }
  EXPECT_EQ(stockOf("BS", 0, "333").status, -2);
  EXPECT_EQ(stockOf("BP", a, "").status, -2);
}

TEST_F(Get, AnApostropheInABarcodeIsPartOfTheBarcode) {
  int32_t quoted = addProduct("1003", category, 1, {{a, 1, 0}}, "12'3", "Quoted");
  EXPECT_EQ(stockOf("BS", 0, "12'3").oid, quoted);
  EXPECT_EQ(stockOf("BS", 0, "111'").status, -2);
  EXPECT_EQ(stockOf("BS", 0, "111' or barcode<>'").status, -2);
  EXPECT_EQ(stockOf("BS", 0, "x' or 1=1 or barcode='").status, -2);
}

// Every request reads a product's stock at a branch from the same line: the
// first one naming the branch, the one a transfer checks and takes from.
TEST_F(Get, DuplicateLinesGiveTheFirstLineEverywhere) {
  int32_t twice = addProduct("1003", category, 10, {{a, 4, 0}, {b, 1, 0}, {a, 6, 0}}, "333");
  EXPECT_EQ(stockOf("BS", a, "333").quantity, 4);
  EXPECT_EQ(stockOf("BP", a, "333").quantity, 4);
  ProductStock shift = productShift(twice, a, b);
  EXPECT_EQ(shift.status, -1);
  EXPECT_EQ(shift.quantity, 4);
  EXPECT_EQ(shift.oid, twice);
  EXPECT_EQ(productShift(twice, 99999, b).quantity, 0);
  EXPECT_EQ(productShift(99999, a, b).status, -2);
}

TEST_F(Get, AProductComesWithItsLinesAndTheirBranchNames) {
  ASSERT_EQ(get(*admin, "Product", p), -1);
  Product r;
  getRecord(admin->c, r);
  EXPECT_EQ(std::string(r.id), "1001");
  EXPECT_EQ(r.quantity, 7);
  ASSERT_EQ(admin->c.getInt(), 2);
  struct Shown {
    std::string name;
    int32_t branch, bound, quantity;
  } expected[] = {{"A", a, 2, 4}, {"B", b, 9, 3}};
  for (const Shown& s : expected) {
    NamedStockLine named;
    getRecord(admin->c, named);
    EXPECT_EQ(std::string(named.branchName), s.name);
    EXPECT_EQ(int32_t(named.line.branch.getOid()), s.branch);
    EXPECT_EQ(named.line.bound, s.bound);
    EXPECT_EQ(named.line.quantity, s.quantity);
  }
  EXPECT_TRUE(atEnd(*admin));

  int32_t bare = addProduct("1003", category, 0, {});
  ASSERT_EQ(get(*admin, "Product", bare), -1);
  getRecord(admin->c, r);
  EXPECT_EQ(admin->c.getInt(), 0);
  EXPECT_TRUE(atEnd(*admin));
}

TEST_F(Get, EveryRecordKindByObjectIdAndMinusTwoWhenMissing) {
  int32_t po = insertGoodsIn(a, {{p, 1}});
  int32_t so = insertGoodsOut(a, {{p, 1}});
  int32_t shift = insertTransfer(a, b, {{p, 1}});
  int32_t stock = insertCorrection(p, a, 1);
  int32_t message = addMessage(adminOid, other, 1000);
  ASSERT_GT(po, 0);
  ASSERT_GT(so, 0);
  ASSERT_GT(shift, 0);
  ASSERT_GT(stock, 0);
  struct Case {
    const char* kind;
    int32_t oid;
    std::function<void(WWWconnection&)> read;
  } cases[] = {
      {"Branch", a, [&](WWWconnection& c) { Branch r; getRecord(c, r); EXPECT_EQ(r.oid, a); }},
      {"ProductCategory", category,
       [&](WWWconnection& c) { ProductCategory r; getRecord(c, r); EXPECT_EQ(r.oid, category); }},
      {"Employee", other,
       [&](WWWconnection& c) {
         Employee r;
         getRecord(c, r);
         EXPECT_EQ(std::string(r.id), "OTHER");
         EXPECT_EQ(std::string(r.password), "");  // never the stored hash
       }},
      {"EmpMsg", message, [&](WWWconnection& c) { EmpMsg r; getRecord(c, r); EXPECT_EQ(std::string(r.message), "hello"); }},
      {"PO", po, [&](WWWconnection& c) { PO r; getRecord(c, r); EXPECT_EQ(r.id, 11); }},
      {"Shift", shift, [&](WWWconnection& c) { Shift r; getRecord(c, r); EXPECT_EQ(int32_t(r.to.getOid()), b); }},
      {"Stock", stock, [&](WWWconnection& c) { Stock r; getRecord(c, r); EXPECT_EQ(r.quantity, 1); }},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(get(*admin, c.kind, c.oid), -1) << c.kind;
    c.read(admin->c);
    EXPECT_TRUE(atEnd(*admin)) << c.kind;
    // Missing: an unknown id, 0, a negative one and a record of another table.
    for (int32_t key : {99999, 0, -5, c.oid == p ? q : p}) {
      EXPECT_EQ(get(*admin, c.kind, key), -2) << c.kind << " " << key;
      EXPECT_TRUE(atEnd(*admin));
    }
  }

  // "SO" puts the server's clock where the others put -1.
  time_t before = time(nullptr);
  int32_t clock = get(*admin, "SO", so);
  EXPECT_GE(clock, before);
  EXPECT_LE(clock, time(nullptr));
  SO r;
  getRecord(admin->c, r);
  EXPECT_EQ(r.id, 11);
  EXPECT_TRUE(atEnd(*admin));
  EXPECT_EQ(get(*admin, "SO", 99999), -2);
  EXPECT_EQ(get(*admin, "SO", po), -2);
}

TEST_F(Get, UnreadMessagesAreThoseNewerThanTheLastReadingToMeOrToEverybody) {
  int32_t third = addEmployee("THIRD", hashPassword("pw"), 1, 0);
  setMessageDate(adminOid, 5000);
  addMessage(other, adminOid, 5000);  // as old as the last reading: read
  addMessage(other, adminOid, 5001);  // one second later: unread
  addMessage(other, 0, 6000);         // to everybody
  addMessage(adminOid, 0, 6001);      // my own, to everybody
  addMessage(other, third, 7000);     // to someone else: never
  addMessage(adminOid, third, 7001);  // mine to someone else: never
  addMessage(other, adminOid, 4000);  // older
  // The key names nobody's count but the session's.
  for (int32_t key : {adminOid, other, third, 0, 99999}) {
    EXPECT_EQ(get(*admin, "EmpMsgCheck", key), 3) << key;
    EXPECT_TRUE(atEnd(*admin));
  }
  auto thirdClient = loggedIn("THIRD");
  setMessageDate(third, 0);
  EXPECT_EQ(get(*thirdClient, "EmpMsgCheck", adminOid), 4);  // two to everybody, two to them
}

TEST_F(Get, AMessageIsShownOnlyToItsSenderItsReceiverOrWhenToEverybody) {
  int32_t third = addEmployee("THIRD", hashPassword("pw"), 1, 0);
  int32_t toOther = addMessage(adminOid, other, 1000);
  int32_t toAll = addMessage(adminOid, 0, 1001);
  int32_t toThird = addMessage(other, third, 1002);
  auto otherClient = loggedIn("OTHER");
  struct Case {
    TestClient* client;
    int32_t message;
    int32_t status;
  } cases[] = {
      {admin.get(), toOther, -1},       {otherClient.get(), toOther, -1}, {otherClient.get(), toAll, -1},
      {admin.get(), toThird, -2},       {otherClient.get(), toThird, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(get(*c.client, "EmpMsg", c.message), c.status) << c.message;
    if (c.status == -1) {
      EmpMsg m;
      getRecord(c.client->c, m);
    }
    EXPECT_TRUE(atEnd(*c.client));
  }
}

TEST_F(Get, UnknownKindsAndAGoneEmployeesCountGetNoReplyAndTheSessionGoesOn) {
  for (const char* kind : {"bs", "branch", "Nothing", ""}) {
    begin(*admin, kind);
    admin->c.putInt(a);
    admin->c.putString("111");
    ASSERT_TRUE(admin->c.sendRequest(5));
    expectBranchGetAnswers(*admin);
  }
  auto gone = loggedIn("OTHER");
  seed([&] {
    tarvoCursor<Employee> employees(dbCursorForUpdate);
    employees.at(dbReference<Employee>(oid_t(other)));
    employees.removeCurrent();
  });
  // Its session ends at its next request.
  begin(*gone, "EmpMsgCheck");
  gone->c.putInt(other);
  EXPECT_TRUE(gone->endsWithoutReply(5));
}

}  // namespace
}  // namespace varnel::test
