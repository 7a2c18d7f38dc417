#pragma once
// Hash indices: equality search on one field (in this system Product.barcode).
//
// A header {bucketCount, usedBuckets, firstBucketPage}, a bucket array of
// bucketCount + 1 slots in consecutive page objects (1024 slots a page), and one
// 12-byte item {next, record, hashCode} per record, pushed at the head of its
// bucket's chain, so a search yields the most recently inserted record first.
// Every change goes through private copies (dbObjectSpace::putObject), so an
// index is committed and rolled back with the rest of the transaction.

#include <cstddef>
#include <cstdint>

#include "engine286/index_search.h"
#include "engine286/object_space.h"

class dbHashIndex {
 public:
  // h := h * 31 + byte, the bytes taken unsigned (Big5 lead bytes are >= 0x81),
  // h kept in 32 bits.
  static uint32_t hashCode(const void* bytes, size_t length);
  // 16,383, doubled plus one while it is not above the row count.
  static uint32_t bucketCountFor(uint32_t rowCount);

  // A new, empty index sized for a table of rowCount rows; returns its header.
  static oid_t create(dbObjectSpace& space, uint32_t rowCount);
  // Adds the stored record's key. When sizeHint (the table's row count) has
  // outgrown the buckets, the index is first rehashed into 2 x bucketCount + 1
  // buckets, so chains stay short as a table grows; readers always take
  // bucketCount from the header.
  static void insert(dbObjectSpace& space, oid_t header, oid_t record, int type, int size, int offset,
                     uint32_t sizeHint);
  // Removes the record's item; it must be there (class 0 otherwise).
  static void remove(dbObjectSpace& space, oid_t header, oid_t record, int type, int size, int offset);
  // Hands every record whose key equals ctx.firstKey to ctx.accept, most
  // recent first. Returns false when accept refused a record.
  static bool find(dbObjectSpace& space, oid_t header, dbSearchContext& ctx);
  // Frees every item and empties every bucket.
  static void clear(dbObjectSpace& space, oid_t header);
  // Frees the whole index.
  static void drop(dbObjectSpace& space, oid_t header);

 private:
  static void enlarge(dbObjectSpace& space, oid_t header);
  static void freeChains(dbObjectSpace& space, oid_t header, bool zeroPages);
};
