// The count bounds end to end (protocol/count_bounds.h): a table at its bound
// takes no new record, refused with a message naming the kind and the bound;
// inserts from many clients at once never pass it together; and with every
// table at its bound and every text at its bound, a client still logs in and
// reads the lists and a product it reads after login, with its own requests.
// Beside them, every other refusal of a master record names its cause, but
// the one the client names by itself (a name, login id or barcode in use).

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client/requests/employee_list_request.h"
#include "client/requests/list_request.h"
#include "client/requests/login_request.h"
#include "client/requests/product_requests.h"
#include "client/session/client_session.h"
#include "protocol/count_bounds.h"
#include "protocol/payload_reader.h"
#include "protocol/payload_writer.h"
#include "protocol/record_kinds.h"
#include "protocol/record_layouts.h"
#include "protocol/request_codes.h"
#include "protocol/text_bounds.h"
#include "record_fixture.h"

namespace varnel::test {
namespace {

class CountBounds : public RecordRequests {
 protected:
  // Records that pass every other rule, with short unique texts.
  Branch newBranch() {
    Branch b;
    b.name = kept(uniqueText(8));
    b.po = b.so = b.shift = "N";
    return b;
  }
  ProductCategory newCategory() {
    ProductCategory c;
    c.name = kept(uniqueText(8));
    return c;
  }
  Employee newEmployee() {
    Employee e;
    e.id = kept(uniqueText(8));
    e.name = "clerk";
    e.password = "PW";
    e.permission = 1;
    return e;
  }
  Product newProduct() {
    Product p;
    p.barcode = kept(uniqueText(8));
    p.name = "item";
    p.category = dbReference<ProductCategory>(oid_t(category));
    return p;
  }

  // Insert request 6 of the record, on the client's connection.
  template <class R>
  static Answer insert(TestClient& client, std::string_view kind, const R& record) {
    PayloadWriter request;
    request.putText(kind);
    writeRecord(record, request);
    if (kind == kinds::kProduct) request.putInt(0);  // no stock lines
    return exchange(client, protocol::kInsert, request);
  }

  // Stores records straight into the file until the table holds n, in one
  // transaction; make(i) builds the i-th.
  template <class R>
  void fillTo(int32_t n, const std::function<R(int)>& make) {
    int32_t have = countOf(R::dbTableName);
    seed([&] {
      tarvoCursor<R> cursor(dbCursorForUpdate);
      for (int32_t i = have; i < n; i++) {
        dbReference<R> ref = ::insert(make(i));
        cursor.at(ref)->oid = int32_t(ref.getOid());
        cursor.update();
      }
    });
    ASSERT_EQ(countOf(R::dbTableName), n);
  }
};

// The real bounds: the record that fills a table is stored, the next one is
// refused with the message, and nothing of it is stored. Before these bounds,
// 1,010 branches with long names made the branch list longer than any client
// takes, and every client was cut off right after login.
TEST_F(CountBounds, AFullTableTakesNoNewRecord) {
  struct Case {
    std::string_view kind;
    size_t bound;
    std::function<void()> fillToOneShort;
    std::function<Answer()> insertOne;
    const char* message;
  };
  const std::vector<Case> cases = {
      {kinds::kBranch, count_bounds::kBranches,
       [&] { fillTo<Branch>(int32_t(count_bounds::kBranches) - 1, [&](int) { return newBranch(); }); },
       [&] { return insert(*admin, kinds::kBranch, newBranch()); }, "倉庫數目已達上限 (最多 1,000 個), 無法再加入."},
      {kinds::kProductCategory, count_bounds::kCategories,
       [&] {
         fillTo<ProductCategory>(int32_t(count_bounds::kCategories) - 1, [&](int) { return newCategory(); });
       },
       [&] { return insert(*admin, kinds::kProductCategory, newCategory()); },
       "貨品類別數目已達上限 (最多 10,000 個), 無法再加入."},
      {kinds::kEmployee, count_bounds::kEmployees,
       [&] { fillTo<Employee>(int32_t(count_bounds::kEmployees) - 1, [&](int) { return newEmployee(); }); },
       [&] { return insert(*admin, kinds::kEmployee, newEmployee()); },
       "員工數目已達上限 (最多 10,000 個), 無法再加入."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    c.fillToOneShort();
    Answer last = c.insertOne();
    EXPECT_GT(last.first, 0) << last.text;
    Answer past = c.insertOne();
    EXPECT_EQ(past.first, -2);
    EXPECT_EQ(past.text, big5(c.message));
    EXPECT_EQ(size_t(countOf(std::string(c.kind).c_str())), c.bound) << "nothing stored";
  }
  EXPECT_EQ(countOf("TarvoException"), 0);
}

// Products: 500,000 take long to store, so the bound is set smaller here; the
// caps at the real one are checked where they are built.
TEST_F(CountBounds, AProductPastASmallerBoundIsRefused) {
  ops().mostProducts = countOf("Product") + 1;
  Answer last = insert(*admin, kinds::kProduct, newProduct());
  EXPECT_GT(last.first, 0) << last.text;
  Answer past = insert(*admin, kinds::kProduct, newProduct());
  EXPECT_EQ(past.first, -2);
  EXPECT_EQ(past.text, big5("貨品數目已達上限 (最多 3 個), 無法再加入."));
  EXPECT_EQ(countOf("Product"), 3);
}

// Inserts run one at a time under the exclusive lock, each seeing what the
// ones before it stored (committed or still waiting for its flush): clients
// that insert at once fill the table exactly to its bound.
TEST_F(CountBounds, ClientsInsertingAtOnceStopAtTheBound) {
  const int32_t bound = countOf("ProductCategory") + 10;
  ops().mostCategories = bound;
  constexpr int kClients = 6, kEach = 5;
  std::vector<std::unique_ptr<TestClient>> clients;
  std::vector<std::vector<ProductCategory>> records(kClients);
  for (int i = 0; i < kClients; i++) {
    clients.push_back(loggedIn("ADMIN", "QUILT"));
    for (int k = 0; k < kEach; k++) records[size_t(i)].push_back(newCategory());
  }
  std::atomic<int> stored{0}, refused{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; i++) {
    threads.emplace_back([&, i] {
      for (const ProductCategory& record : records[size_t(i)]) {
        Answer answer = insert(*clients[size_t(i)], kinds::kProductCategory, record);
        if (answer.first > 0) stored++;
        if (answer.first == -2 && !answer.text.empty()) refused++;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(stored.load(), 10);
  EXPECT_EQ(refused.load(), kClients * kEach - 10);
  EXPECT_EQ(countOf("ProductCategory"), bound);
}

// Each refusal of a new or changed master record carries its reason, but for
// the cause the client's forms name by themselves.
TEST_F(CountBounds, EveryOtherRefusalNamesItsCause) {
  std::unique_ptr<TestClient> clerk = loggedIn("OTHER");  // login right only
  const dbReference<ProductCategory> noCategory(oid_t(999999));
  const dbReference<Branch> noBranch(oid_t(999999));
  auto update = [&](std::string_view kind, int32_t oid, const auto& record) {
    PayloadWriter request;
    request.putText(kind);
    request.putInt(oid);
    writeRecord(record, request);
    return exchange(*admin, protocol::kUpdate, request);
  };
  struct Case {
    const char* name;
    std::function<Answer()> send;
    const char* reason;  // "": none, the client says it
  };
  const std::vector<Case> cases = {
      {"a product without the right", [&] { return insert(*clerk, kinds::kProduct, newProduct()); },
       "員工沒有權限."},
      {"a category without the right", [&] { return insert(*clerk, kinds::kProductCategory, newCategory()); },
       "員工沒有權限."},
      {"a product of a category no longer stored",
       [&] {
         Product p = newProduct();
         p.category = noCategory;
         return insert(*admin, kinds::kProduct, p);
       },
       "找不到貨品類別."},
      {"an employee of a branch no longer stored",
       [&] {
         Employee e = newEmployee();
         e.branch = noBranch;
         return insert(*admin, kinds::kEmployee, e);
       },
       "找不到倉庫."},
      {"a branch whose counter cannot number a document",
       [&] {
         Branch b = newBranch();
         b.poId = -1;
         return insert(*admin, kinds::kBranch, b);
       },
       "入貨、出貨和調貨編號必須在 0 至 2,147,483,646 之間."},
      {"a branch name in use",
       [&] {
         Branch b = newBranch();
         b.name = "A";
         return insert(*admin, kinds::kBranch, b);
       },
       ""},
      {"a barcode in use",
       [&] {
         Product p = newProduct();
         p.barcode = "111";
         return insert(*admin, kinds::kProduct, p);
       },
       ""},
      {"a product changed to a category no longer stored",
       [&] {
         Product changed = newProduct();
         changed.category = noCategory;
         return update(kinds::kProduct, p, changed);
       },
       "找不到貨品類別."},
      {"an employee changed to a branch no longer stored",
       [&] {
         Employee changed = newEmployee();
         changed.branch = noBranch;
         return update(kinds::kEmployee, other, changed);
       },
       "找不到倉庫."},
      {"a branch changed to a name in use",
       [&] {
         Branch changed = newBranch();
         changed.name = "B";
         return update(kinds::kBranch, a, changed);
       },
       ""},
  };
  for (const Case& c : cases) {
    Answer answer = c.send();
    EXPECT_EQ(answer.first, -2) << c.name;
    EXPECT_EQ(answer.text, big5(c.reason)) << c.name;
  }
}

// Every table at its count bound and every text at its bound: the branch
// list, the category list and the employee list are as long as they get, a
// product has a stock line at every branch, and the employee who logs in and
// the company name are at their longest. The client's own requests read each
// whole, within their caps.
class EveryTableAtItsBound : public CountBounds {
 protected:
  EveryTableAtItsBound() {
    adjustOptions = [](ServerStartOptions& o) { o.companyName = std::string(text_bounds::kCompanyName, 'C'); };
  }
};

TEST_F(EveryTableAtItsBound, AClientLogsInAndReadsEveryList) {
  const size_t line = text_bounds::kOneLine;
  fillTo<Branch>(int32_t(count_bounds::kBranches), [&](int) {
    Branch b;
    b.id = kept(uniqueText(text_bounds::kBranchId));
    b.name = kept(uniqueText(text_bounds::kBranchName));
    b.po = b.so = b.shift = kept(uniqueText(text_bounds::kBranchPrefix));
    return b;
  });
  fillTo<ProductCategory>(int32_t(count_bounds::kCategories), [&](int) {
    ProductCategory c;
    c.id = kept(uniqueText(text_bounds::kCategoryId));
    c.name = kept(uniqueText(text_bounds::kCategoryName));
    return c;
  });
  // The branch every employee shows: one with the longest name.
  int32_t shop = 0;
  inspect([&] {
    tarvoCursor<Branch> branches(dbCursorForUpdate);
    ASSERT_GT(branches.selectAll(), 0);
    for (Branch* b = branches.get(); b != nullptr && shop == 0; b = branches.next()) {
      if (std::strlen(b->name) == line) shop = b->oid;
    }
  });
  ASSERT_NE(shop, 0);
  const std::string clerkId(text_bounds::kEmployeeId, 'K');
  const std::string password = hashPassword("pw");
  fillTo<Employee>(int32_t(count_bounds::kEmployees), [&](int i) {
    Employee e;
    e.id = i == int(count_bounds::kEmployees) - 1 ? clerkId.c_str() : kept(uniqueText(text_bounds::kEmployeeId));
    e.name = kept(uniqueText(text_bounds::kEmployeeName));
    e.password = password.c_str();
    e.remark = e.id == clerkId.c_str() ? kept(uniqueText(text_bounds::kEmployeeRemark)) : "";
    e.email = kept(uniqueText(text_bounds::kEmployeeEmail));
    e.telephone = kept(uniqueText(text_bounds::kEmployeeTelephone));
    e.permission = 1;
    e.branch = dbReference<Branch>(oid_t(shop));
    return e;
  });
  // A product with every text at its bound and a line at every branch.
  int32_t product = 0;
  seed([&] {
    Product p;
    p.barcode = kept(uniqueText(text_bounds::kProductBarcode));
    p.id = kept(uniqueText(text_bounds::kProductId));
    p.name = kept(uniqueText(text_bounds::kProductName));
    p.description1 = kept(uniqueText(text_bounds::kProductDescription1));
    p.description2 = kept(uniqueText(text_bounds::kProductDescription2));
    p.category = dbReference<ProductCategory>(oid_t(category));
    tarvoCursor<Branch> branches(dbCursorForUpdate);
    ASSERT_GT(branches.selectAll(), 0);
    for (Branch* b = branches.get(); b != nullptr; b = branches.next()) {
      BranchInfo stockLine;
      stockLine.branch = dbReference<Branch>(oid_t(b->oid));
      stockLine.quantity = INT32_MIN;
      stockLine.bound = INT32_MIN;
      p.branchInfos.append(::insert(stockLine));
    }
    dbReference<Product> ref = ::insert(p);
    tarvoCursor<Product> products(dbCursorForUpdate);
    product = products.at(ref)->oid = int32_t(ref.getOid());
    products.update();
  });

  ClientSession session;
  session.setReadLimitSeconds(60);
  ASSERT_TRUE(session.connect("127.0.0.1:" + std::to_string(port)));
  LoginAnswer answer = login(session, 0, clerkId, "pw");
  ASSERT_EQ(answer.outcome, LoginAnswer::accepted);
  EXPECT_EQ(answer.companyName.size(), text_bounds::kCompanyName);

  auto branches = listBranches(session);
  ASSERT_TRUE(branches) << "failure " << int(session.lastFailure());
  EXPECT_EQ(branches->size(), count_bounds::kBranches);
  auto categories = listCategories(session);
  ASSERT_TRUE(categories) << "failure " << int(session.lastFailure());
  EXPECT_EQ(categories->size(), count_bounds::kCategories);
  auto employees = listEmployees(session, "");
  ASSERT_TRUE(employees) << "failure " << int(session.lastFailure());
  ASSERT_EQ(employees->size(), count_bounds::kEmployees);
  EXPECT_EQ(employees->back().branchName.size(), line);
  auto fetched = requestProduct(session, product);
  ASSERT_TRUE(fetched) << "failure " << int(session.lastFailure());
  ASSERT_EQ(fetched->lines.size(), count_bounds::kBranches);
  EXPECT_EQ(fetched->lines.back().branchName.size(), line);
  EXPECT_EQ(fetched->name.size(), text_bounds::kProductName);
  EXPECT_EQ(countOf("TarvoException"), 0);
}

}  // namespace
}  // namespace varnel::test
