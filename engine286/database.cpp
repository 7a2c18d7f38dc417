#include "engine286/database.h"

#include <atomic>
#include <cstring>
#include <exception>

#include "platform/mapped_file.h"

std::atomic<dbDatabase::dbCrashPointHook> dbDatabase::crashPointHook{nullptr};

namespace {
std::atomic<uint32_t> nextOwnerId{1};
}  // namespace

dbDatabase::dbDatabase(int accessType, size_t initSize, size_t extensionQuantum, size_t initIndexSize, int nThreads)
    : accessType(accessType),
      initSize(initSize),
      extensionQuantum(extensionQuantum),
      initIndexSize(initIndexSize),
      nThreads(nThreads),
      holeLimit(dbFirstUserId, UINT32_MAX),
      threadSlot(std::make_unique<dbThreadContext<dbDatabaseThreadContext>>()) {}

dbDatabase::~dbDatabase() {
  // Not a close: the file keeps its dirty flag. Only this object's own
  // resources go (the mapping and the descriptor, and with it the file lock).
  closeFile();
}

dbDatabaseThreadContext* dbDatabase::threadContext() const { return threadSlot->get(); }

dbL2List& dbDatabase::threadCursorList() const {
  dbDatabaseThreadContext* ctx = threadContext();
  dbCheck(ctx != nullptr);  // the calling thread must be attached
  return ctx->cursorList;
}

void dbDatabase::attach() {
  if (threadSlot->get() != nullptr) return;
  auto ctx = std::make_unique<dbDatabaseThreadContext>();
  ctx->ownerId = nextOwnerId.fetch_add(1);
  threadSlot->set(ctx.get());
  dbCriticalSection cs(contextListMutex);
  contexts.push_back(std::move(ctx));
}

void dbDatabase::detach(int flags) {
  dbDatabaseThreadContext* ctx = threadContext();
  if (ctx == nullptr) return;
  // What the commit meets (a file that cannot grow for the batch, one that
  // can no longer be written) is raised only once the thread is detached as
  // asked: a thread that ends must not leave its context or a lock behind.
  std::exception_ptr commitFailure;
  if ((flags & dbCommitOnDetach) && !durabilityLost) {
    try {
      commit();
    } catch (...) {
      commitFailure = std::current_exception();
      if (ctx->readLocked || ctx->writeLocked) releaseLocks(ctx);
    }
  } else {
    {
      dbCriticalSection cs(monitor.section);
      if (modified) monitor.changesPending = true;
      if (ctx->readLocked || ctx->writeLocked) ctx->transactionTag = monitor.transactionCounter;
    }
    releaseLocks(ctx);
  }
  if (flags & dbDestroyContextOnDetach) {
    threadSlot->set(nullptr);
    dbCriticalSection cs(contextListMutex);
    for (auto it = contexts.begin(); it != contexts.end(); ++it) {
      if (it->get() == ctx) {
        contexts.erase(it);
        break;
      }
    }
  }
  if (commitFailure) std::rethrow_exception(commitFailure);
}

dbDatabase::LockState dbDatabase::getLockState() {
  dbCriticalSection cs(monitor.section);
  return LockState{monitor.readers,        monitor.writers, monitor.waitingReaders, monitor.waitingWriters,
                   monitor.upgradeWaiting, monitor.transactionCounter};
}

// ---- Index entries ----

oid_t* dbDatabase::committedIndex() const {
  return reinterpret_cast<oid_t*>(baseAddr + header->root[monitor.currentRoot].indexOffset);
}

void dbDatabase::setDirty(oid_t oid) {
  size_t page = oid / dbIndexPageEntries;
  monitor.dirtyMap[page >> 5] |= 1u << (page & 31);
}

bool dbDatabase::isDirtyPage(size_t page) const { return (monitor.dirtyMap[page >> 5] >> (page & 31)) & 1; }

void dbDatabase::clearDirtyPages(size_t fromPage, size_t toPage) {
  for (size_t page = fromPage; page < toPage; page++) monitor.dirtyMap[page >> 5] &= ~(1u << (page & 31));
}

void dbDatabase::setEntry(oid_t oid, uint32_t entry) {
  if (savepoint.active) saveIndexPage(oid / dbIndexPageEntries);
  currIndex[oid] = entry;
  setDirty(oid);
}

bool dbDatabase::isCommittedAndUnchanged(oid_t oid) const {
  // While a savepoint is kept, "committed" means "as at the savepoint": what
  // an earlier request of the batch made is copied before it changes.
  if (savepoint.active) return isUnchangedSinceSavepoint(oid);
  return oid < committedIndexSize && currIndex[oid] == committedIndex()[oid];
}

size_t dbDatabase::objectSize(uint32_t entry) const {
  uint32_t kind = entryKind(entry);
  if (kind == dbRecordObject) return reinterpret_cast<const dbRecord*>(baseAddr + entryOffset(entry))->size;
  return dbInternalObjectSize[kind];
}

char* dbDatabase::getObject(oid_t oid) const {
  uint32_t entry = getObjectEntry(oid);
  dbCheck(oid != dbInvalidId && !isFreeEntry(entry));
  return baseAddr + entryOffset(entry);
}

