#pragma once
// Cursors: the way the server's code reads, changes and removes stored records.
//
// A cursor binds one table, selects object ids of it (all of them, or those a
// query accepts), walks the selection, copies the current record into a record
// buffer it owns, and writes that buffer back or removes the record. New
// records enter a table through insert<T>, which needs no cursor.
//
// A select or `at` takes the database lock (shared for a read-only cursor,
// exclusive for an updatable one) and links the cursor into the calling
// thread's cursor list; the thread's commit or rollback clears every cursor in
// that list, so after the transaction a cursor is empty (no current record)
// and can select again.
//
// HOW LONG A FETCHED RECORD STAYS VALID. Fetching copies the fixed fields into
// the buffer; texts (char pointers) and arrays of references point into the
// mapped file. The mapping's base never moves, so they survive the file's
// growth, but they stay meaningful only while that record is not changed or
// removed, and at most until the transaction ends. Copy what must live longer.
//
// Object ids from outside. `at` and fetch check that the id is below the
// object index's used size, names a live record, and that the record is a row
// of the cursor's table (dbOidTableMap); anything else is "no record" and no
// byte of it is read. Ids the cursor took from its own table's index or row
// chain, or checked once, are rows of that table until an id is freed
// (dbDatabase::getIdsFreed): until then fetch reads them without asking the
// map again.
//
// REQUIRES: the calling thread is attached to the database. A cursor belongs
// to one thread and is not copyable.

#include <cstdint>
#include <vector>

#include "engine286/class.h"
#include "engine286/exception.h"
#include "engine286/oid_table_map.h"
#include "engine286/reference.h"
#include "engine286/selection.h"
#include "engine286/thread_context.h"

class dbDatabase;
class dbQuery;
class dbAnyCursor;

// A node of a thread's cursor list: the cursor it links.
struct dbThreadListNode : dbL2List {
  dbAnyCursor* cursor = nullptr;
};

enum dbCursorType : int8_t {
  dbCursorViewOnly = 0,
  dbCursorForUpdate = 1,
};

class dbAnyCursor {
 public:
  static constexpr uint32_t selectionLimit = 2000000000;

  // record: the buffer fetch fills (borrowed; lives as long as the cursor), or
  // none for a cursor that only walks ids.
  dbAnyCursor(dbTableDescriptor* table, int type, void* record);
  dbAnyCursor(const dbAnyCursor&) = delete;
  dbAnyCursor& operator=(const dbAnyCursor&) = delete;
  ~dbAnyCursor();

  // Every record of the table, walked along its row chain. Returns the count.
  int selectAll(int type);
  int selectAll() { return selectAll(defaultType); }
  // The records the query accepts, in the order it asks. 0 when the query
  // does not compile (the selection stays empty and nothing is locked).
  // Raises dbEvaluationBudgetExceeded, leaving the cursor empty, when
  // evaluating takes longer than the database's evaluation budget, and
  // dbEvaluationError, leaving it empty too, when the condition fails on a
  // record (a division by zero, an index out of range, a null reference).
  int selectQuery(dbQuery& query, int type, const void* paramBase = nullptr);
  int selectWith(dbQuery& query, const void* paramBase = nullptr) { return selectQuery(query, defaultType, paramBase); }
  int selectWhere(const char* condition, const void* paramBase = nullptr);
  // The records of `ids`, in that order, that the query's condition accepts;
  // an id that is no row of this table is passed by. For a caller that keeps
  // the order it wants (a list sorted once and kept between requests): the
  // query's own order, when it has one, is applied after. The query must not
  // start from a record (START FROM). Returns the count; 0 when the query does
  // not compile. Raises as selectQuery does.
  //
  // rowsAsOf: the database's getIdsFreed() when every id was taken from a
  // selection of this table; while it is unchanged the ids are not checked
  // one by one. unknownRows (or a mark since passed) checks each.
  static constexpr uint64_t unknownRows = UINT64_MAX;
  int selectAmong(dbQuery& query, const std::vector<oid_t>& ids, uint64_t rowsAsOf, int type,
                  const void* paramBase = nullptr);
  int selectAmong(dbQuery& query, const std::vector<oid_t>& ids, uint64_t rowsAsOf = unknownRows) {
    return selectAmong(query, ids, rowsAsOf, defaultType);
  }

  // Positions the cursor on exactly that record and fetches it. A null
  // reference, or one that names no record of this table, raises code 0 and
  // leaves the cursor empty.
  void at(dbAnyReference ref);

  // Navigation; none of them fetches.
  bool first();
  bool next();
  bool prev();

  // Selected records (the table's row count after selectAll), less removals.
  int selectedCount() const { return int(allRecords ? allRecordsCount : selection.nRows); }
  bool hasCurrent() const { return currId != 0; }
  oid_t currentId() const { return currId; }
  bool isUpdatable() const { return type == dbCursorForUpdate; }
  bool isInAllRecordsMode() const { return allRecords; }

  // Unpacks the current record into the buffer (code 0 when it is no record of
  // this table).
  void fetch();
  // Writes the buffer over the current record (updatable cursor; code 0
  // without a current record).
  void update();
  // Removes the current record and moves to a neighbour: the one that
  // followed it, or when it was the last of its segment (or of the table),
  // the one before it.
  void removeCurrent();
  // Removes every selected record (after selectAll: empties the table).
  void removeSelection();
  // Forgets the selection: no ids, no current record, off the thread's list.
  void clear();

  dbDatabase* getDatabase() const { return db; }
  dbTableDescriptor* getTable() const { return table; }

  // --- For the selection code (select_query.cpp) and positioned cursors. ----
  // Appends one id; false when the limit is reached (the caller stops).
  bool add(oid_t oid);
  // Switches the duplicate check on for the running selection.
  void enableDuplicateCheck();
  // With the duplicate check on: true when the id is already marked; marks it.
  bool testAndMark(oid_t oid);
  // With the duplicate check on: true when the id is marked (nothing changed).
  bool isMarked(oid_t oid) const {
    return eliminateDuplicates && oid / 32 < bitmap.size() && (bitmap[oid / 32] >> (oid % 32)) & 1;
  }
  // Takes the database lock for this cursor's type and joins the thread's
  // cursor list; binds the database first.
  void lockAndLink();
  // Starts a selection: binds, clears, and takes the type.
  void beginSelection(int type);
  dbSelection& getSelection() { return selection; }
  const void* getParamBase() const { return paramBase; }
  // Installs the engine's hooks for clearing and refreshing cursors.
  static void installHooks();

 protected:
  // Called by the thread's commit or rollback through the reset hook.
  static void resetFromLink(dbL2List* link);
  static void refreshThreadCursors(dbDatabase& db, oid_t oid, bool removed);
  void bindDatabase();
  // Runs select(selector) under the evaluation budget with the bound
  // variables at base, then trusts the ids and fetches the first record.
  template <class Select>
  int runSelector(dbQuery& query, const void* base, Select select);
  void checkOwnRecord(oid_t oid);  // code 0 unless oid is a live record of this table
  // Every id selected now is a row of this table (selected from it, or checked).
  void trustSelectedIds();
  bool selectedIdsTrusted() const;
  // Brings the records a few places ahead of the current one towards the
  // processor, so that a walk in key order does not wait on each in turn.
  void prefetchAhead() const;
  dbOidTableMap& oidMap();

  dbThreadListNode link;              // membership in the thread's cursor list; alone when not linked
  dbDatabase* db = nullptr;           // borrowed; bound on first use when none
  dbTableDescriptor* table;           // borrowed; bound to db
  int8_t type;                        // the type of the latest selection
  int8_t defaultType;                 // the type given at construction
  dbSelection selection;              // the selected ids (selection mode)
  bool allRecords = false;            // walks the row chain instead of the selection
  oid_t firstId = 0, lastId = 0;      // the table's first and last row, in all-records mode
  uint32_t allRecordsCount = 0;       // the table's rows at selectAll, less removals through this cursor
  oid_t currId = 0;                   // the current record; 0 = none
  void* record;                       // the record buffer, or none
  uint32_t limit = selectionLimit;
  std::vector<uint32_t> bitmap;       // duplicate bitmap, one bit per oid; reused while large enough
  bool eliminateDuplicates = false;   // the bitmap is in force for this selection
  bool idsTrusted = false;            // see trustSelectedIds; valid while the database's
  uint64_t idsFreedMark = 0;          // count of freed ids stays at this mark
  bool prefetch = true;               // fetch the first record after a selection
  bool updateInProgress = false;      // this cursor itself writes; the refresh passes it by
  const void* paramBase = nullptr;    // base of bound variables while a select runs
  dbOidTableMap* map = nullptr;       // the database's map, valid while mapGeneration is current
  uint64_t mapGeneration = 0;
  dbDatabase* mapDatabase = nullptr;  // the database map belongs to
};

// The table descriptor registered for record type T (T::dbTableName); code 0
// when T's table is not registered.
template <class T>
dbTableDescriptor* dbTableOf() {
  dbTableDescriptor* table = dbTableDescriptor::findRegistered(T::dbTableName);
  dbCheck(table != nullptr);
  return table;
}

// A cursor over T's table with a T as its record buffer.
template <class T>
class dbCursor : public dbAnyCursor {
 public:
  explicit dbCursor(int type = dbCursorViewOnly) : dbAnyCursor(dbTableOf<T>(), type, &buffer) {}
  dbCursor(dbTableDescriptor* table, int type) : dbAnyCursor(table, type, &buffer) {}

  // The buffer; code 0 without a current record.
  T* get() {
    dbCheck(currId != 0);
    return &buffer;
  }
  T* operator->() { return get(); }
  T* currentOrNull() { return currId != 0 ? &buffer : nullptr; }
  // Positions on the record and returns it (code 0 when it is no record of T).
  T* at(dbReference<T> ref) {
    dbAnyCursor::at(ref);
    return &buffer;
  }
  T* next() {
    if (!dbAnyCursor::next()) return nullptr;
    fetch();
    return &buffer;
  }
  T* prev() {
    if (!dbAnyCursor::prev()) return nullptr;
    fetch();
    return &buffer;
  }
  dbReference<T> currentRef() const { return dbReference<T>(currId); }

 protected:
  T buffer;  // the record buffer the base fetches into
};

// True when the calling thread is attached to the database.
bool dbIsAttached(dbDatabase& db);

// Stores a new record in T's table and returns a reference to it; the record
// is not changed. Takes the exclusive lock.
oid_t dbInsertWithCursors(dbTableDescriptor* table, const void* record);
template <class T>
dbReference<T> insert(const T& record) {
  return dbReference<T>(dbInsertWithCursors(dbTableOf<T>(), &record));
}
