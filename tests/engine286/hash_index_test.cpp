/*
 * Tests dbHashIndex against the in-memory MemorySpace, with no database file involved. addKeyed
 * builds records whose string field sits at offset 12 as a {count, offset} pair. findAll runs find
 * through a dbSearchContext and collects oids until a limit. The tests cover exact hash codes, how
 * the row-count hint sizes the table, duplicates and their order, moving a record whose key
 * changed, clear and drop, growth through larger bucket counts, and refusal of records whose
 * stored field runs past their end.
 */
#include "engine286/hash_index.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine286/class.h"
#include "memory_space.h"
#include "platform/big5_text.h"

namespace {

using varnel::test::MemorySpace;

// Records with a string key at offset 12: {count, offset} then the bytes.
oid_t addKeyed(MemorySpace& space, const std::string& key) {
  // The 8 zero bytes reserve room for the {count, offset} pair, which the two memcpy calls then
  // overwrite.
  std::string body(8, '\0');
  // The count includes the terminating NUL, so "abc" stores 4. The offset is counted from the
  // record's start: 12 header bytes plus the 8-byte pair puts the first key byte at 20.
  uint32_t count = uint32_t(key.size() + 1), offset = 20;
  std::memcpy(&body[0], &count, 4);
  std::memcpy(&body[4], &offset, 4);
  body += key;
  body += '\0';
  return space.addRecord(body);
}

// Once found reaches limit, accept returns false. With limit 1, the first oid is stored and the
// search stops there.
std::vector<oid_t> findAll(MemorySpace& space, oid_t index, const std::string& key, int limit = 1000) {
  std::vector<oid_t> found;
  dbSearchContext ctx;
  ctx.firstKey = key.c_str();
  ctx.type = dbFieldString;
  // Size 8 is the {count, offset} pair, and offs 12 is where that pair starts, just after the
  // record header.
  ctx.sizeofType = 8;
  ctx.offs = 12;
  ctx.accept = [&](oid_t oid) {
    found.push_back(oid);
    return int(found.size()) < limit;
  };
  dbHashIndex::find(space, index, ctx);
  return found;
}

struct HashCase {
  std::string key;
  uint32_t hash;
};

// Fixed expected values pin the hash exactly, so any change to the function or to how it reads
// bytes fails here. The empty key must give 0.
TEST(HashIndexTest, HashCodesTakeBytesUnsigned) {
  const HashCase cases[] = {
      {"", 0},
      {"abc", 96354},
      {varnel::big5("條碼A1"), 1007142770u},  // b1 f8 bd 58 41 31: a signed reading would differ
  };
  for (const HashCase& c : cases) EXPECT_EQ(dbHashIndex::hashCode(c.key.data(), c.key.size()), c.hash) << c.key;
}

TEST(HashIndexTest, BucketAndPageCounts) {
  const struct {
    uint32_t rows, buckets, pages;
  } cases[] = {{0, 16383, 16}, {16382, 16383, 16}, {16383, 32767, 32}, {32767, 65535, 64}};
  for (auto c : cases) {
    MemorySpace space;
    oid_t index = dbHashIndex::create(space, c.rows);
    auto* h = reinterpret_cast<const dbHashHeader*>(space.getObject(index));
    EXPECT_EQ(h->bucketCount, c.buckets);
    EXPECT_EQ(h->usedBuckets, 0u);
    // MemorySpace hands out consecutive oids, so the page array created right after the header
    // starts at index + 1.
    EXPECT_EQ(h->firstBucketPage, index + 1);  // pages follow the header's oid
    EXPECT_EQ(space.count(dbPageObject), c.pages);
  }
}

TEST(HashIndexTest, InsertFindRemove) {
  MemorySpace space;
  oid_t index = dbHashIndex::create(space, 0);
  std::string big5Key = varnel::big5("條碼A1");
  oid_t first = addKeyed(space, big5Key);
  oid_t other = addKeyed(space, "4710001");
  oid_t second = addKeyed(space, big5Key);  // a duplicate barcode
  // A hint of 3 rows stays far below 16,383, so all three items go into the initial 16,383
  // buckets.
  for (oid_t r : {first, other, second}) dbHashIndex::insert(space, index, r, dbFieldString, 8, 12, 3);
  EXPECT_EQ(findAll(space, index, big5Key), (std::vector<oid_t>{second, first}));  // latest first
  EXPECT_EQ(findAll(space, index, big5Key, 1), (std::vector<oid_t>{second}));    // the limit stops it
  EXPECT_EQ(findAll(space, index, "4710001"), (std::vector<oid_t>{other}));
  // A key that is only a prefix of a stored key finds nothing, so keys are compared whole.
  EXPECT_TRUE(findAll(space, index, "471000").empty());
  EXPECT_TRUE(findAll(space, index, varnel::big5("條碼a1")).empty());  // case-sensitive
  auto* h = reinterpret_cast<const dbHashHeader*>(space.getObject(index));
  // The two copies of big5Key share one bucket and "4710001" fills another, so the duplicate adds
  // an item but no used bucket.
  EXPECT_EQ(h->usedBuckets, 2u);

  // A key change: out of the old bucket, into the new one.
  dbHashIndex::remove(space, index, first, dbFieldString, 8, 12);
  // remove reads the key from the record itself, so it has to run before this overwrite. The
  // stored count stays 7, so the new key is "XYZ" followed by the old key's last three bytes and
  // the NUL.
  std::memcpy(space.recordBytes(first) + 20, "XYZ", 3);
  dbHashIndex::insert(space, index, first, dbFieldString, 8, 12, 0);
  EXPECT_EQ(findAll(space, index, big5Key), (std::vector<oid_t>{second}));
  EXPECT_EQ(findAll(space, index, std::string("XYZ") + big5Key.substr(3)), (std::vector<oid_t>{first}));

  try {
    dbHashIndex::remove(space, index, addKeyed(space, "missing"), dbFieldString, 8, 12);
    ADD_FAILURE() << "removed an item that was never there";
  } catch (const dbException& e) {
    // Removing an item that is not in the index must raise a dbException with error code 0.
    EXPECT_EQ(e.getErrCode(), 0);
  }

  dbHashIndex::clear(space, index);
  EXPECT_EQ(space.count(dbHashItemObject), 0u);
  EXPECT_EQ(reinterpret_cast<const dbHashHeader*>(space.getObject(index))->usedBuckets, 0u);
  // With a hint of 0 the index owns 16 pages. clear keeps them but zeroes every bucket slot.
  for (oid_t page = index + 1; page <= index + 16; ++page) {
    const char* bytes = space.getObject(page);
    EXPECT_TRUE(std::all_of(bytes, bytes + dbPageSize, [](char c) { return c == 0; }));
  }
  EXPECT_TRUE(findAll(space, index, "4710001").empty());

  dbHashIndex::insert(space, index, other, dbFieldString, 8, 12, 0);
  dbHashIndex::drop(space, index);
  // drop frees the items, the bucket pages and the header, leaving no index objects of any kind.
  EXPECT_EQ(space.count(dbHashItemObject) + space.count(dbPageObject) + space.count(dbHashHeaderObject), 0u);
}

TEST(HashIndexTest, GrowingTableRehashesIntoLargerBuckets) {
  // The insert hint is the table's row count: past 16,383 rows the index
  // doubles to 32,767 buckets, past 32,767 to 65,535, and nothing is lost.
  MemorySpace space;
  oid_t index = dbHashIndex::create(space, 0);
  std::vector<oid_t> records;
  const uint32_t rows = 40000;
  for (uint32_t i = 0; i < rows; ++i) {
    // The factor 7919 keeps the keys distinct: the largest value, 39,999 × 7919 = 316,752,081,
    // still fits in 32 bits.
    records.push_back(addKeyed(space, "BC" + std::to_string(i * 7919u)));
    // The hint reaches 16,383 at i = 16,382 and 32,767 at i = 32,766, so the table grows twice.
    dbHashIndex::insert(space, index, records.back(), dbFieldString, 8, 12, i + 1);
  }
  auto* h = reinterpret_cast<const dbHashHeader*>(space.getObject(index));
  EXPECT_EQ(h->bucketCount, 65535u);
  EXPECT_EQ(space.count(dbPageObject), 64u);  // the old page arrays are freed
  EXPECT_EQ(space.count(dbHashItemObject), size_t(rows));

  // usedBuckets counts exactly the non-empty buckets.
  uint32_t nonEmpty = 0;
  // 64 pages is the page count for 65,535 buckets, per the sizing cases above.
  for (uint32_t p = 0; p < 64; ++p) {
    const oid_t* slots = reinterpret_cast<const oid_t*>(space.getObject(h->firstBucketPage + p));
    for (uint32_t s = 0; s < dbHashBucketsPerPage; ++s) nonEmpty += slots[s] != 0;
  }
  EXPECT_EQ(h->usedBuckets, nonEmpty);

  // Taking every 97th record checks 413 keys, from 0 through 39,964.
  for (uint32_t i = 0; i < rows; i += 97) {
    EXPECT_EQ(findAll(space, index, "BC" + std::to_string(i * 7919u)), (std::vector<oid_t>{records[i]})) << i;
  }
  // Removal still finds every item in its new bucket.
  for (uint32_t i = 0; i < rows; ++i) dbHashIndex::remove(space, index, records[i], dbFieldString, 8, 12);
  EXPECT_EQ(space.count(dbHashItemObject), 0u);
  EXPECT_EQ(reinterpret_cast<const dbHashHeader*>(space.getObject(index))->usedBuckets, 0u);
}

TEST(HashIndexTest, IntegerKeysAndDamagedRecords) {
  MemorySpace space;
  oid_t index = dbHashIndex::create(space, 0);
  int32_t value = -5;
  // The body holds only the 4-byte int, so the record is 16 bytes long with the int at offset 12.
  oid_t r = space.addRecord(std::string(reinterpret_cast<char*>(&value), 4));
  dbHashIndex::insert(space, index, r, dbFieldInt4, 4, 12, 1);
  std::vector<oid_t> found;
  dbSearchContext ctx;
  ctx.firstKey = &value;
  ctx.type = dbFieldInt4;
  ctx.sizeofType = 4;
  ctx.offs = 12;
  ctx.accept = [&](oid_t oid) { found.push_back(oid); return true; };
  dbHashIndex::find(space, index, ctx);
  EXPECT_EQ(found, std::vector<oid_t>{r});

  // A string whose stored count runs past the record is refused, not read.
  oid_t damaged = addKeyed(space, "abc");
  uint32_t hugeCount = 1000;
  // This record is 24 bytes long (12 header bytes, the 8-byte pair and "abc" with its NUL), so a
  // count of 1,000 reaches far beyond it.
  std::memcpy(space.recordBytes(damaged) + 12, &hugeCount, 4);
  EXPECT_THROW(dbHashIndex::insert(space, index, damaged, dbFieldString, 8, 12, 0), dbException);
  uint32_t badOffset = 0xFFFFFFF0u;
  // The count goes back to 4 so that only the offset is wrong. An offset near the top of 32 bits
  // lies far outside the 24-byte record.
  std::memcpy(space.recordBytes(damaged) + 12, "\x04\0\0\0", 4);
  std::memcpy(space.recordBytes(damaged) + 16, &badOffset, 4);
  EXPECT_THROW(dbHashIndex::insert(space, index, damaged, dbFieldString, 8, 12, 0), dbException);
  // An int field beyond the record's end.
  EXPECT_THROW(dbHashIndex::insert(space, index, r, dbFieldInt4, 4, 14, 0), dbException);
}

}  // namespace
