#pragma once
// T-tree indices: ordered search on one field (in this system the "stamp" of
// each document's transDate).
//
// An AVL-balanced binary tree of 512-byte nodes, each holding up to 125
// record ids in key order; keys are read from the records themselves. Every
// key in a node's left subtree is at most its first item's key, every key in
// its right subtree at least its last item's key; equal keys may span nodes.
// Balance is -1 when the left subtree is one level higher. Nodes change only
// through private copies, so the tree commits and rolls back with the rest of
// the transaction.

#include <cstddef>
#include <cstdint>

#include "engine286/index_search.h"
#include "engine286/object_space.h"

class dbTreeIndex {
 public:
  using Comparator = int (*)(const void*, const void*, size_t);

  static oid_t create(dbObjectSpace& space);
  static void insert(dbObjectSpace& space, oid_t header, oid_t record, int type, int size, Comparator comparator,
                     int offset);
  // The record must be in the tree (class 0 otherwise).
  static void remove(dbObjectSpace& space, oid_t header, oid_t record, int type, int size, Comparator comparator,
                     int offset);
  // Records whose keys lie in [firstKey, lastKey] (each end inclusive or not,
  // or open), in ascending order. False when the range ended or accept refused.
  static bool find(dbObjectSpace& space, oid_t header, dbSearchContext& ctx);
  // Every record in key order (descending: equal keys in reverse), through
  // ctx.condition when set, until ctx.accept refuses.
  static bool walkAscending(dbObjectSpace& space, oid_t header, dbSearchContext& ctx);
  static bool walkDescending(dbObjectSpace& space, oid_t header, dbSearchContext& ctx);
  static void clear(dbObjectSpace& space, oid_t header);
  static void drop(dbObjectSpace& space, oid_t header);
};
