// A disk too full for the database file to grow, end to end: every request
// that needs more room is refused with -2 and "資料庫空間不足, 無法儲存.",
// nothing of it is stored, and its session goes on; the same holds for every
// request of a batch whose commit finds no room. Once there is room again
// the same connections store as before.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <ostream>
#include <optional>
#include <type_traits>
#include <string>
#include <thread>
#include <vector>

#include "platform/mapped_file.h"
#include "record_fixture.h"
#include "server/operations/stored_space.h"
#include "support/file_fault_seams.h"

namespace varnel::test {
namespace {

int noRoomOnTheDisk(int, off_t, off_t) { return ENOSPC; }

class FullDisk : public RecordRequests {
 protected:
  void TearDown() override {
    MappedFile::spaceAllocatorHook = nullptr;
    dbDatabase::crashPointHook = nullptr;
    commitsToFailForSpace = 0;
    RecordRequests::TearDown();
  }

  // The disk is full: the file cannot grow, and the room left inside it is
  // taken by requests of the test's, left waiting for their commit so that
  // nothing they replace is freed meanwhile. A request then finds no room:
  // whatever it changes first needs a bitmap page copied, and no 4096 bytes
  // are left for the copy.
  void fillTheDisk() {
    MappedFile::spaceAllocatorHook = &noRoomOnTheDisk;
    for (size_t chunk = size_t(1) << 20; chunk >= 4096; chunk /= 2) {
      while (takeRoom(0, chunk, 1) == 1) {
      }
    }
    // What is left lies in holes a bitmap page must be copied for: one
    // request per page copies it (into the page's own space when it must)
    // and takes every hole the page covers.
    for (oid_t page = dbBitmapId; !isFreeEntry(db().getObjectEntry(page)); page++) {
      takeRoom(page, 16, takeRoom(page, 16, SIZE_MAX));
    }
  }
  // One request of the test's: the bitmap page copied first (when one is
  // given), then up to `count` pieces of the size. Kept only when it took
  // them all; how many it took.
  size_t takeRoom(oid_t page, size_t size, size_t count) {
    db().lock();
    size_t taken = 0;
    try {
      if (page != 0) db().shadowObject(page);
      for (; taken < count; taken++) db().allocateSpace(size);
    } catch (const dbOutOfSpace&) {
      db().rollback();
      return taken;
    }
    db().softCommit();
    return taken;
  }
  void roomAgain() { MappedFile::spaceAllocatorHook = nullptr; }

  // What a request must not leave half-stored: the records of every kind,
  // each stock figure, the branches' counters and names, the document's
  // void mark, the employee's password.
  struct State {
    std::vector<int32_t> counts, stock;
    std::vector<std::string> texts;
    bool operator==(const State&) const = default;
    friend void PrintTo(const State& s, std::ostream* out) {
      *out << "counts";
      for (int32_t n : s.counts) *out << " " << n;
      *out << ", stock";
      for (int32_t n : s.stock) *out << " " << n;
      for (const std::string& t : s.texts) *out << ", " << t;
    }
  };
  State state() {
    State s;
    for (const char* table : {"Branch", "Employee", "Product", "ProductCategory", "EmpMsg", "PO", "SO", "Shift", "Stock",
                              "BranchInfo"}) {
      s.counts.push_back(countOf(table));
    }
    s.stock = stockFigures();
    inspect([&] {
      for (int32_t oid : {a, b}) {
        tarvoCursor<Branch> branches(dbCursorForUpdate);
        Branch* r = branches.at(dbReference<Branch>(oid_t(oid)));
        s.texts.push_back(std::string(r->name) + "/" + std::to_string(r->poId) + "/" + std::to_string(r->soId) + "/" +
                          std::to_string(r->shiftId));
      }
      tarvoCursor<PO> docs(dbCursorForUpdate);
      s.texts.push_back(docs.at(dbReference<PO>(oid_t(goodsIn)))->cancel ? "voided" : "standing");
      tarvoCursor<Employee> employees(dbCursorForUpdate);
      Employee* e = employees.at(dbReference<Employee>(oid_t(clerk)));
      s.texts.push_back(std::string(e->password) + "/" + std::to_string(e->version));
    });
    return s;
  }

  // The reply is the refusal for want of room (its first int read when
  // `status` is given).
  static void expectNoRoom(TestClient& client, const char* what, std::optional<int32_t> status = std::nullopt) {
    SCOPED_TRACE(what);
    ASSERT_EQ(status ? *status : client.c.getInt(), -2);
    ASSERT_FALSE(atEnd(client));
    EXPECT_EQ(std::string(client.c.getString()), big5(kNoSpaceText));
    EXPECT_TRUE(atEnd(client));
  }

  void SetUp() override {
    RecordRequests::SetUp();
    goodsIn = insertGoodsIn(a, {{p, 1}});
    message = addMessage(adminOid, other, 1000);
    clerk = addEmployee("CLERK", hashPassword("pw"), 1, 0, 0, "Clerk");
    inspect([&] {
      tarvoCursor<Employee> employees(dbCursorForUpdate);
      clerkRecord = *employees.at(dbReference<Employee>(oid_t(clerk)));
      for (const char** text : {&clerkRecord.id, &clerkRecord.name, &clerkRecord.remark, &clerkRecord.email,
                                &clerkRecord.telephone}) {
        keep.push_back(*text);
        *text = keep.back().c_str();
      }
      clerkRecord.password = "NEW";
    });
    clerkClient = loggedIn("CLERK");
  }

  int32_t goodsIn = 0, message = 0, clerk = 0;
  Employee clerkRecord;  // as the clerk's client read it, with a new password
  std::unique_ptr<TestClient> clerkClient;
};

TEST_F(FullDisk, EveryRequestThatNeedsRoomIsRefusedWholeAndItsSessionGoesOn) {
  auto insertDocument = [&](const char* kind, auto doc) {
    begin(*admin, kind);
    putRecord(admin->c, doc);
    admin->c.putInt(1);
    admin->c.putInt(p);
    admin->c.putInt(2);
    return admin->call(6);
  };
  // A request on a stored record: its kind, its object id, then what `put`
  // writes.
  auto onRecord = [](TestClient& client, int32_t code, const char* kind, int32_t oid,
                     const std::function<void(WWWconnection&)>& put) {
    begin(client, kind);
    client.c.putInt(oid);
    put(client.c);
    return client.call(code);
  };
  auto changePassword = [&] {
    return onRecord(*clerkClient, 7, "Employee", clerk, [&](WWWconnection& c) { putRecord(c, clerkRecord); });
  };
  auto insertRecord = [&](const char* kind, auto record) {
    begin(*admin, kind);
    putRecord(admin->c, record);
    if constexpr (std::is_same_v<decltype(record), Product>) admin->c.putInt(0);  // no stock lines
    return admin->call(6);
  };
  PO po;
  po.branch = dbReference<Branch>(oid_t(a));
  SO so;
  so.branch = dbReference<Branch>(oid_t(a));
  Shift shift;
  shift.from = dbReference<Branch>(oid_t(a));
  shift.to = dbReference<Branch>(oid_t(b));
  Stock correction;
  correction.product = dbReference<Product>(oid_t(p));
  correction.branch = dbReference<Branch>(oid_t(a));
  correction.quantity = 9;
  Product product;
  product.id = product.name = product.barcode = "NEW";
  product.category = dbReference<ProductCategory>(oid_t(category));
  Branch branchRecord;
  branchRecord.id = branchRecord.name = "NEW";
  branchRecord.po = branchRecord.so = branchRecord.shift = "PN";
  ProductCategory categoryRecord;
  categoryRecord.id = categoryRecord.name = "NEW";
  Employee employee;
  employee.id = employee.name = "NEW";
  employee.password = "pw";
  EmpMsg note;
  note.message = "hello";
  Branch renamed = branch(a);
  renamed.id = renamed.name = "RENAMED";
  renamed.po = renamed.so = renamed.shift = "PA";

  struct Case {
    const char* what;
    TestClient* client;
    std::function<bool()> send;
  } cases[] = {
      {"goods in", admin.get(), [&] { return insertDocument("PO", po); }},
      {"goods out", admin.get(), [&] { return insertDocument("SO", so); }},
      {"transfer", admin.get(), [&] { return insertDocument("Shift", shift); }},
      {"stock correction", admin.get(), [&] { return insertRecord("Stock", correction); }},
      {"product", admin.get(), [&] { return insertRecord("Product", product); }},
      {"branch", admin.get(), [&] { return insertRecord("Branch", branchRecord); }},
      {"category", admin.get(), [&] { return insertRecord("ProductCategory", categoryRecord); }},
      {"employee", admin.get(), [&] { return insertRecord("Employee", employee); }},
      {"staff message", admin.get(), [&] { return insertRecord("EmpMsg", note); }},
      {"branch update", admin.get(),
       [&] { return onRecord(*admin, 7, "Branch", a, [&](WWWconnection& c) { putRecord(c, renamed); }); }},
      {"own password", clerkClient.get(), changePassword},
      {"void", admin.get(),
       [&] { return onRecord(*admin, 8, "PO", goodsIn, [&](WWWconnection& c) { c.putInt(adminOid); }); }},
      {"message delete", admin.get(),
       [&] { return onRecord(*admin, 8, "EmpMsg", message, [&](WWWconnection& c) { c.putInt(adminOid); }); }},
  };
  State before = state();
  for (const Case& c : cases) {
    fillTheDisk();
    ASSERT_TRUE(c.send()) << c.what << ": the session ended";
    expectNoRoom(*c.client, c.what);
    roomAgain();
    EXPECT_EQ(state(), before) << c.what << ": stored in part";
  }
  EXPECT_EQ(countOf("TarvoException"), 0) << "a refusal for want of room is no failure of the server";
  // The log names each request, never its bare code.
  int named = 0;
  const std::string noSpace = big5(" 資料庫空間不足: ");
  for (const std::string& line : log.lines()) {
    size_t at = line.find(noSpace);
    if (at == std::string::npos) continue;
    named++;
    char next = line[at + noSpace.size()];
    EXPECT_FALSE(next >= '0' && next <= '9') << line;
  }
  EXPECT_GT(named, 0);
  bool goodsInNamed = false;
  for (const std::string& line : log.lines()) goodsInNamed |= line.find(noSpace + big5("新增 (PO) IP: ")) != std::string::npos;
  EXPECT_TRUE(goodsInNamed);

  // With room again the same sessions store.
  EXPECT_GT(insertGoodsIn(a, {{p, 2}}), 0);
  ASSERT_TRUE(changePassword());
  EXPECT_EQ(clerkClient->c.getInt(), -1);
  EXPECT_EQ(productLines(p)[0].quantity, before.stock[0] + 2);
}

// Two requests share a batch whose commit finds no room for the larger
// object index: both are refused, neither is stored, both sessions go on.
TEST_F(FullDisk, EveryRequestOfABatchWithNoRoomIsRefusedAndItsSessionGoesOn) {
  std::unique_ptr<TestClient> second = loggedIn("ADMIN", "QUILT");
  State before = state();
  dbDatabase::crashPointHook = &failCommitsForSpace;
  commitsToFailForSpace = 1;

  // Both requests wait for the lock the test holds, and the first to end
  // leads a batch that waits for the other (however slowly it runs), so
  // that they end up in one batch.
  db().setGroupCommitDelay(std::chrono::seconds(60));
  db().lock();
  int32_t firstOid = 0, secondOid = 0;
  std::thread first([&] { firstOid = insertGoodsIn(a, {{p, 1}}); });
  std::thread other([&] {
    PO doc;
    doc.branch = dbReference<Branch>(oid_t(b));
    secondOid = insertDocument(*second, "PO", doc, {{q, 1}});
  });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (db().getLockState().waitingWriters < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(db().getLockState().waitingWriters, 2u);
  db().rollback();  // lets them in
  first.join();
  other.join();
  expectNoRoom(*admin, "the first", firstOid);
  expectNoRoom(*second, "the second", secondOid);
  EXPECT_EQ(commitsToFailForSpace.load(), 0);
  EXPECT_EQ(state(), before) << "a request of the dropped batch was stored";
  db().setGroupCommitDelay(dbDatabase::defaultGroupCommitDelay);

  EXPECT_GT(insertGoodsIn(a, {{p, 1}}), 0);
  PO doc;
  doc.branch = dbReference<Branch>(oid_t(b));
  EXPECT_GT(insertDocument(*second, "PO", doc, {{q, 1}}), 0);
  EXPECT_EQ(countOf("PO"), before.counts[5] + 2);
}

}  // namespace
}  // namespace varnel::test
