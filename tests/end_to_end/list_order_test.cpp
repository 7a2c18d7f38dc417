// The product list's kept order end to end: a request that stores nothing
// leaves it alone, a stored change moves one product without sorting the
// table, and nothing but the filter's own evaluation counts against its
// budget. The budget's clock here is a test's: ten seconds pass each time a
// worker sorts a selection in memory, and no time otherwise, so the old
// whole re-sort before a filter is exactly what would run the filter out of
// its time.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine286/evaluation_budget.h"
#include "engine286/select_query.h"
#include "record_fixture.h"
#include "server/operations/password_hash.h"

namespace varnel::test {
namespace {

dbEvaluationBudget::Clock::time_point tenSecondsPerSort() {
  return dbEvaluationBudget::Clock::time_point{} + std::chrono::seconds(10) * dbSelectionCounters::current.sorts;
}

class ListOrder : public RecordRequests {
 protected:
  void SetUp() override {
    RecordRequests::SetUp();
    dbEvaluationBudget::setClockSource(&tenSecondsPerSort);
  }
  void TearDown() override {
    dbEvaluationBudget::setClockSource(nullptr);
    RecordRequests::TearDown();
  }

  // n products named "n00000".. in one transaction.
  void storeNumbered(int n) {
    seed([&] {
      for (int i = 0; i < n; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "n%05d", i);
        Product product;
        product.id = "";
        product.name = name;
        product.category = dbReference<ProductCategory>(oid_t(category));
        insert(product);
      }
    });
  }
  // The count a product list with the filter answers, and the names of its
  // first page; -2 and no names when refused.
  int32_t productList(TestClient& client, const std::string& filter, std::vector<std::string>* names = nullptr) {
    begin(client, "Product");
    client.c.putInt(0);
    client.c.putString(filter.c_str());
    client.c.putInt(0);
    EXPECT_TRUE(client.call(9));
    int32_t count = client.c.getInt();
    if (count < 0) return count;
    for (;;) {
      std::string oid = client.c.getString();
      if (oid.empty()) break;
      client.c.getString();
      client.c.getString();
      std::string name = client.c.getString();
      client.c.getString();
      if (names != nullptr) names->push_back(name);
    }
    return count;
  }
  // A product's update request as the client sends it, with a new name.
  PayloadWriter renameRequest(int32_t product, const char* name) {
    Product stored;
    std::vector<Line> lines = productLines(product);
    inspect([&] {
      tarvoCursor<Product> products;
      stored = *products.at(dbReference<Product>(oid_t(product)));
      stored.id = kept(stored.id);  // the texts outlive the lock
      stored.barcode = kept(stored.barcode);
    });
    stored.name = name;
    stored.description1 = stored.description2 = "";
    PayloadWriter request;
    request.putText("Product");
    request.putInt(product);
    writeRecord(stored, request);
    for (const Line& line : lines) {
      BranchInfo info;
      info.branch = dbReference<Branch>(oid_t(line.branch));
      writeRecord(info, request);
    }
    return request;
  }
  uint64_t sorts() { return ops().productOrder().rebuildCount(); }
};

// At a size where sorting the table before the filter would spend its
// budget (here: any whole sort), requests that store nothing, each refused,
// leave the order alone, and a filtered list right after each finds every
// match. A stored rename moves one product, with no sort either.
TEST_F(ListOrder, RefusedChangesLeaveTheOrderAndAFilterAfterThemFindsEveryMatch) {
  storeNumbered(12000);
  std::unique_ptr<TestClient> clerk = loggedIn("OTHER");  // the login right only
  ASSERT_EQ(productList(*clerk, ""), 12002);
  const uint64_t built = sorts();

  struct Refused {
    const char* what;
    int32_t code;
    PayloadWriter request;
    int32_t answer;
  };
  std::vector<Refused> refused;
  {
    PayloadWriter request;
    request.putText("Product");
    request.putInt(0);
    refused.push_back({"update of object 0", 7, std::move(request), -4});
  }
  refused.push_back({"rename without the right", 7, renameRequest(p, "zzz"), -2});
  {
    PayloadWriter request;
    request.putText("Product");
    request.putInt(p);
    refused.push_back({"delete without the right", 8, std::move(request), -2});
  }
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(exchange(*clerk, r.code, r.request).first, r.answer);
    std::vector<std::string> names;
    EXPECT_EQ(productList(*clerk, "name like '%777'", &names), 12);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "n00777");
  }
  EXPECT_EQ(sorts(), built) << "a request that stored nothing sorted the table";

  ASSERT_EQ(exchange(*admin, 7, renameRequest(p, "n12345 renamed")).first, -1);
  std::vector<std::string> names;
  EXPECT_EQ(productList(*clerk, "name like 'n1234%'", &names), 1);
  EXPECT_EQ(names, std::vector<std::string>{"n12345 renamed"});
  EXPECT_EQ(sorts(), built) << "a stored rename sorted the table";
  inspect([&] {
    std::vector<oid_t> fresh;
    tarvoCursor<Product> products;
    dbQuery query(" order by name");
    ASSERT_GT(products.select(query), 0);
    do fresh.push_back(products.currentId());
    while (products.next() != nullptr);
    EXPECT_EQ(ops().productOrder().all(), fresh);
  });
}

// A sort the order must make (a product stored past the handlers, so the
// count disagrees) is made before the filter's budget starts.
TEST_F(ListOrder, ASortBeforeTheFilterDoesNotCountAgainstItsBudget) {
  storeNumbered(6000);
  ASSERT_EQ(productList(*admin, ""), 6002);
  const uint64_t built = sorts();
  storeNumbered(1);  // "n00000" a second time: a tie, and a count the order does not know
  std::vector<std::string> names;
  EXPECT_EQ(productList(*admin, "name like '%0000'", &names), 2);
  EXPECT_EQ(names, (std::vector<std::string>{"n00000", "n00000"}));
  EXPECT_EQ(sorts(), built + 1);
}

}  // namespace
}  // namespace varnel::test
