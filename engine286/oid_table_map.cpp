#include "engine286/oid_table_map.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "engine286/class.h"

namespace {

std::mutex registryMutex;
std::unordered_map<const dbDatabase*, std::unique_ptr<dbOidTableMap>>& registry() {
  static auto* maps = new std::unordered_map<const dbDatabase*, std::unique_ptr<dbOidTableMap>>;
  return *maps;
}

}  // namespace

std::atomic<uint64_t> dbOidTableMap::generation{0};

dbOidTableMap& dbOidTableMap::of(dbDatabase& db) {
  std::lock_guard<std::mutex> guard(registryMutex);
  auto& slot = registry()[&db];
  if (!slot) slot = std::make_unique<dbOidTableMap>(db);
  return *slot;
}

void dbOidTableMap::forget(dbDatabase& db) {
  std::lock_guard<std::mutex> guard(registryMutex);
  auto found = registry().find(&db);
  if (found != registry().end()) {
    if (db.getTransactionObserver() == found->second.get()) db.setTransactionObserver(nullptr);
    registry().erase(found);
  }
  generation.fetch_add(1);
}

bool dbOidTableMap::belongsTo(oid_t oid, const dbTableDescriptor* table) {
  if (table == nullptr || table->tableOid == 0 || !db.isOpen()) return false;
  // isLiveRecord compares against the working index's used size, so an id
  // past the index (or a negative one read as unsigned) is no record.
  if (oid < dbFirstUserId || !db.isLiveRecord(oid)) return false;
  std::lock_guard<std::mutex> guard(mutex);
  reconcile();
  return oid < tableOf.size() && tableOf[oid] == table->tableOid;
}

void dbOidTableMap::rowsOf(const oid_t* ids, size_t n, const dbTableDescriptor* table, std::vector<oid_t>& rows) {
  if (table == nullptr || table->tableOid == 0 || !db.isOpen()) return;
  std::lock_guard<std::mutex> guard(mutex);
  reconcile();
  constexpr size_t ahead = 32;  // ids in ascending order walk both arrays forwards
  for (size_t i = 0; i < n; i++) {
    if (i + ahead < n) {
      oid_t later = ids[i + ahead];
      db.prefetchEntry(later);
      if (later < tableOf.size()) dbDatabase::prefetchLine(&tableOf[later]);
    }
    oid_t oid = ids[i];
    if (oid >= dbFirstUserId && db.isLiveRecord(oid) && oid < tableOf.size() && tableOf[oid] == table->tableOid) {
      rows.push_back(oid);
    }
  }
}

void dbOidTableMap::inserted(oid_t oid, const dbTableDescriptor* table) {
  std::lock_guard<std::mutex> guard(mutex);
  reconcile();
  set(oid, table->tableOid);
}

void dbOidTableMap::removed(oid_t oid) {
  std::lock_guard<std::mutex> guard(mutex);
  reconcile();
  set(oid, 0);
}

bool dbOidTableMap::matchesFreshBuild() {
  std::lock_guard<std::mutex> guard(mutex);
  reconcile();
  std::vector<oid_t> fresh = walkRows();
  for (size_t oid = 0; oid < std::max(fresh.size(), tableOf.size()); oid++) {
    oid_t expected = oid < fresh.size() ? fresh[oid] : 0;
    if ((oid < tableOf.size() ? tableOf[oid] : 0) != expected) return false;
  }
  return true;
}

void dbOidTableMap::savepointTaken() {
  std::lock_guard<std::mutex> guard(mutex);
  if (!built) return;
  followCommits();
  requestStart = undo.size();
  requestLogged = true;
}

void dbOidTableMap::rolledBackToSavepoint() { rollBack(false); }

void dbOidTableMap::rolledBack() { rollBack(true); }

void dbOidTableMap::rollBack(bool wholeTransaction) {
  std::lock_guard<std::mutex> guard(mutex);
  if (!built) return;
  followCommits();
  if (!(wholeTransaction ? transactionLogged : requestLogged)) {
    built = false;  // rows changed before the map was built: walk them again
  } else {
    undoFrom(wholeTransaction ? 0 : requestStart);
  }
  if (wholeTransaction) forgetLog();
}

void dbOidTableMap::set(oid_t oid, oid_t tableOid) {
  if (oid >= tableOf.size()) tableOf.resize(size_t(oid) + 1 + tableOf.size() / 2, 0);
  undo.emplace_back(oid, tableOf[oid]);
  tableOf[oid] = tableOid;
}

void dbOidTableMap::undoFrom(size_t position) {
  for (size_t i = undo.size(); i > position; i--) tableOf[undo[i - 1].first] = undo[i - 1].second;
  undo.resize(position);
}

void dbOidTableMap::forgetLog() {
  undo.clear();
  requestStart = 0;
  requestLogged = transactionLogged = true;
}

void dbOidTableMap::followCommits() {
  // A commit keeps every change made before it: the log up to now is
  // history. A change made after it found the count raised already.
  uint64_t commits = db.getCommitCount();
  if (commits == seenCommits) return;
  seenCommits = commits;
  forgetLog();
}

void dbOidTableMap::reconcile() {
  if (!built || db.getTransactionObserver() != this || builtHeader != db.getHeader() ||
      builtOpen != db.getOpenSerial() || tablesChanged()) {
    rebuild();
  }
  followCommits();
}

bool dbOidTableMap::tablesChanged() const {
  size_t i = 0;
  for (const dbTableDescriptor* table = db.tables; table != nullptr; table = table->nextBound, i++) {
    if (i >= builtTables.size() || builtTables[i].first != table || builtTables[i].second != table->tableOid) {
      return true;
    }
  }
  return i != builtTables.size();
}

void dbOidTableMap::rebuild() {
  rebuilds.fetch_add(1);
  // Events told to another map (or to none) meanwhile were missed: from now
  // on this map hears them.
  db.setTransactionObserver(this);
  built = true;
  builtHeader = db.getHeader();
  builtOpen = db.getOpenSerial();
  builtTables.clear();
  for (const dbTableDescriptor* table = db.tables; table != nullptr; table = table->nextBound) {
    builtTables.emplace_back(table, table->tableOid);
  }
  seenCommits = db.getCommitCount();
  forgetLog();
  tableOf = walkRows();
  // Rows the running transaction changed before now are in the map but not
  // in the log: a rollback of them walks the rows again.
  if (db.isModified()) requestLogged = transactionLogged = false;
}

std::vector<oid_t> dbOidTableMap::walkRows() const {
  std::vector<oid_t> rows(db.getWorkingUsedSize(), 0);
  for (dbTableDescriptor* table = db.tables; table != nullptr; table = table->nextBound) {
    if (table->tableOid == 0 || !db.isLiveRecord(table->tableOid)) continue;
    const dbTable* row = reinterpret_cast<const dbTable*>(db.getRow(table->tableOid));
    oid_t oid = row->firstRow;
    // Bounded by the row count, so a damaged chain cannot loop.
    for (uint32_t n = 0; oid != 0 && n < row->nRows && db.isLiveRecord(oid); n++) {
      if (oid < rows.size()) rows[oid] = table->tableOid;
      oid = db.getRow(oid)->next;
    }
  }
  return rows;
}
