// The update request end to end: the version check, each kind's check and
// what each kind keeps, stock that never moves, hand-set branch counters, and
// who may change an employee or a message.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record_fixture.h"

namespace varnel::test {
namespace {

class Update : public RecordRequests {
 protected:
  // Reads the stored record as a client would (texts kept in `keep`).
  template <class T>
  T stored(int32_t oid) {
    T copy;
    inspect([&] {
      tarvoCursor<T> cursor(dbCursorForUpdate);
      T* r = cursor.at(dbReference<T>(oid_t(oid)));
      ASSERT_NE(r, nullptr);
      copy = *r;
    });
    return copy;
  }

  // The status; a refusal's text, if any, is left in `refusal`.
  template <class T>
  int32_t update(TestClient& client, const char* kind, int32_t oid, const T& record,
                 const std::vector<BranchInfo>& lines = {}) {
    begin(client, kind);
    client.c.putInt(oid);
    putRecord(client.c, record);
    for (const BranchInfo& line : lines) putRecord(client.c, line);
    EXPECT_TRUE(client.call(7));
    int32_t status = client.c.getInt();
    refusal = status == -2 && !atEnd(client) ? client.c.getString() : "";
    EXPECT_TRUE(atEnd(client));
    return status;
  }

  // The product's stock lines as a client read them and sends them back.
  std::vector<BranchInfo> linesAsRead(int32_t product) {
    std::vector<BranchInfo> out;
    for (const Line& line : productLines(product)) {
      BranchInfo info;
      info.branch = dbReference<Branch>(oid_t(line.branch));
      info.quantity = line.quantity;
      info.bound = line.bound;
      out.push_back(info);
    }
    return out;
  }

  std::string refusal;

  Branch branchCopy(int32_t oid, const char* name) {
    Branch r = stored<Branch>(oid);
    keep.push_back(name);
    r.id = r.name = keep.back().c_str();
    r.po = r.so = r.shift = oid == a ? "PA" : "PB";
    return r;
  }
  Product productCopy(int32_t oid) {
    Product r = stored<Product>(oid);
    r.barcode = oid == p ? "111" : "222";
    r.id = r.name = r.description1 = r.description2 = "x";
    return r;
  }
};

TEST_F(Update, TheVersionAdvancesAndAStaleCopyIsRefused) {
  Product first = productCopy(p);
  int8_t version = first.version;
  EXPECT_EQ(update(*admin, "Product", p, first, linesAsRead(p)), -1);
  EXPECT_EQ(stored<Product>(p).version, int8_t(version + 1));
  // A second client saving a copy of the same version is too late.
  EXPECT_EQ(update(*loggedIn("ADMIN", "QUILT"), "Product", p, first, linesAsRead(p)), -3);
  EXPECT_EQ(stored<Product>(p).version, int8_t(version + 1));
  // The counter wraps as a signed byte.
  seed([&] {
    tarvoCursor<ProductCategory> cursor(dbCursorForUpdate);
    cursor.at(dbReference<ProductCategory>(oid_t(category)))->version = 127;
    cursor.update();
  });
  ProductCategory c = stored<ProductCategory>(category);
  c.name = "renamed";
  c.id = "101";
  EXPECT_EQ(update(*admin, "ProductCategory", category, c), -1);
  EXPECT_EQ(stored<ProductCategory>(category).version, -128);
}

TEST_F(Update, AnUnknownObjectIsMinusFourAndAnUnknownDocumentMinusTwo) {
  // Unknown ids, 0, a negative id and a record of another table.
  for (int32_t oid : {99999, 0, -1, a}) {
    Branch br;
    br.name = "Z";
    EXPECT_EQ(update(*admin, "Branch", oid == a ? p : oid, br), -4);
    EXPECT_EQ(update(*admin, "ProductCategory", oid, ProductCategory()), -4);
    EXPECT_EQ(update(*admin, "Employee", oid, Employee()), -4);
    EXPECT_EQ(update(*admin, "EmpMsg", oid, EmpMsg()), -4);
    EXPECT_EQ(update(*admin, "Product", oid, Product()), -4);
  }
  begin(*admin, "PO");
  admin->c.putInt(99999);
  ASSERT_TRUE(admin->call(7));
  EXPECT_EQ(admin->c.getInt(), -2);
  EXPECT_TRUE(atEnd(*admin));

  int32_t po = insertGoodsIn(a, {{p, 1}});
  begin(*admin, "PO");
  admin->c.putInt(po);
  admin->c.putInt(0);
  ASSERT_TRUE(admin->call(7));
  EXPECT_EQ(admin->c.getInt(), -1);
  PO doc;
  getRecord(admin->c, doc);
  EXPECT_EQ(doc.id, 11);
  EXPECT_TRUE(atEnd(*admin));
}

TEST_F(Update, AProductUpdateNeverMovesStock) {
  Product sent = productCopy(p);
  sent.quantity = 999;
  BranchInfo lineA, lineB;
  lineA.branch = dbReference<Branch>(oid_t(b));  // names another branch: ignored
  lineA.quantity = 0;
  lineA.bound = 17;
  lineB.branch = dbReference<Branch>(oid_t(a));
  lineB.quantity = 50;
  lineB.bound = 18;
  EXPECT_EQ(update(*admin, "Product", p, sent, {lineA, lineB}), -1);
  EXPECT_EQ(productTotal(p), 7);
  std::vector<Line> lines = productLines(p);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].branch, a);
  EXPECT_EQ(lines[0].quantity, 4);
  EXPECT_EQ(lines[0].bound, 17);
  EXPECT_EQ(lines[1].branch, b);
  EXPECT_EQ(lines[1].quantity, 3);
  EXPECT_EQ(lines[1].bound, 18);
  EXPECT_EQ(int32_t(stored<Product>(p).employee.getOid()), adminOid);

  // Another product's barcode, or a missing category: refused, nothing kept.
  sent = productCopy(p);
  sent.barcode = "222";
  EXPECT_EQ(update(*admin, "Product", p, sent, {lineA, lineB}), -2);
  sent.barcode = "111";
  sent.category = dbReference<ProductCategory>(oid_t(99999));
  EXPECT_EQ(update(*admin, "Product", p, sent, {lineA, lineB}), -2);
  EXPECT_EQ(stored<Product>(p).category.getOid(), oid_t(category));
}

TEST_F(Update, StockLinesThatNameABranchTwiceOrNoneAreRefused) {
  const std::string text = big5("貨品的分店庫存重複或找不到分店.");
  auto naming = [](int32_t first, int32_t second) {
    std::vector<BranchInfo> lines(2);
    lines[0].branch = dbReference<Branch>(oid_t(first));
    lines[1].branch = dbReference<Branch>(oid_t(second));
    lines[0].bound = lines[1].bound = 40;
    return lines;
  };
  struct Case {
    const char* what;
    std::vector<BranchInfo> lines;
  } refused[] = {
      {"a branch twice", naming(b, b)},
      {"a branch that does not exist", naming(99999, b)},
      {"no branch", naming(0, 0)},
      {"a product for a branch", naming(a, p)},
  };
  for (const Case& c : refused) {
    Product sent = productCopy(p);
    int8_t version = sent.version;
    EXPECT_EQ(update(*admin, "Product", p, sent, c.lines), -2) << c.what;
    EXPECT_EQ(refusal, text) << c.what;
    EXPECT_EQ(stored<Product>(p).version, version) << c.what << ": nothing is stored";
    EXPECT_EQ(productLines(p)[0].bound, 2) << c.what;
  }
  EXPECT_EQ(update(*admin, "Product", p, productCopy(p), naming(a, b)), -1);
  EXPECT_EQ(productLines(p)[0].bound, 40);

  // A product from before the rule, with two lines for A and one whose record
  // is gone: saved as it was read, its lines stay as they are.
  int32_t old = addProduct("1003", category, 5, {{a, 2, 1}, {a, 3, 1}, {b, 0, 1}}, "333");
  seed([&] {
    tarvoCursor<Product> products(dbCursorForUpdate);
    Product* r = products.at(dbReference<Product>(oid_t(old)));
    tarvoCursor<BranchInfo> lines(dbCursorForUpdate);
    lines.at(r->branchInfos[2]);
    lines.removeCurrent();
  });
  std::vector<BranchInfo> asRead = naming(a, a);
  asRead.push_back(BranchInfo());  // a line that is gone is read with no branch
  Product sent = stored<Product>(old);
  sent.barcode = "333";
  sent.id = sent.name = sent.description1 = sent.description2 = "y";
  EXPECT_EQ(update(*admin, "Product", old, sent, asRead), -1);
  EXPECT_EQ(productTotal(old), 5);
}

TEST_F(Update, BranchNamesStayUniqueAndTheOidStaysTheServers) {
  Branch sent = branchCopy(a, "B");
  EXPECT_EQ(update(*admin, "Branch", a, sent), -2);
  sent = branchCopy(a, "A");
  sent.oid = 12345;
  EXPECT_EQ(update(*admin, "Branch", a, sent), -1);
  EXPECT_EQ(branch(a).oid, a);
  ProductCategory c = stored<ProductCategory>(category);
  addCategory("other", "102");
  c.name = "other";
  c.id = "101";
  EXPECT_EQ(update(*admin, "ProductCategory", category, c), -2);
  c.name = "cat";
  c.oid = 777;
  EXPECT_EQ(update(*admin, "ProductCategory", category, c), -1);
  EXPECT_EQ(stored<ProductCategory>(category).oid, category);
}

TEST_F(Update, ABranchCounterSetByHandGivesTheNextNumber) {
  Branch sent = branchCopy(a, "A");
  sent.poId = 500;
  EXPECT_EQ(update(*admin, "Branch", a, sent), -1);
  insertGoodsIn(a, {{p, 1}});
  EXPECT_EQ(std::string(admin->c.getString()), "PA500");
  EXPECT_EQ(branch(a).poId, 501);
}

TEST_F(Update, ACounterANumberCannotFollowIsRefusedAndNeverEndsTheSession) {
  struct Case {
    int32_t Branch::*counter;
    int32_t value;
    int32_t status;
  } cases[] = {
      {&Branch::poId, INT32_MAX, -2},  {&Branch::soId, INT32_MAX, -2}, {&Branch::shiftId, INT32_MAX, -2},
      {&Branch::poId, -1, -2},         {&Branch::poId, INT32_MAX - 1, -1}, {&Branch::poId, 0, -1},
  };
  for (const Case& c : cases) {
    Branch sent = branchCopy(a, "A");
    sent.*c.counter = c.value;
    EXPECT_EQ(update(*admin, "Branch", a, sent), c.status) << c.value;
  }
  // A counter already at the end (stored before it was checked): the
  // document is refused with a message, and the session goes on.
  for (int32_t Branch::*counter : {&Branch::poId, &Branch::soId, &Branch::shiftId}) {
    seed([&] {
      tarvoCursor<Branch> branches(dbCursorForUpdate);
      branches.at(dbReference<Branch>(oid_t(a)))->*counter = INT32_MAX;
      branches.update();
    });
  }
  std::vector<int32_t> before = stockFigures();
  EXPECT_EQ(insertGoodsIn(a, {{p, 1}}), -2);
  EXPECT_FALSE(std::string(admin->c.getString()).empty());
  EXPECT_EQ(insertGoodsOut(a, {{p, 1}}), -2);
  EXPECT_FALSE(std::string(admin->c.getString()).empty());
  EXPECT_EQ(insertTransfer(a, b, {{p, 1}}), -2);
  EXPECT_FALSE(std::string(admin->c.getString()).empty());
  EXPECT_EQ(stockFigures(), before);
  EXPECT_EQ(branch(a).poId, INT32_MAX);
  EXPECT_EQ(countOf("TarvoException"), 0);
  EXPECT_GT(insertGoodsIn(b, {{p, 1}}), 0) << "the session goes on";
}

// Numbering a document must advance the branch's version, so that an editor
// opened before it cannot set the counter back.
TEST_F(Update, ABranchSavedFromACopyReadBeforeANumberWasTakenIsStale) {
  Branch sent = branchCopy(a, "A");
  insertGoodsIn(a, {{p, 1}});
  EXPECT_EQ(update(*admin, "Branch", a, sent), -3);
  EXPECT_EQ(branch(a).poId, 12);
}

TEST_F(Update, EmployeesChangeOnlyWithTheEmployeeRightOrTheirOwnPassword) {
  int32_t clerk = addEmployee("CLERK", hashPassword("pw"), 1, 0, 0, "Clerk");
  auto clerkClient = loggedIn("CLERK");

  // Raising their own rights beside a new password: refused whole, not
  // answered as done with only the password taken.
  Employee self = stored<Employee>(clerk);
  self.password = "new";
  self.permission = self.insertPermission = self.updatePermission = self.deletePermission = 0x1FFFF;
  self.name = "Boss";
  EXPECT_EQ(update(*clerkClient, "Employee", clerk, self), -2);
  Employee after = stored<Employee>(clerk);
  EXPECT_EQ(after.permission, 1);
  EXPECT_EQ(after.updatePermission, 0);
  EXPECT_EQ(std::string(after.name), "Clerk");
  EXPECT_TRUE(verifyPassword(after.password, "pw").matches);
  // Their own password alone is taken.
  self = stored<Employee>(clerk);
  self.password = "new";
  EXPECT_EQ(update(*clerkClient, "Employee", clerk, self), -1);
  after = stored<Employee>(clerk);
  EXPECT_EQ(after.permission, 1);
  EXPECT_TRUE(isPasswordHash(after.password));
  EXPECT_TRUE(verifyPassword(after.password, "new").matches);
  EXPECT_GT(connect()->login("CLERK", "new"), 0);
  // Someone else's record: refused.
  Employee others = stored<Employee>(other);
  others.password = "x";
  EXPECT_EQ(update(*clerkClient, "Employee", other, others), -2);

  // With the right: everything but an id in use; an empty password keeps the
  // stored hash.
  others.id = "CLERK";
  EXPECT_EQ(update(*admin, "Employee", other, others), -2);
  others.id = "OTHER";
  others.password = "";
  others.permission = 3;
  others.branch = dbReference<Branch>(oid_t(99999));
  EXPECT_EQ(update(*admin, "Employee", other, others), -2);
  others.branch = dbReference<Branch>(oid_t(b));
  EXPECT_EQ(update(*admin, "Employee", other, others), -1);
  after = stored<Employee>(other);
  EXPECT_EQ(after.permission, 3);
  EXPECT_EQ(int32_t(after.branch.getOid()), b);
  EXPECT_TRUE(verifyPassword(after.password, "pw").matches);
}

TEST_F(Update, OnlyTheSenderChangesAMessage) {
  int32_t m = addMessage(adminOid, other, 1000, "before");
  auto otherClient = loggedIn("OTHER");
  EmpMsg sent = stored<EmpMsg>(m);
  sent.message = "forged";
  EXPECT_EQ(update(*otherClient, "EmpMsg", m, sent), -2);
  sent.message = "after";
  sent.from = dbReference<Employee>(oid_t(other));  // the sender stays
  EXPECT_EQ(update(*admin, "EmpMsg", m, sent), -1);
  EmpMsg now = stored<EmpMsg>(m);
  EXPECT_EQ(std::string(now.message), "after");
  EXPECT_EQ(int32_t(now.from.getOid()), adminOid);
}

TEST_F(Update, WithoutTheRightNothingChangesAndUnknownKindsGetNoReply) {
  addEmployee("CLERK", hashPassword("pw"), 1, 0);
  auto clerk = loggedIn("CLERK");
  EXPECT_EQ(update(*clerk, "Product", p, productCopy(p), linesAsRead(p)), -2);
  EXPECT_EQ(update(*clerk, "Branch", a, branchCopy(a, "Q")), -2);
  ProductCategory c = stored<ProductCategory>(category);
  c.name = "Q";
  EXPECT_EQ(update(*clerk, "ProductCategory", category, c), -2);
  EXPECT_EQ(productLines(p)[0].bound, 2);

  for (const char* kind : {"SO", "Stock", "branch", "Nothing"}) {
    begin(*admin, kind);
    admin->c.putInt(a);
    ASSERT_TRUE(admin->c.sendRequest(7));
  }
  EXPECT_EQ(update(*admin, "Branch", a, branchCopy(a, "A")), -1);
}

}  // namespace
}  // namespace varnel::test
