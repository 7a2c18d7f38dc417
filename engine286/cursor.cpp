/*
 * Implements dbAnyCursor: binding to a database and table, taking the lock and joining the
 * thread's cursor list, walking either the table's row chain (all-records mode) or a segmented
 * selection of ids, and fetching, updating and removing records while keeping the oid-to-table map
 * in step. A selection starts with beginSelection, which clears and binds, then lockAndLink; ids
 * enter through add, which drops trust, and trustSelectedIds records the database's freed-id count
 * so that fetch can skip the per-id map check until an id is freed. The thread's commit or
 * rollback reaches resetFromLink through the installed hook, and refreshThreadCursors refetches or
 * empties the cursors on one id after a change. dbInsertWithCursors enters each new row in the
 * map.
 */
#include "engine286/cursor.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine286/database.h"
#include "engine286/oid_table_map.h"
#include "engine286/record.h"
#include "engine286/schema.h"

bool dbIsAttached(dbDatabase& db) { return db.isAttached(); }

// db is taken from the table when it has one; otherwise bindDatabase fills it on first use. type
// and defaultType start equal, and a select may change type for its own selection only.
dbAnyCursor::dbAnyCursor(dbTableDescriptor* table, int type, void* record)
    : db(table != nullptr ? table->getDatabase() : nullptr),
      table(table),
      type(int8_t(type)),
      defaultType(int8_t(type)),
      record(record) {
  dbCheck(table != nullptr);
  // The node points back at its cursor, so the hooks reach the cursor from the thread's list.
  link.cursor = this;
  installHooks();
}

void dbAnyCursor::installHooks() {
  // Installed on first use rather than by a static initialiser, which a
  // static library may leave out; once, since worker threads race here.
  static std::once_flag installed;
  std::call_once(installed, [] {
    dbCursorReset = &dbAnyCursor::resetFromLink;
    dbRefreshCursors = &dbAnyCursor::refreshThreadCursors;
  });
}

dbAnyCursor::~dbAnyCursor() { link.unlink(); }

// If no database is bound yet, the table's is used. If the table belongs to a different database,
// it is replaced by the table of the same name bound to db. Either way, the table must by then
// have its object id.
void dbAnyCursor::bindDatabase() {
  if (db == nullptr) {
    db = table->getDatabase();
    dbCheck(db != nullptr);
  } else if (table->getDatabase() != db) {
    table = dbFindBoundTable(*db, table->name);
    dbCheck(table != nullptr);
  }
  dbCheck(table->tableOid != 0);
}

void dbAnyCursor::clear() {
  bindDatabase();
  link.unlink();
  selection.clear();
  // The bitmap's storage is kept for reuse; only its use is switched off.
  eliminateDuplicates = false;
  idsTrusted = false;
  allRecords = false;
  firstId = lastId = 0;
  allRecordsCount = 0;
  currId = 0;
  updateInProgress = false;
}

// Mirrors clear field by field but skips bindDatabase, reaching the cursor only through its list
// node; a field added to one reset belongs in the other too.
void dbAnyCursor::resetFromLink(dbL2List* node) {
  dbAnyCursor* cursor = static_cast<dbThreadListNode*>(node)->cursor;
  cursor->link.unlink();
  cursor->selection.clear();
  cursor->eliminateDuplicates = false;
  cursor->idsTrusted = false;
  cursor->allRecords = false;
  cursor->firstId = cursor->lastId = 0;
  cursor->allRecordsCount = 0;
  cursor->currId = 0;
  cursor->updateInProgress = false;
}

void dbAnyCursor::beginSelection(int newType) {
  type = int8_t(newType);
  clear();
}

void dbAnyCursor::lockAndLink() {
  bindDatabase();
  dbCheck(db->isOpen());
  db->acquireLock(type == dbCursorForUpdate ? dbDatabase::dbExclusiveLock : dbDatabase::dbSharedLock);
  // Linking only when the node is alone keeps a second select from linking it twice.
  if (link.isEmpty()) db->threadCursorList().link(&link);
}

void dbAnyCursor::checkOwnRecord(oid_t oid) { dbCheck(oid != 0 && oidMap().belongsTo(oid, table)); }

void dbAnyCursor::trustSelectedIds() {
  idsTrusted = true;
  idsFreedMark = db->getIdsFreed();
}

// Example: a mark of 7 stays trusted while getIdsFreed returns 7; once any id is freed (8), every
// fetch checks its id again.
bool dbAnyCursor::selectedIdsTrusted() const { return idsTrusted && db->getIdsFreed() == idsFreedMark; }

void dbAnyCursor::prefetchAhead() const {
  // The index entry is wanted first, and the record only once its entry is
  // near: entries go further ahead than records.
  constexpr int32_t recordDistance = 8, entryDistance = 16;
  const dbSelection::segment* seg = selection.curr;
  // idAt looks at most one segment past the current one. Example: 10 rows here, pos 5, entry
  // distance 16 gives offset 21, which is row 11 of the next segment, or 0 when that segment is
  // shorter or absent.
  auto idAt = [seg](int32_t at) -> oid_t {
    if (at < seg->nRows) return seg->rows[at];
    const dbSelection::segment* following = seg->next;
    at -= seg->nRows;
    return following != nullptr && at < following->nRows ? following->rows[at] : 0;
  };
  db->prefetchEntry(idAt(selection.pos + entryDistance));
  db->prefetchRecord(idAt(selection.pos + recordDistance));
}

dbOidTableMap& dbAnyCursor::oidMap() {
  uint64_t current = dbOidTableMap::generation.load();
  // The cached map is looked up again when the global generation moves or the cursor was bound to
  // another database.
  if (map == nullptr || mapGeneration != current || mapDatabase != db) {
    map = &dbOidTableMap::of(*db);
    mapGeneration = current;
    mapDatabase = db;
  }
  return *map;
}

int dbAnyCursor::selectAll(int newType) {
  beginSelection(newType);
  lockAndLink();
  // No ids are copied: the first, last and count come from the table's row in the file as they
  // stand now.
  const dbTable* row = reinterpret_cast<const dbTable*>(db->getRow(table->tableOid));
  firstId = row->firstRow;
  lastId = row->lastRow;
  allRecordsCount = row->nRows;
  allRecords = true;
  trustSelectedIds();
  // On an empty table firstId is 0, so first fails and nothing is fetched.
  if (first() && prefetch) fetch();
  return int(allRecordsCount);
}

void dbAnyCursor::at(dbAnyReference ref) {
  dbCheck(!ref.isNull());
  // Clearing before the check means an id that checkOwnRecord rejects leaves the cursor with no
  // current record.
  clear();
  lockAndLink();
  checkOwnRecord(ref.getOid());
  currId = ref.getOid();
  add(currId);
  // add dropped the trust; it is restored because the id was just checked.
  trustSelectedIds();
  selection.curr = selection.first;
  selection.pos = 0;
  if (prefetch) fetch();
}

bool dbAnyCursor::first() {
  if (allRecords) {
    currId = firstId;
  } else {
    selection.curr = selection.first;
    selection.pos = 0;
    currId = selection.curr != nullptr ? selection.curr->rows[0] : 0;
  }
  return currId != 0;
}

bool dbAnyCursor::next() {
  if (allRecords) {
    if (currId == 0) return false;
    oid_t following = db->getRow(currId)->next;
    if (following == 0) return false;
    currId = following;
    return true;
  }
  dbSelection::segment* seg = selection.curr;
  if (seg == nullptr) return false;
  if (++selection.pos >= seg->nRows) {
    if (seg->next == nullptr) {
      // At the end of the last segment, pos goes back onto the last row and currId keeps it, so
      // prev steps back from there.
      selection.pos = seg->nRows - 1;
      return false;
    }
    selection.curr = seg = seg->next;
    selection.pos = 0;
  }
  currId = seg->rows[selection.pos];
  return true;
}

bool dbAnyCursor::prev() {
  if (allRecords) {
    if (currId == 0) return false;
    oid_t preceding = db->getRow(currId)->prev;
    if (preceding == 0) return false;
    currId = preceding;
    return true;
  }
  dbSelection::segment* seg = selection.curr;
  if (seg == nullptr) return false;
  if (selection.pos == 0) {
    if (seg->prev == nullptr) return false;
    selection.curr = seg = seg->prev;
    // Setting pos to the row count lets the decrement below land on that segment's last row.
    selection.pos = seg->nRows;
  }
  selection.pos -= 1;
  currId = seg->rows[selection.pos];
  return true;
}

void dbAnyCursor::fetch() {
  dbCheck(currId != 0);
  if (!selectedIdsTrusted()) checkOwnRecord(currId);
  if (record == nullptr) return;
  if (!allRecords && selection.curr != nullptr) prefetchAhead();
  dbFetchRecord(*db, table, currId, record);
}

void dbAnyCursor::update() {
  dbCheck(type == dbCursorForUpdate && currId != 0 && record != nullptr);
  checkOwnRecord(currId);
  // While set, refreshThreadCursors does not refetch into this cursor's buffer; the catch clears
  // it before rethrowing.
  updateInProgress = true;
  try {
    dbUpdateRecord(*db, currId, table, record);
  } catch (...) {
    updateInProgress = false;
    throw;
  }
  updateInProgress = false;
  // The buffer's texts may point at the record's old place, which the update
  // may have freed: read them again from the new one.
  fetch();
}

void dbAnyCursor::removeCurrent() {
  dbCheck(type == dbCursorForUpdate && currId != 0);
  checkOwnRecord(currId);
  oid_t removed = currId;
  updateInProgress = true;
  // The neighbours are read from the row before it is removed. Example: removing the only row (no
  // next, and it is firstId) zeroes currId, firstId and lastId; removing the last of several moves
  // currId and lastId to its predecessor.
  if (allRecords) {
    const dbRecord* row = db->getRow(removed);
    oid_t following = row->next, preceding = row->prev;
    if (following != 0) {
      currId = following;
      if (removed == firstId) firstId = following;
    } else if (removed == firstId) {
      currId = firstId = lastId = 0;
    } else {
      currId = lastId = preceding;
    }
    if (allRecordsCount > 0) allRecordsCount -= 1;
  } else if (dbSelection::segment* seg = selection.curr) {
    seg->nRows -= 1;
    selection.nRows -= 1;
    if (seg->nRows == 0) {
      dbSelection::segment* following = seg->next;
      dbSelection::segment* preceding = seg->prev;
      selection.unlinkSegment(seg);
      if (following != nullptr) {
        selection.curr = following;
        selection.pos = 0;
        currId = following->rows[0];
      } else if (preceding != nullptr) {
        selection.curr = preceding;
        selection.pos = preceding->nRows - 1;
        currId = preceding->rows[selection.pos];
      } else {
        selection.curr = nullptr;
        selection.pos = 0;
        currId = 0;
      }
    } else if (selection.pos < seg->nRows) {
      // Shifts the rows after pos down by one so the follower lands at pos. Example: rows {a,b,c},
      // pos 1: nRows becomes 2, one row (c) is copied over b, and currId becomes c.
      std::memmove(seg->rows + selection.pos, seg->rows + selection.pos + 1,
                   size_t(seg->nRows - selection.pos) * sizeof(oid_t));
      currId = seg->rows[selection.pos];
    } else {
      // The removed id was the segment's last, so the cursor steps back to the new last row.
      selection.pos -= 1;
      currId = seg->rows[selection.pos];
    }
  } else {
    currId = 0;
  }
  try {
    dbRemoveRecord(*db, table, removed);
  } catch (...) {
    updateInProgress = false;
    throw;
  }
  // The map forgets the id only after the removal succeeded.
  oidMap().removed(removed);
  updateInProgress = false;
  if (currId != 0 && prefetch) fetch();
}

void dbAnyCursor::removeSelection() {
  dbCheck(type == dbCursorForUpdate);
  bindDatabase();
  dbOidTableMap& tables = oidMap();
  if (allRecords) {
    // The walk drops each id from the map, stopping at a zero id, after nRows steps, or at the
    // first id that is no live record. All rows are then deleted in one call.
    db->acquireLock(dbDatabase::dbExclusiveLock);
    const dbTable* row = reinterpret_cast<const dbTable*>(db->getRow(table->tableOid));
    oid_t oid = row->firstRow;
    for (uint32_t n = 0; oid != 0 && n < row->nRows && db->isLiveRecord(oid); n++) {
      oid_t following = db->getRow(oid)->next;
      tables.removed(oid);
      oid = following;
    }
    dbDeleteAllRows(*db, table);
    clear();
  } else if (selection.first != nullptr) {
    // The ids are copied out first; the selection is emptied once after all removals.
    for (oid_t oid : selection.toVector()) {
      // An id another cursor removed meanwhile is gone already.
      if (!tables.belongsTo(oid, table)) continue;
      dbRemoveRecord(*db, table, oid);
      tables.removed(oid);
    }
    clear();
  } else if (currId != 0) {
    checkOwnRecord(currId);
    oid_t oid = currId;
    dbRemoveRecord(*db, table, oid);
    tables.removed(oid);
    currId = 0;
  }
}

bool dbAnyCursor::add(oid_t oid) {
  idsTrusted = false;  // the selector trusts its ids once it has added them all
  // Example: with limit 3, the third add returns false to stop the caller, and a fourth appends
  // nothing. A duplicate returns true without counting.
  if (selection.nRows >= limit) return false;
  if (eliminateDuplicates && testAndMark(oid)) return true;
  selection.add(oid);
  return selection.nRows < limit;
}

void dbAnyCursor::enableDuplicateCheck() {
  // A limit of 0 or 1 cannot hold two equal ids, so no bitmap is set up.
  if (eliminateDuplicates || limit <= 1) return;
  eliminateDuplicates = true;
  // One bit per unit of working used size: a size of 100 needs (100+31)/32 = 4 words. A larger
  // bitmap is only zeroed, keeping its storage.
  size_t words = (size_t(db->getWorkingUsedSize()) + 31) / 32;
  if (bitmap.size() < words) {
    bitmap.assign(words, 0);
  } else {
    std::fill(bitmap.begin(), bitmap.end(), 0);
  }
}

bool dbAnyCursor::testAndMark(oid_t oid) {
  if (!eliminateDuplicates) return false;
  size_t word = oid / 32;
  // Grows to half again past the needed word: word 10 with 8 words gives 10+1+4 = 15.
  if (word >= bitmap.size()) bitmap.resize(word + 1 + bitmap.size() / 2, 0);  // records inserted since
  uint32_t bit = 1u << (oid % 32);
  if (bitmap[word] & bit) return true;
  bitmap[word] |= bit;
  return false;
}

void dbAnyCursor::refreshThreadCursors(dbDatabase& db, oid_t oid, bool removed) {
  dbL2List& list = db.threadCursorList();
  // Only the calling thread's list is walked, and cursors of other databases are passed by. A
  // removal leaves a matching cursor with no current record; a change refetches into cursors that
  // have a buffer and are not writing themselves.
  for (dbL2List* node = list.next; node != &list; node = node->next) {
    dbAnyCursor* cursor = static_cast<dbThreadListNode*>(node)->cursor;
    if (cursor->currId != oid || cursor->db != &db) continue;
    if (removed) {
      cursor->currId = 0;
    } else if (cursor->record != nullptr && !cursor->updateInProgress) {
      cursor->fetch();
    }
  }
}

oid_t dbInsertWithCursors(dbTableDescriptor* table, const void* record) {
  dbCheck(table != nullptr);
  dbDatabase* db = table->getDatabase();
  dbCheck(db != nullptr && db->isOpen() && table->tableOid != 0);
  oid_t oid = dbInsertRecord(*db, table, record);
  // The new id enters the map at once, so the checks on later fetches accept it.
  dbOidTableMap::of(*db).inserted(oid, table);
  return oid;
}
