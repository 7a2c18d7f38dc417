// Ordering selections by their ORDER BY keys: several keys, directions, ties,
// NaN, sizes around the insertion threshold, and keys that fail.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/big5_text.h"
#include "query_fixture.h"

namespace varnel::test {
namespace {

using Ids = std::vector<int32_t>;

class Sorting : public QueryFixture {
 protected:
  // Remembers each quantity by oid so that the tests can check order without reading the database.
  oid_t item(int32_t id, int32_t quantity, const char* name, double price = 0, oid_t branch = 0) {
    QItem it;
    it.id = id;
    it.quantity = quantity;
    it.name = name;
    it.price = price;
    it.branch = dbReference<QBranch>(branch);
    oid_t oid = addItem(it);
    quantityOf[oid] = quantity;
    return oid;
  }
  // oids is taken by value, so the caller's vector is left unchanged. The query text holds only an
  // order by clause.
  std::vector<oid_t> sortBy(const char* orderBy, std::vector<oid_t> oids) {
    dbQuery query(orderBy);
    EXPECT_TRUE(query.compileFor(db.get(), items())) << orderBy;
    dbSortSelection(*db, query.orderBy, oids.data(), oids.size());
    return oids;
  }
  std::map<oid_t, int32_t> quantityOf;
};

TEST_F(Sorting, SeveralKeysDirectionsAndTies) {
  oid_t b1 = addBranch("B1", 1), b2 = addBranch("B2", 2);
  item(1, 5, "pear", 1.0, b2);
  item(2, 3, "apple", 2.0, b1);
  item(3, 5, "Apple", 3.0, b1);
  item(4, 1, "fig", 4.0, b2);
  item(5, 3, "banana", 5.0, b1);
  // Quantity 1 gives 4; quantity 3 gives apple (2) before banana (5); quantity 5 gives "Apple" (3)
  // before "pear" (1), since the byte order puts capitals first.
  EXPECT_EQ(sortedIds("order by quantity, name"), (Ids{4, 2, 5, 3, 1}));
  EXPECT_EQ(sortedIds("order by quantity desc, name desc"), (Ids{1, 3, 5, 2, 4}));
  // Within each branch, price descends: B1 gives 5, 3, 2 and B2 gives 4, 1. The test expects B1's
  // items first.
  EXPECT_EQ(sortedIds("order by branch, price desc"), (Ids{5, 3, 2, 4, 1}));
  EXPECT_EQ(sortedIds("order by name"), (Ids{3, 2, 5, 4, 1}));  // upper-case ASCII first
  // B2 has code 2, so items 1 and 4 come first, then B1's items 2, 3 and 5 by ascending id.
  EXPECT_EQ(sortedIds("order by branch.code desc, id"), (Ids{1, 4, 2, 3, 5}));
  // quantity * 0 - price is -price, so the order is by descending price: 5, 4, 3, 2, 1.
  EXPECT_EQ(sortedIds("order by quantity * 0 - price"), (Ids{5, 4, 3, 2, 1}));  // an expression key
  // item() never sets transDate, so every record shares the first key and id desc decides alone.
  EXPECT_EQ(sortedIds("order by (transDate.stamp desc), id desc"), (Ids{5, 4, 3, 2, 1}));
}

TEST_F(Sorting, BigFiveTextsOrderByTheirBytes) {
  std::string south = big5("南"), middle = big5("中"), word = "zebra";
  item(1, 0, south.c_str());
  item(2, 0, middle.c_str());
  item(3, 0, word.c_str());
  item(4, 0, "Zebra");
  // 中 is A4 A4, 南 is AB 6E: both lead bytes sort above every ASCII letter.
  EXPECT_EQ(sortedIds("order by name"), (Ids{4, 3, 2, 1}));
}

TEST_F(Sorting, NaNHasAFixedPlaceAfterEveryNumber) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  item(1, 0, "a", nan);
  item(2, 0, "b", 2.0);
  item(3, 0, "c", -1.0);
  item(4, 0, "d", nan);
  item(5, 0, "e", 0.5);
  // The two NaNs follow every number, and id breaks the tie between them: 3 (-1), 5 (0.5), 2
  // (2.0), then 1 and 4.
  EXPECT_EQ(sortedIds("order by price, id"), (Ids{3, 5, 2, 1, 4}));
  // Descending reverses the numbers and also moves the NaNs first, while id still orders 1 before
  // 4.
  EXPECT_EQ(sortedIds("order by price desc, id"), (Ids{1, 4, 2, 5, 3}));
  EXPECT_EQ(sortedIds("order by price * 2.0, id"), (Ids{3, 5, 2, 1, 4}));
  // A key that is NaN for every record: all equal, nothing breaks.
  std::vector<int32_t> all = sortedIds("order by real(quantity) * 1e308 * 10.0 - real(quantity) * 1e308 * 10.0");
  // Sorting the ids makes the check ignore the order and verify only that all five records come
  // back.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (Ids{1, 2, 3, 4, 5}));
}

TEST_F(Sorting, EverySizeAndShapeComesOutOrderedAndComplete) {
  std::mt19937 random(7);
  std::vector<oid_t> pool;
  // 1000 records with quantities 0 to 99 guarantee many ties.
  for (int i = 0; i < 1000; i++) pool.push_back(item(i, int32_t(random() % 100), "x"));
  auto byQuantity = [&](oid_t a, oid_t b) { return quantityOf[a] < quantityOf[b]; };
  // The sizes cover empty, trivial and tiny inputs, the pair 50 and 51, and a large one.
  for (size_t n : {0u, 1u, 2u, 3u, 50u, 51u, 1000u}) {
    std::vector<oid_t> chosen(pool.begin(), pool.begin() + long(n));
    std::vector<oid_t> sorted = chosen;
    std::stable_sort(sorted.begin(), sorted.end(), byQuantity);
    std::vector<oid_t> reversed(sorted.rbegin(), sorted.rend());
    std::vector<oid_t> shuffled = chosen;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    for (const std::vector<oid_t>& input : {sorted, reversed, shuffled, chosen}) {
      for (const char* key : {"order by quantity", "order by quantity desc", "order by medium"}) {
        std::vector<oid_t> out = sortBy(key, input);
        // Comparing sorted copies checks that no oid was lost or duplicated.
        std::vector<oid_t> a = out, b = input;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        ASSERT_EQ(a, b) << key << " n=" << n;
        bool desc = std::string(key).find("desc") != std::string::npos;
        for (size_t i = 1; i < out.size(); i++) {
          int32_t prev = quantityOf[out[i - 1]], cur = quantityOf[out[i]];
          if (std::string(key) == "order by medium") continue;
          ASSERT_TRUE(desc ? prev >= cur : prev <= cur) << key << " n=" << n << " at " << i;
        }
        if (std::string(key) == "order by medium") {
          // item() never sets medium, so every key is equal; the output must then keep the input
          // order exactly.
          EXPECT_EQ(out, input);  // equal keys: already in order
        }
      }
    }
  }
}

TEST_F(Sorting, OrderedAndReversedInputsAreRecognised) {
  std::vector<oid_t> ascending;
  for (int i = 0; i < 10; i++) ascending.push_back(item(i, i, "x"));
  std::vector<oid_t> descending(ascending.rbegin(), ascending.rend());
  // Already descending input must come back unchanged, and the same input sorted ascending must
  // come out fully reversed.
  EXPECT_EQ(sortBy("order by quantity desc", descending), descending);
  EXPECT_EQ(sortBy("order by quantity", descending), ascending);
  EXPECT_EQ(sortBy("order by quantity", {ascending[0]}), std::vector<oid_t>{ascending[0]});
}

TEST_F(Sorting, OtherKeyKinds) {
  QItem a;
  a.id = 1;
  a.active = true;
  const signed char three[] = {1, 2, 3};
  a.codes = dbArray<signed char>(three, 3);
  addItem(a);
  QItem b;
  b.id = 2;
  addItem(b);
  QItem c;
  c.id = 3;
  c.active = true;
  c.codes = dbArray<signed char>(three, 1);
  addItem(c);
  // The lengths of codes are 3, 0 and 1, giving 2, 3, 1.
  EXPECT_EQ(sortedIds("order by length(codes)"), (Ids{2, 3, 1}));
  // b is not active and sorts first; a and c are both active and follow by descending id, 3 then
  // 1.
  EXPECT_EQ(sortedIds("order by active, id desc"), (Ids{2, 3, 1}));
  // b's key is false and sorts first; a and c then follow by ascending id.
  EXPECT_EQ(sortedIds("order by quantity = 0 and active, id"), (Ids{2, 1, 3}));
  // References compare equal as expression keys: any order, but complete.
  Ids any = sortedIds("order by current");
  std::sort(any.begin(), any.end());
  EXPECT_EQ(any, (Ids{1, 2, 3}));
}

TEST_F(Sorting, AFailingKeyLeavesTheSelectionAsItWas) {
  // Quantities run from 60 down to 1, so the record with quantity 30 makes the key divide by zero.
  for (int i = 0; i < 60; i++) item(i, 60 - i, "x");
  std::vector<oid_t> input = rows(items());
  // Reversing the first half keeps the input from already being in order, so a partly done sort
  // would be visible.
  std::reverse(input.begin(), input.begin() + 30);
  dbQuery query("order by quantity / (quantity - 30)");
  ASSERT_TRUE(query.compileFor(db.get(), items()));
  std::vector<oid_t> ids = input;
  ::testing::internal::CaptureStderr();
  try {
    dbSortSelection(*db, query.orderBy, ids.data(), ids.size());
    ADD_FAILURE() << "division by zero went unnoticed";
  } catch (const dbException& e) {
    // The failure must surface as a dbException with code 2, print exactly one line, and leave ids
    // exactly as they were given.
    EXPECT_EQ(e.getErrCode(), 2);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Division by zero\n");
  EXPECT_EQ(ids, input);
}

// The keys read once must order exactly as the records read at every
// comparison do, ties included, for every kind of field key: many records
// with few distinct values, in an order the sort has to work at.
// The texts of a sort key are compared by the bytes after the prefix they
// all share first: names with and without one, of every length around it.
class KeysReadOnce : public Sorting, public ::testing::WithParamInterface<std::vector<const char*>> {};

// Both sort functions must produce identical sequences, including the order of ties, on the same
// input.
TEST_P(KeysReadOnce, OrderAsRecordsReadInPlace) {
  oid_t branches[3] = {addBranch("B1", 1), addBranch("B2", 2), addBranch("B3", 3)};
  const std::vector<const char*>& names = GetParam();
  std::mt19937 random(7);
  for (int i = 0; i < 700; i++) {
    QItem it;
    // Ids from 0 to 39 over 700 records, and small ranges for every other field, make most keys
    // tie.
    it.id = int32_t(random() % 40);
    it.name = names[random() % names.size()];
    it.quantity = int32_t(random() % 5) - 2;
    it.small = static_cast<signed char>(random() % 3);
    it.medium = int16_t(random() % 4);
    // Shifting by 40 gives 0, 2^40 and 2^41, values beyond 32 bits.
    it.big = int64_t(random() % 3) << 40;
    it.ratio = float(random() % 3) / 2;
    it.price = random() % 7 == 0 ? std::nan("") : double(random() % 4) - 1.5;
    it.active = random() % 2 == 0;
    // About a quarter of the records get branch oid 0, so reference keys include that value as
    // well.
    it.branch = dbReference<QBranch>(random() % 4 == 0 ? 0 : branches[random() % 3]);
    static const signed char codes[] = {1, 2, 3};
    it.codes = dbArray<signed char>(codes, int32_t(random() % 4));
    addItem(it);
  }
  std::vector<oid_t> input = rows(items());
  std::shuffle(input.begin(), input.end(), random);
  for (const char* orderBy :
       {"order by name", "order by name desc, quantity", "order by branch, name", "order by quantity, small desc, id",
        "order by medium, big desc, ratio, active", "order by price, id", "order by price desc, name, id desc",
        "order by length(codes), name", "order by active desc, branch desc, price, quantity"}) {
    dbQuery query(orderBy);
    ASSERT_TRUE(query.compileFor(db.get(), items())) << orderBy;
    // The prefixes range from the smallest case through sizes on either side of 50 up to all 700
    // records.
    for (size_t n : {size_t(2), size_t(49), size_t(51), size_t(120), input.size()}) {
      std::vector<oid_t> readOnce(input.begin(), input.begin() + ptrdiff_t(n)), inPlace = readOnce;
      dbSortSelection(*db, query.orderBy, readOnce.data(), n);
      dbSortSelectionInPlace(*db, query.orderBy, inPlace.data(), n);
      EXPECT_EQ(readOnce, inPlace) << orderBy << ", " << n << " records";
    }
    // Input already in order, and in reverse order.
    std::vector<oid_t> sorted = input;
    // The in-place sort supplies an ordered input; both functions then run on it and on its
    // reverse.
    dbSortSelectionInPlace(*db, query.orderBy, sorted.data(), sorted.size());
    for (bool reversed : {false, true}) {
      std::vector<oid_t> readOnce = sorted;
      if (reversed) std::reverse(readOnce.begin(), readOnce.end());
      std::vector<oid_t> inPlace = readOnce;
      dbSortSelection(*db, query.orderBy, readOnce.data(), readOnce.size());
      dbSortSelectionInPlace(*db, query.orderBy, inPlace.data(), inPlace.size());
      EXPECT_EQ(readOnce, inPlace) << orderBy << (reversed ? ", reversed" : ", in order");
    }
  }
}

// Each vector is the pool from which names are drawn uniformly.
INSTANTIATE_TEST_SUITE_P(
    Names, KeysReadOnce,
    ::testing::Values(std::vector<const char*>{"pear", "Apple", "apple", "", "pear2", "\xa4\xa4"},
                      // All share "Product 0" (9 bytes); they differ before, at and after 8 bytes on.
                      std::vector<const char*>{"Product 0", "Product 01", "Product 012345678", "Product 012345679",
                                               "Product 0123456789", "Product 01234567", "Product 0123456",
                                               "Product 0\xa4\xa4", "Product 09"},
                      // One name alone, and a name that is the shared prefix of the others.
                      std::vector<const char*>{"same"},
                      std::vector<const char*>{"ab", "abcdefghijk", "abcdefghijz", "ab\xff", "abcdefghij"}));

}  // namespace
}  // namespace varnel::test
