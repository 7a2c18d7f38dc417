/*
 * Keeps a selection's ids in a two-way chain of segments. add fills the last segment and opens
 * another through newSegment, which reuses the one spare segment that clear keeps. reverse,
 * toVector and assign walk the chain from first to last.
 */
#include "engine286/selection.h"

#include <algorithm>

dbSelection::segment* dbSelection::newSegment() {
  segment* seg = spare;
  if (seg == nullptr) return new segment;
  spare = nullptr;
  // The spare still holds the links and count of its old chain, so they are reset before reuse.
  seg->prev = seg->next = nullptr;
  seg->nRows = 0;
  return seg;
}

void dbSelection::add(oid_t oid) {
  if (last == nullptr || last->nRows == segmentSize) {
    segment* seg = newSegment();
    seg->prev = last;
    if (last != nullptr) {
      last->next = seg;
    } else {
      first = seg;
    }
    last = seg;
  }
  last->rows[last->nRows++] = oid;
  nRows += 1;
}

void dbSelection::clear() {
  segment* seg = first;
  while (seg != nullptr) {
    segment* next = seg->next;
    // Only the first freed segment becomes the spare; every later one is deleted.
    if (spare == nullptr) {
      spare = seg;
    } else {
      delete seg;
    }
    seg = next;
  }
  first = last = curr = nullptr;
  nRows = 0;
  pos = 0;
}

void dbSelection::reverse() {
  segment* seg = first;
  while (seg != nullptr) {
    std::reverse(seg->rows, seg->rows + seg->nRows);
    std::swap(seg->prev, seg->next);
    // After the swap, prev holds the old next.
    seg = seg->prev;  // the old next
  }
  std::swap(first, last);
}

std::vector<oid_t> dbSelection::toVector() const {
  std::vector<oid_t> ids;
  ids.reserve(nRows);
  for (const segment* seg = first; seg != nullptr; seg = seg->next) ids.insert(ids.end(), seg->rows, seg->rows + seg->nRows);
  return ids;
}

void dbSelection::assign(const std::vector<oid_t>& ids) {
  size_t i = 0;
  for (segment* seg = first; seg != nullptr; seg = seg->next) {
    // Ids overwrite rows in chain order, and writing stops when either the ids or the rows run
    // out, so segment sizes never change.
    for (int32_t k = 0; k < seg->nRows && i < ids.size(); k++) seg->rows[k] = ids[i++];
  }
}

void dbSelection::unlinkSegment(segment* seg) {
  if (seg->prev != nullptr) {
    seg->prev->next = seg->next;
  } else {
    first = seg->next;
  }
  if (seg->next != nullptr) {
    seg->next->prev = seg->prev;
  } else {
    last = seg->prev;
  }
  delete seg;
}
