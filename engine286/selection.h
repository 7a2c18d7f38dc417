#pragma once
// The object ids a cursor has selected, in selection order.
//
// Ids live in segments of 1024 chained both ways, so a selection of any size
// grows without copying what it already holds. The selection owns its
// segments; a current segment and a position inside it mark the cursor's place.
// Not thread-safe: a selection belongs to one cursor of one thread.

#include <cstdint>
#include <vector>

#include "engine286/file_layout.h"

class dbSelection {
 public:
  static constexpr int32_t segmentSize = 1024;

  struct segment {
    segment* prev = nullptr;  // towards the first segment
    segment* next = nullptr;  // towards the last
    int32_t nRows = 0;        // ids held, 1..segmentSize while linked
    oid_t rows[segmentSize];
  };

  dbSelection() = default;
  dbSelection(const dbSelection&) = delete;
  dbSelection& operator=(const dbSelection&) = delete;
  ~dbSelection() {
    clear();
    delete spare;
  }

  // Appends one id at the end, opening a new segment when the last is full.
  void add(oid_t oid);
  // Frees every segment: no ids, no current segment, position 0.
  void clear();
  // Reverses the order of every id (the segments and the ids inside them).
  void reverse();
  // Every id in order, and the same ids written back in the same layout.
  std::vector<oid_t> toVector() const;
  void assign(const std::vector<oid_t>& ids);
  // Takes one segment out of the chain and frees it (the current one
  // included); curr is left to the caller.
  void unlinkSegment(segment* seg);

  segment* first = nullptr;  // owned chain, first to last
  segment* last = nullptr;
  segment* curr = nullptr;   // the cursor's segment, or none
  uint32_t nRows = 0;        // ids in all segments
  int32_t pos = 0;           // the cursor's index inside curr

 private:
  segment* newSegment();
  segment* spare = nullptr;  // one freed segment kept for the next selection (most hold one segment)
};
