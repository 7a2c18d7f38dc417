#pragma once
// Positioned cursors: cursors that know the index of their current record in
// the selection, look records up by reference, and keep a sorted index of the
// selected object ids.
//
// The position is 0 after every select and after first, follows next, prev
// and seek, and is -1 after a lookup by reference that failed. The paged
// lists use it to jump to the first row of a page, the reports to use a
// record's place in a selection as a column number.
//
// The sorted id index is built on demand and keeps the length it was built
// with; it is not rebuilt when the selection changes and survives the end of
// the transaction, and indexOf always searches exactly the ids it holds.
//
// REQUIRES: as for dbAnyCursor.

#include <cstdint>
#include <vector>

#include "engine286/cursor.h"

class tarvoAnyCursor : public dbAnyCursor {
 public:
  tarvoAnyCursor(dbTableDescriptor* table, int type, void* record) : dbAnyCursor(table, type, record) {}

  int selectAll() { return selectAll(defaultType); }
  int selectAll(int type) {
    position_ = 0;
    return dbAnyCursor::selectAll(type);
  }
  int select(dbQuery& query) {
    position_ = 0;
    return dbAnyCursor::selectWith(query);
  }
  int selectWhere(const char* condition) {
    position_ = 0;
    return dbAnyCursor::selectWhere(condition);
  }
  int selectAmong(dbQuery& query, const std::vector<oid_t>& ids, uint64_t rowsAsOf = unknownRows) {
    position_ = 0;
    return dbAnyCursor::selectAmong(query, ids, rowsAsOf);
  }
  bool first() {
    position_ = 0;
    return dbAnyCursor::first();
  }
  bool next() {
    if (!dbAnyCursor::next()) return false;
    position_ += 1;
    return true;
  }
  bool prev() {
    if (!dbAnyCursor::prev()) return false;
    position_ -= 1;
    return true;
  }
  // Moves to the record at index i of the selection without fetching it.
  // False (the cursor left as it was) when there is none: i negative, or at
  // or past the end.
  bool seek(int32_t i);
  int32_t position() const { return position_; }

 protected:
  // When ref names a live record of this table: `at` on it, true. Otherwise
  // false, and the cursor is left as it was.
  bool atIfRecord(dbAnyReference ref);

  int32_t position_ = 0;  // index of the current record in the selection; -1 after a failed locate
};

// The ids of the cursor's selection, sorted ascending; the cursor ends on its
// first record (not fetched).
std::vector<oid_t> dbCollectSortedIds(tarvoAnyCursor& cursor);
// Binary search over exactly the given ids; -1 when absent.
int32_t searchSortedIds(const std::vector<oid_t>& ids, oid_t id);

template <class T>
class tarvoCursor : public tarvoAnyCursor {
 public:
  explicit tarvoCursor(int type = dbCursorViewOnly) : tarvoAnyCursor(dbTableOf<T>(), type, &buffer) {}

  T* get() {
    dbCheck(currId != 0);
    return &buffer;
  }
  T* operator->() { return get(); }
  T* currentOrNull() { return currId != 0 ? &buffer : nullptr; }
  T* next() {
    if (!tarvoAnyCursor::next()) return nullptr;
    fetch();
    return &buffer;
  }
  T* prev() {
    if (!tarvoAnyCursor::prev()) return nullptr;
    fetch();
    return &buffer;
  }
  T* seek(int32_t i) {
    if (!tarvoAnyCursor::seek(i)) return nullptr;
    fetch();
    return &buffer;
  }
  // The record, or null (nothing raised, the cursor as it was) when the
  // reference names no record of T: a removed one, 0, or an id of another
  // table or past the index. The position is not changed.
  T* at(dbReference<T> ref) { return atIfRecord(ref) ? &buffer : nullptr; }
  // Walks the current selection to the referenced record and fetches it; its
  // index in the selection becomes the position. Null when the selection is
  // empty (position 0) or does not hold it (position -1).
  T* locate(dbReference<T> ref) {
    if (!tarvoAnyCursor::first()) return nullptr;
    while (currId != ref.getOid()) {
      if (!tarvoAnyCursor::next()) {
        position_ = -1;
        return nullptr;
      }
    }
    fetch();
    return &buffer;
  }
  dbReference<T> currentRef() const { return dbReference<T>(currId); }

  // Copies the selected ids into the sorted index (ascending) and goes back to
  // the first record. False, with no index, for an empty selection.
  bool buildIndex() {
    sortedIds = dbCollectSortedIds(*this);
    if (sortedIds.empty()) return false;
    if (tarvoAnyCursor::first()) fetch();
    return true;
  }
  // Where id lies in the sorted index (not the record's place in the
  // selection); -1 when it is not there.
  int32_t indexOf(oid_t id) const { return searchSortedIds(sortedIds, id); }
  int32_t indexLength() const { return int32_t(sortedIds.size()); }

 protected:
  T buffer;                      // the record buffer the base fetches into
  std::vector<oid_t> sortedIds;  // the sorted id index; its length is the count it was built with
};

