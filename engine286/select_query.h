#pragma once
// Knobs and counters of selecting by condition (dbAnyCursor::selectQuery).

#include <cstdint>

// Whether selections may be answered from hash and tree indices. Always on in
// the system; tests switch it off to check that the scan gives the same
// selection as the index path.
struct dbIndexChoice {
  static bool enabled;
};

// What the selections of the calling thread did, for tests and benchmarks.
struct dbSelectionCounters {
  uint64_t indexSearches = 0;  // comparisons answered from an index
  uint64_t treeWalks = 0;      // ORDER BY answered by walking a tree
  uint64_t scans = 0;          // row-chain scans
  uint64_t sorts = 0;          // selections sorted in memory
  static thread_local dbSelectionCounters current;
};
