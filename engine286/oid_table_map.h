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
// record change of the system goes through them). Those changes are logged
// (id, previous table) from the last commit on, so that the end of a request
// or a transaction costs what it changed, never a walk of every row:
//   - the database tells the map (dbTransactionObserver) when a soft commit
//     takes a savepoint: the log's length then is where the next request's
//     changes begin; a rollback to the savepoint undoes the log from there,
//     a whole rollback undoes all of it;
//   - a commit drops the log; the map sees it as a raised commit count
//     before its next use or event, whichever thread committed.
// INVARIANT (under the map's mutex, while built): tableOf is tableOf at the
// last commit with the log's changes applied in order; when requestLogged,
// the log's entries from requestStart on are exactly the changes since the
// savepoint the running request works from; when transactionLogged, the log
// holds every change since the last commit. A rollback the log cannot undo
// (the map was built while the transaction had changes of its own), a new
// open (the file may have been replaced) and a change of the bound tables
// make the map walk the rows again at its next use.
//
// LIMITS: records inserted or removed by calling the record layer directly,
// bypassing cursors, are not seen until forget() is called; so forget() after
// such changes, and before destroying the database object.
//
// Thread-safe: one mutex per map. The database's events come under its
// exclusive lock; lookups come under a lock of the caller's.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "engine286/database.h"
#include "engine286/file_layout.h"

class dbTableDescriptor;

class dbOidTableMap final : private dbTransactionObserver {
 public:
  // The map of this database, made on first use; lives until forget().
  static dbOidTableMap& of(dbDatabase& db);
  // Drops the map of this database (after a close, or a change that bypassed
  // the cursors); the next use rebuilds it. REQUIRES: the database object
  // still exists.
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

  // For tests: the walks over every row made so far, and whether the map,
  // brought up to date, equals one built afresh from the row chains.
  // REQUIRES (the second): the caller holds a lock.
  uint64_t rebuildCount() const { return rebuilds.load(); }
  bool matchesFreshBuild();

  explicit dbOidTableMap(dbDatabase& db) : db(db) {}
  dbOidTableMap(const dbOidTableMap&) = delete;
  dbOidTableMap& operator=(const dbOidTableMap&) = delete;

 private:
  void savepointTaken() override;
  void rolledBackToSavepoint() override;
  void rolledBack() override;

  // Undoes the running request's changes, or the whole transaction's.
  void rollBack(bool wholeTransaction);

  // REQUIRES for the rest: mutex held.
  void reconcile();
  void followCommits();
  bool tablesChanged() const;
  void rebuild();
  void set(oid_t oid, oid_t tableOid);
  void undoFrom(size_t position);
  void forgetLog();
  std::vector<oid_t> walkRows() const;

  dbDatabase& db;  // borrowed; outlives the map (forget before destroying it)
  std::mutex mutex;
  bool built = false;  // false: the next use rebuilds; events are ignored meanwhile
  const void* builtHeader = nullptr;  // the mapping the map was built over
  uint64_t builtOpen = 0;             // the database's open it was built in (a restore replaces the file)
  std::vector<std::pair<const dbTableDescriptor*, oid_t>> builtTables;  // the bound tables it was built from
  std::vector<oid_t> tableOf;  // by oid: the metatable row of its table, 0 when none
  // The changes since the last commit, as (oid, previous tableOf) in order.
  std::vector<std::pair<oid_t, oid_t>> undo;
  size_t requestStart = 0;         // undo's length when the running request's savepoint was taken
  bool requestLogged = true;       // undo from requestStart holds all the running request's changes
  bool transactionLogged = true;   // undo holds every change since the last commit
  uint64_t seenCommits = 0;        // the database's commit count when undo was last dropped
  std::atomic<uint64_t> rebuilds{0};  // see rebuildCount
};
