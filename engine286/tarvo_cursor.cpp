#include "engine286/tarvo_cursor.h"

#include <algorithm>

#include "engine286/database.h"
#include "engine286/oid_table_map.h"

bool tarvoAnyCursor::seek(int32_t i) {
  if (i < 0) return false;
  if (!allRecords) {
    // Whole segments are skipped by their counts.
    dbSelection::segment* seg = selection.first;
    int32_t k = i;
    while (seg != nullptr && k >= seg->nRows) {
      k -= seg->nRows;
      seg = seg->next;
    }
    if (seg == nullptr) return false;
    selection.curr = seg;
    selection.pos = k;
    currId = seg->rows[k];
    position_ = i;
    return true;
  }
  // Along the row chain from where the cursor stands; a walk that runs off
  // either end puts the cursor back.
  oid_t savedId = currId;
  int32_t savedPosition = position_;
  if (currId == 0 && !first()) return false;
  bool found = true;
  if (position_ >= i) {
    while (found && position_ != i) found = prev();
  } else {
    while (found && position_ < i) found = next();
  }
  if (!found) {
    currId = savedId;
    position_ = savedPosition;
  }
  return found;
}

bool tarvoAnyCursor::atIfRecord(dbAnyReference ref) {
  bindDatabase();
  dbCheck(db->isOpen());
  db->acquireLock(type == dbCursorForUpdate ? dbDatabase::dbExclusiveLock : dbDatabase::dbSharedLock);
  if (!dbOidTableMap::of(*db).belongsTo(ref.getOid(), table)) return false;
  dbAnyCursor::at(ref);
  return true;
}

std::vector<oid_t> dbCollectSortedIds(tarvoAnyCursor& cursor) {
  std::vector<oid_t> ids;
  size_t count = size_t(std::max(cursor.selectedCount(), 0));
  if (count == 0 || !cursor.first()) return ids;
  ids.reserve(count);
  // Bounded by the count taken first, so rows appended since cannot overrun it.
  do ids.push_back(cursor.currentId());
  while (ids.size() < count && cursor.next());
  // Ids are distinct, so any ascending sort gives the one possible order.
  std::sort(ids.begin(), ids.end(), [](oid_t a, oid_t b) { return int32_t(a) < int32_t(b); });
  cursor.first();
  return ids;
}

int32_t searchSortedIds(const std::vector<oid_t>& ids, oid_t id) {
  int32_t low = 0, high = int32_t(ids.size()) - 1;
  while (low <= high) {
    int32_t mid = low + (high - low) / 2;
    if (int32_t(ids[size_t(mid)]) < int32_t(id)) {
      low = mid + 1;
    } else if (ids[size_t(mid)] == id) {
      return mid;
    } else {
      high = mid - 1;
    }
  }
  return -1;
}
