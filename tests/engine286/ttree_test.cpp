/*
 * Exercises the T-tree index over an in-memory space. The fixture inserts records keyed by an int4
 * at offset 12 and keeps a model map of every record and its key. checkAll walks the tree in order
 * and compares it with that model, checking node fill, key order and AVL balance. The tests cover
 * ascending fill, random inserts and removals with many equal keys, deep trees built from both
 * directions, bounded ranges and walks in both directions, removal of an absent record, clear and
 * drop. The last test covers key comparison per field type.
 */
#include "engine286/ttree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "engine286/class.h"
#include "memory_space.h"

namespace {

using varnel::test::MemorySpace;

// A tree over int4 keys stored at offset 12 of each record.
class TreeFixture : public ::testing::Test {
 protected:
  // Each test gets its own empty tree header; root() reads the root oid from it.
  void SetUp() override { header = dbTreeIndex::create(space); }

  // The model entry is written together with the insert, so checkAll can look up the key of every
  // record the tree holds.
  oid_t add(int32_t key) {
    oid_t r = space.addRecord(std::string(reinterpret_cast<char*>(&key), 4));
    keys[r] = key;
    dbTreeIndex::insert(space, header, r, dbFieldInt4, 4, nullptr, 12);
    return r;
  }
  void remove(oid_t r) {
    dbTreeIndex::remove(space, header, r, dbFieldInt4, 4, nullptr, 12);
    keys.erase(r);
  }
  oid_t root() { return reinterpret_cast<const dbTreeHeader*>(space.getObject(header))->root; }
  const dbTreeNode* node(oid_t oid) { return reinterpret_cast<const dbTreeNode*>(space.getObject(oid)); }

  // Checks every invariant of the subtree; returns its height. Keys of the
  // subtree go to `seen` in order.
  int check(oid_t oid, std::vector<oid_t>& seen) {
    if (oid == 0) return 0;
    const dbTreeNode* n = node(oid);
    EXPECT_GE(n->nItems, 1);
    EXPECT_LE(n->nItems, 125);
    size_t start = seen.size();
    int hl = check(n->left, seen);
    size_t leftEnd = seen.size();
    for (int i = 0; i < n->nItems; ++i) {
      if (i > 0) {
        EXPECT_LE(keys.at(n->item[i - 1]), keys.at(n->item[i]));
      }
      seen.push_back(n->item[i]);
    }
    // Every key that the left subtree appended must be no greater than the node's smallest item.
    for (size_t i = start; i < leftEnd; ++i) EXPECT_LE(keys.at(seen[i]), keys.at(n->item[0]));
    size_t rightStart = seen.size();
    int hr = check(n->right, seen);
    for (size_t i = rightStart; i < seen.size(); ++i) EXPECT_GE(keys.at(seen[i]), keys.at(n->item[n->nItems - 1]));
    EXPECT_EQ(n->balance, hr - hl) << "node " << oid;
    EXPECT_LE(std::abs(hr - hl), 1);
    return std::max(hl, hr) + 1;
  }
  // Matching counts, no record seen twice and every seen record in the model together mean the
  // tree holds exactly the model's set.
  void checkAll() {
    std::vector<oid_t> seen;
    check(root(), seen);
    ASSERT_EQ(seen.size(), keys.size());
    std::vector<oid_t> sorted = seen;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) << "a record twice";
    for (oid_t r : seen) EXPECT_EQ(keys.count(r), 1u);
  }

  // A null bound leaves that end open; inclusion is 1 or 0. Keys are collected in visiting order,
  // so comparing with a sorted vector also checks the ascending order of find.
  std::vector<int32_t> range(const int32_t* low, int lowInclusive, const int32_t* high, int highInclusive) {
    std::vector<int32_t> found;
    dbSearchContext ctx;
    ctx.firstKey = low;
    ctx.firstKeyInclusion = lowInclusive;
    ctx.lastKey = high;
    ctx.lastKeyInclusion = highInclusive;
    ctx.type = dbFieldInt4;
    ctx.sizeofType = 4;
    ctx.offs = 12;
    ctx.accept = [&](oid_t r) { found.push_back(keys.at(r)); return true; };
    dbTreeIndex::find(space, header, ctx);
    return found;
  }

  MemorySpace space;
  oid_t header = 0;
  std::map<oid_t, int32_t> keys;  // the model: every record in the tree and its key
};

// Ascending keys fill the root to 125 items. The 126th key goes to a new right child holding one
// item. After 5,000 inserts, only the rightmost node may be partly filled.
TEST_F(TreeFixture, AscendingInsertsFillNodes) {
  oid_t first = add(0);
  ASSERT_NE(root(), 0u);
  EXPECT_EQ(node(root())->nItems, 1);
  EXPECT_EQ(node(root())->item[0], first);
  for (int k = 1; k < 125; ++k) add(k);
  EXPECT_EQ(node(root())->right, 0u);
  add(125);  // the 126th
  ASSERT_NE(node(root())->right, 0u);
  EXPECT_EQ(node(node(root())->right)->nItems, 1);
  for (int k = 126; k < 5000; ++k) add(k);
  checkAll();
  // Every node but the rightmost is full.
  std::vector<oid_t> stack{root()};
  oid_t rightmost = root();
  while (node(rightmost)->right != 0) rightmost = node(rightmost)->right;
  while (!stack.empty()) {
    oid_t n = stack.back();
    stack.pop_back();
    if (n != rightmost) {
      EXPECT_EQ(node(n)->nItems, 125) << n;
    }
    if (node(n)->left) stack.push_back(node(n)->left);
    if (node(n)->right) stack.push_back(node(n)->right);
  }
}

// About two steps in three insert a key in 0..299, and a removal swaps the chosen record with the
// last one in live. Removing everything must free every node.
TEST_F(TreeFixture, RandomAgainstModel) {
  std::mt19937 random(4);
  std::vector<oid_t> live;
  for (int step = 0; step < 6000; ++step) {
    if (live.empty() || random() % 3 != 0) {
      live.push_back(add(int32_t(random() % 300)));  // many equal keys
    } else {
      size_t i = random() % live.size();
      remove(live[i]);
      live[i] = live.back();
      live.pop_back();
    }
    if (step % 97 == 0) checkAll();
  }
  checkAll();
  std::vector<int32_t> expected;
  for (auto& [r, k] : keys) expected.push_back(k);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(range(nullptr, 1, nullptr, 1), expected);
  while (!live.empty()) {
    remove(live.back());
    live.pop_back();
    if (live.size() % 500 == 0) checkAll();
  }
  EXPECT_EQ(root(), 0u);
  EXPECT_EQ(space.count(dbTreeNodeObject), 0u);
}

TEST_F(TreeFixture, DeepTreesStayBalanced) {
  // Descending inserts rotate the other way; a wide random phase builds a
  // tree deep enough for double rotations on both insert and removal.
  for (int k = 3000; k > 0; --k) add(k);
  checkAll();
  std::mt19937 random(11);
  std::vector<oid_t> live;
  for (auto& [r, k] : keys) live.push_back(r);
  for (int i = 0; i < 30000; ++i) live.push_back(add(int32_t(random() % 100000)));
  checkAll();
  std::shuffle(live.begin(), live.end(), random);
  for (size_t i = 0; i < live.size(); ++i) {
    remove(live[i]);
    if (i % 1500 == 0) checkAll();
  }
  EXPECT_EQ(root(), 0u);
}

// with150 puts 300 more copies before the existing 150, giving 301. For example, [100, 200) yields
// 100 keys plus 300 copies, 400 values in all. A lower bound that excludes 150, at 150, yields
// nothing.
TEST_F(TreeFixture, RangesAndWalks) {
  std::vector<oid_t> equalKeys;
  for (int k = 0; k < 400; ++k) add(k);
  for (int i = 0; i < 300; ++i) equalKeys.push_back(add(150));  // spans several nodes
  checkAll();
  auto seq = [](int from, int to) {
    std::vector<int32_t> v;
    for (int k = from; k <= to; ++k) v.push_back(k);
    return v;
  };
  auto with150 = [&](std::vector<int32_t> v) {
    auto at = std::find(v.begin(), v.end(), 150);
    if (at != v.end()) v.insert(at, 300, 150);
    return v;
  };
  int32_t k100 = 100, k200 = 200, k150 = 150;
  EXPECT_EQ(range(&k100, 1, &k200, 0), with150(seq(100, 199)));
  EXPECT_EQ(range(&k100, 0, &k200, 1), with150(seq(101, 200)));
  EXPECT_EQ(range(nullptr, 1, &k100, 0), seq(0, 99));
  EXPECT_EQ(range(&k200, 0, nullptr, 1), seq(201, 399));
  EXPECT_EQ(range(&k150, 1, &k150, 1), std::vector<int32_t>(301, 150));
  EXPECT_TRUE(range(&k150, 0, &k150, 0).empty());

  // Descending walk: keys reversed, and equal keys in reverse of ascending order.
  std::vector<oid_t> up, down;
  dbSearchContext ctx;
  ctx.type = dbFieldInt4;
  ctx.sizeofType = 4;
  ctx.offs = 12;
  ctx.accept = [&](oid_t r) { up.push_back(r); return true; };
  dbTreeIndex::walkAscending(space, header, ctx);
  ctx.accept = [&](oid_t r) { down.push_back(r); return true; };
  dbTreeIndex::walkDescending(space, header, ctx);
  std::reverse(down.begin(), down.end());
  EXPECT_EQ(up, down);
  EXPECT_EQ(up.size(), 700u);
  // A refusal stops the walk.
  int taken = 0;
  // The tenth call refuses, so the walk stops there and walkAscending returns false.
  ctx.accept = [&](oid_t) { return ++taken < 10; };
  EXPECT_FALSE(dbTreeIndex::walkAscending(space, header, ctx));
  EXPECT_EQ(taken, 10);
}

TEST_F(TreeFixture, RemoveMissingAndClear) {
  for (int k = 0; k < 300; ++k) add(k % 7);
  // This record has key 3, like many stored records, but was never inserted. Its removal must
  // throw error code 0 and leave the tree as checkAll finds it. clear frees every node but keeps
  // the header, and drop frees the header too.
  oid_t stranger = space.addRecord(std::string("\x03\0\0\0", 4));
  keys[stranger] = 3;
  try {
    dbTreeIndex::remove(space, header, stranger, dbFieldInt4, 4, nullptr, 12);
    ADD_FAILURE() << "removed a record that was never inserted";
  } catch (const dbException& e) {
    EXPECT_EQ(e.getErrCode(), 0);
  }
  keys.erase(stranger);
  checkAll();
  dbTreeIndex::clear(space, header);
  EXPECT_EQ(root(), 0u);
  EXPECT_EQ(space.count(dbTreeNodeObject), 0u);
  dbTreeIndex::drop(space, header);
  EXPECT_EQ(space.count(dbTreeHeaderObject), 0u);
}

TEST(TreeKeysTest, ComparisonByType) {
  auto key = [](const auto& v) { return dbKey{reinterpret_cast<const char*>(&v), sizeof v}; };
  int32_t minus = -1, plus = 1;
  uint32_t bigRef = 0x80000000u, smallRef = 1;
  double a = -2.5, b = 0.5;
  EXPECT_LT(dbCompareKeys(key(minus), key(plus), dbFieldInt4, nullptr), 0);
  // The reference type compares unsigned, so 0x80000000 sorts above 1.
  EXPECT_GT(dbCompareKeys(key(bigRef), key(smallRef), dbFieldReference, nullptr), 0);
  EXPECT_LT(dbCompareKeys(key(a), key(b), dbFieldReal8, nullptr), 0);
  // Strings: unsigned bytes, so a Big5 lead byte sorts after ASCII.
  dbKey high{"\xb1\xf8", 2}, low{"z", 1}, prefix{"\xb1", 1};
  // A longer string with an equal prefix sorts after that prefix. The array type has no key
  // comparison and throws.
  EXPECT_GT(dbCompareKeys(high, low, dbFieldString, nullptr), 0);
  EXPECT_GT(dbCompareKeys(high, prefix, dbFieldString, nullptr), 0);
  EXPECT_EQ(dbCompareKeys(prefix, prefix, dbFieldString, nullptr), 0);
  EXPECT_THROW(dbCompareKeys(low, low, dbFieldArray, nullptr), dbException);
}

}  // namespace
