#pragma once
// Which table each stored record belongs to.
//
// A stored record does not name its table, and the table rows of the
// metatable are records too. An object id that comes from outside (a client's
// reference) must therefore be checked against this map before a cursor reads
// the record by its table's layout: an id of another table, a freed id, 0, or
// an id past the object index is "no record", never another layout's bytes.
//
// The map is built from the row chains of the bound tables the first time a
// database is asked about, and kept by the cursors' insert and remove (every
// record change of the system goes through them). Changes of the running
// transaction are kept with an undo log: when the transaction ends the map
// learns, from the thread's commit or rollback, whether it committed (the
// committed root moved: the log is dropped) or rolled back (the log is undone).
//
// The map is rebuilt when the mapping or the set of bound tables changes (a
// close and a new open), and after a rollback to a savepoint. LIMITS: records inserted or removed by calling the
// record layer directly, bypassing cursors, are not seen until forget() is
// called; so forget() after such changes, and before destroying the database
// object.
//
// Thread-safe: one mutex per map.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "engine286/file_layout.h"
#include "engine286/thread_context.h"

class dbAnyCursor;
class dbDatabase;
class dbOidTableMap;
class dbTableDescriptor;

// A node of a thread's cursor list: a cursor, or a map's watch on the
// transaction that changed it (so that the map learns at once, from the
// thread's commit or rollback, which of the two ended it).
struct dbThreadListNode : dbL2List {
  dbAnyCursor* cursor = nullptr;  // the cursor this node links, or none
  dbOidTableMap* map = nullptr;   // the map whose changes this node watches, or none
};

class dbOidTableMap {
 public:
  // The map of this database, made on first use; lives until forget().
  static dbOidTableMap& of(dbDatabase& db);
  // Drops the map of this database (after a close, or a change that bypassed
  // the cursors); the next use rebuilds it.
  static void forget(dbDatabase& db);
  // Raised by every forget, so that a cursor holding a map knows to look again.
  static std::atomic<uint64_t> generation;

  // True when oid is below the working index's used size, names a live record,
  // and that record is a row of `table`. REQUIRES: the caller holds a lock.
  bool belongsTo(oid_t oid, const dbTableDescriptor* table);
  // Appends to `rows` the ids of ids[0..n), in their order, that are rows of
  // `table`: belongsTo for each, under one hold of the map. REQUIRES: the
  // caller holds a lock.
  void rowsOf(const oid_t* ids, size_t n, const dbTableDescriptor* table, std::vector<oid_t>& rows);
  // A new row of table (the caller holds the exclusive lock).
  void inserted(oid_t oid, const dbTableDescriptor* table);
  // A row that was removed.
  void removed(oid_t oid);
  // Called through the watch node when the changing thread's commit or
  // rollback releases its locks.
  void transactionEnded();
  // The node to link into the changing thread's cursor list while this map
  // holds changes of a running transaction; alone otherwise.
  dbThreadListNode& watchNode() { return watch; }

  explicit dbOidTableMap(dbDatabase& db) : db(db) { watch.map = this; }
  ~dbOidTableMap() { watch.unlink(); }
  dbOidTableMap(const dbOidTableMap&) = delete;
  dbOidTableMap& operator=(const dbOidTableMap&) = delete;

 private:
  void reconcile();  // REQUIRES: mutex held
  bool tablesChanged() const;
  void rebuild();
  void set(oid_t oid, oid_t tableOid);
  void noteChange();

  dbDatabase& db;  // borrowed; outlives the map (forget before destroying it)
  std::mutex mutex;
  dbThreadListNode watch;  // linked into the changing thread's cursor list while undo is open
  bool built = false;
  const void* builtHeader = nullptr;  // the mapping the map was built over
  uint64_t builtOpen = 0;               // the database's open it was built in (a restore replaces the file)
  uint64_t seenSavepointRollbacks = 0;  // the database's count when the map was built
  std::vector<std::pair<const dbTableDescriptor*, oid_t>> builtTables;  // the bound tables it was built from
  std::vector<oid_t> tableOf;         // by oid: the metatable row of its table, 0 when none
  // The running transaction's changes, as (oid, previous tableOf) in order.
  std::vector<std::pair<oid_t, oid_t>> undo;
  bool transactionOpen = false;   // undo (or a rebuild) belongs to a transaction not yet ended
  bool builtInTransaction = false;  // built while that transaction had uncommitted changes
  uint32_t transactionCounter = 0;  // the database's counter while that transaction runs
  uint32_t committedRoot = 0;       // the header's committed root when it began
};
