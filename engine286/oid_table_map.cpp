#include "engine286/oid_table_map.h"

#include <memory>
#include <unordered_map>

#include "engine286/class.h"
#include "engine286/database.h"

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
  registry().erase(&db);
  generation.fetch_add(1);
}

void dbOidTableMap::transactionEnded() {
  std::lock_guard<std::mutex> guard(mutex);
  if (built) reconcile();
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
  noteChange();
  set(oid, table->tableOid);
}

void dbOidTableMap::removed(oid_t oid) {
  std::lock_guard<std::mutex> guard(mutex);
  reconcile();
  noteChange();
  set(oid, 0);
}

void dbOidTableMap::set(oid_t oid, oid_t tableOid) {
  if (oid >= tableOf.size()) tableOf.resize(size_t(oid) + 1 + tableOf.size() / 2, 0);
  undo.emplace_back(oid, tableOf[oid]);
  tableOf[oid] = tableOid;
}

void dbOidTableMap::noteChange() {
  if (transactionOpen) return;
  transactionOpen = true;
  transactionCounter = db.getLockState().transactionCounter;
  committedRoot = db.getHeader()->committedRoot;
}

void dbOidTableMap::reconcile() {
  // A rollback to a savepoint undoes one request of a batch: the row chains
  // say what is left.
  if (!built || builtHeader != db.getHeader() || builtOpen != db.getOpenSerial() || tablesChanged() ||
      seenSavepointRollbacks != db.getSavepointRollbacks()) {
    rebuild();
  }
  if (!transactionOpen) return;
  if (db.getLockState().transactionCounter == transactionCounter) return;
  // The transaction of the logged changes has ended. A commit of changes
  // always moves the committed root; a rollback leaves it.
  bool committed = db.getHeader()->committedRoot != committedRoot;
  bool rebuildNeeded = !committed && builtInTransaction;
  if (!committed && !rebuildNeeded) {
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) tableOf[it->first] = it->second;
  }
  undo.clear();
  transactionOpen = false;
  builtInTransaction = false;
  if (rebuildNeeded) rebuild();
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
  built = true;
  builtHeader = db.getHeader();
  builtOpen = db.getOpenSerial();
  seenSavepointRollbacks = db.getSavepointRollbacks();
  builtTables.clear();
  for (const dbTableDescriptor* table = db.tables; table != nullptr; table = table->nextBound) {
    builtTables.emplace_back(table, table->tableOid);
  }
  undo.clear();
  transactionOpen = false;
  builtInTransaction = false;
  tableOf.assign(db.getWorkingUsedSize(), 0);
  for (dbTableDescriptor* table = db.tables; table != nullptr; table = table->nextBound) {
    if (table->tableOid == 0 || !db.isLiveRecord(table->tableOid)) continue;
    const dbTable* row = reinterpret_cast<const dbTable*>(db.getRow(table->tableOid));
    oid_t oid = row->firstRow;
    // Bounded by the row count, so a damaged chain cannot loop.
    for (uint32_t n = 0; oid != 0 && n < row->nRows && db.isLiveRecord(oid); n++) {
      if (oid < tableOf.size()) tableOf[oid] = table->tableOid;
      oid = db.getRow(oid)->next;
    }
  }
  if (db.isModified()) {
    // Uncommitted rows are in the map now: a rollback must rebuild it.
    noteChange();
    builtInTransaction = true;
  }
}
