// The database lock (shared and exclusive, writers first, one upgrader) and the
// transactions: commit by shadow paging, rollback by restoring the working index.
//
// Commit order, which defines what a crash leaves: free what the transaction
// replaced, flush, switch committedRoot to the working root, flush again, then
// bring the other index area up to date for the next transaction.
//
// Group commit keeps several requests in one transaction: each ends with a
// soft commit (its changes kept, a savepoint taken, the lock released) and
// the batch reaches the disk through the same commit. The savepoint holds the
// index pages as they were, lazily (a page is saved before its first change),
// the working root and the allocator's positions; objects that an earlier
// request made are copied again before a later one changes them, so a
// rollback to the savepoint is a copy of the saved pages back.

#include <algorithm>
#include <cstring>
#include <thread>

#include "engine286/database.h"
#include "platform/mapped_file.h"

namespace {
const char* const kUnwritableText = "Database file can no longer be written: restart the server";
const char* const kFlushFailedText = "Failed to flush database file";
}  // namespace

void dbDatabase::refreshIndexPointers() {
  // Under the monitor's section. A commit's second half reads these without
  // it; a reader taking the shared lock meanwhile stores what they already
  // hold (the commit changes them, and the roots they come from, only under
  // the section), so the two never disagree.
  uint32_t c = monitor.currentRoot;
  const dbRoot& working = header->root[1 - c];
  currIndex.store(reinterpret_cast<oid_t*>(baseAddr + working.indexOffset), std::memory_order_release);
  currIndexSize.store(working.usedOids, std::memory_order_relaxed);
  committedIndexSize.store(header->root[c].usedOids, std::memory_order_relaxed);
}

bool dbDatabase::acquireLock(dbLockType type) {
  dbDatabaseThreadContext* ctx = threadContext();
  dbCheck(ctx != nullptr && header != nullptr);
  // A reader asking again (each lookup of a cursor does) already has the
  // pointers it took the lock with, and nothing changes them while it reads:
  // it need not queue for the monitor with every other reader.
  if (type == dbSharedLock && ctx->readLocked) return true;
  if (type == dbExclusiveLock && durabilityLost) refuseUnwritable(ctx);
  // A reader beside others would wait for them to upgrade, or deadlock with
  // another upgrader: a request that only reads must fail loudly instead.
  if (type == dbExclusiveLock) dbCheck(!ctx->sharedOnly);
  if (type == dbExclusiveLock) {
    if (ctx->writeLocked) {
      dbCriticalSection cs(monitor.section);
      if (monitor.ownerId != ctx->ownerId) reportError(LockRevoked);
    } else {
      bool mustWait = false;
      if (ctx->readLocked) {
        {
          dbCriticalSection cs(monitor.section);
          dbCheck(monitor.writers == 0);
          if (ctx->heldAsLong) monitor.longReaders -= 1;
          ctx->heldAsLong = false;
          if (monitor.readers == 1) {
            monitor.writers = 1;
            monitor.readers = 0;
          } else {
            if (monitor.upgradeWaiting) reportError(Deadlock);
            monitor.upgradeWaiting = true;
            monitor.waitingWriters += 1;
            mustWait = true;
          }
        }
        // The last other reader to leave hands the lock over: writers 1, readers 0.
        if (mustWait) monitor.upgradeWait.wait();
        ctx->readLocked = false;
      } else {
        {
          dbCriticalSection cs(monitor.section);
          if (monitor.writers != 0 || monitor.readers != 0) {
            monitor.waitingWriters += 1;
            mustWait = true;
          } else {
            monitor.writers = 1;
          }
        }
        if (mustWait) monitor.writerWait.wait();
      }
      {
        dbCriticalSection cs(monitor.section);
        monitor.ownerId = ctx->ownerId;
        ctx->writeLocked = true;
      }
      // A flush failed while this thread waited: it must write nothing.
      if (durabilityLost) refuseUnwritable(ctx);
    }
  } else if (!ctx->readLocked && !ctx->writeLocked) {
    bool mustWait = false;
    {
      dbCriticalSection cs(monitor.section);
      // The waiting writer waits for a long reader anyway (setLongReader).
      const bool passesWaitingWriter = !ctx->longReader && monitor.longReaders != 0 && !monitor.upgradeWaiting;
      if (monitor.writers != 0 || (monitor.waitingWriters != 0 && !passesWaitingWriter)) {
        monitor.waitingReaders += 1;
        mustWait = true;
      } else {
        monitor.readers += 1;
        if (ctx->longReader) monitor.longReaders += 1;
        ctx->heldAsLong = ctx->longReader;
      }
    }
    if (mustWait) {
      monitor.readerWait.wait();
      // The writer that left handed the lock over; counted as long from now.
      dbCriticalSection cs(monitor.section);
      if (ctx->longReader) monitor.longReaders += 1;
      ctx->heldAsLong = ctx->longReader;
    }
    ctx->readLocked = true;
  }
  dbCriticalSection cs(monitor.section);
  refreshIndexPointers();
  return true;
}

bool dbDatabase::isBatchPending() {
  dbCriticalSection cs(monitor.section);
  return modified;
}

void dbDatabase::setLongReader(bool longReader) {
  dbDatabaseThreadContext* ctx = threadContext();
  dbCheck(ctx != nullptr);
  ctx->longReader = longReader;
}

void dbDatabase::setSharedOnly(bool sharedOnly) {
  dbDatabaseThreadContext* ctx = threadContext();
  dbCheck(ctx != nullptr);
  ctx->sharedOnly = sharedOnly;
}

void dbDatabase::releaseLocks(dbDatabaseThreadContext* ctx) {
  dbResetThreadCursors(ctx->cursorList);
  if (ctx->writeLocked) {
    dbCriticalSection cs(monitor.section);
    monitor.writers -= 1;
    monitor.ownerId = 0;
    dbCheck(monitor.writers == 0 && !monitor.upgradeWaiting);
    if (monitor.waitingWriters != 0) {
      monitor.waitingWriters -= 1;
      monitor.writers = 1;
      monitor.writerWait.signal(1);
    } else if (monitor.waitingReaders != 0) {
      unsigned n = monitor.waitingReaders;
      monitor.readers = n;
      monitor.waitingReaders = 0;
      monitor.readerWait.signal(n);
    }
  } else if (ctx->readLocked) {
    dbCriticalSection cs(monitor.section);
    monitor.readers -= 1;
    if (ctx->heldAsLong) monitor.longReaders -= 1;
    ctx->heldAsLong = false;
    if (monitor.readers == 1 && monitor.upgradeWaiting) {
      monitor.upgradeWaiting = false;
      monitor.waitingWriters -= 1;
      monitor.writers = 1;
      monitor.readers = 0;
      monitor.upgradeWait.signal(1);
    } else if (monitor.readers == 0 && monitor.waitingWriters != 0) {
      monitor.waitingWriters -= 1;
      monitor.writers = 1;
      monitor.writerWait.signal(1);
    }
  }
  ctx->readLocked = false;
  ctx->writeLocked = false;
}

void dbDatabase::flushView() {
  int rc = file->flush();
  if (rc == 0) return;
  // After a failed fdatasync the kernel may never write some pages again,
  // whatever later flushes say: nothing more can be made durable.
  markFileUnwritable(rc);
  try {
    reportError(FileError, kFlushFailedText, rc);
  } catch (const dbException&) {
    // raised again below, as what it is
  }
  throw dbFileUnwritable(FileError, kFlushFailedText, rc);
}

void dbDatabase::markFileUnwritable(int errorCode) {
  dbFileFaultListener listener;
  {
    // The first failure's code is the one every refusal carries.
    std::lock_guard<std::mutex> guard(faultListenerMutex);
    if (durabilityLost) return;
    unwritableCode = errorCode;
    durabilityLost = true;
    listener = faultListener;
  }
  if (listener) listener(errorCode);
}

void dbDatabase::refuseUnwritable(dbDatabaseThreadContext* ctx) {
  if (ctx->readLocked || ctx->writeLocked) releaseLocks(ctx);
  // The failure was written when it happened; each refusal is not news.
  throw dbFileUnwritable(FileError, kUnwritableText, unwritableCode.load());
}

void dbDatabase::commit() {
  dbDatabaseThreadContext* ctx = threadContext();
  if (ctx == nullptr) return;
  if (durabilityLost) refuseUnwritable(ctx);
  bool somethingToCommit;
  {
    dbCriticalSection cs(monitor.section);
    if (ctx->writeLocked && monitor.ownerId != ctx->ownerId) reportError(LockRevoked);
    somethingToCommit = modified && !monitor.committing &&
                        (monitor.changesPending || ctx->writeLocked || ctx->transactionTag == monitor.transactionCounter);
  }
  if (!somethingToCommit) {
    if (ctx->readLocked || ctx->writeLocked) releaseLocks(ctx);
    return;
  }
  if (!ctx->writeLocked) acquireLock(dbExclusiveLock);
  commitWithLock(ctx);
}

void dbDatabase::commitWithLock(dbDatabaseThreadContext* ctx) {
  uint64_t covered;
  {
    std::lock_guard<std::mutex> group(groupMutex);
    covered = pendingTicket;
  }
  uint32_t c = header->committedRoot;
  uint32_t w = 1 - c;
  dbRoot* roots = header->root;

  // 1. An index that grew moves to a new area for the next working copy. The
  // committed area is freed only after step 3 has read it; protecting its
  // bitmap now means that freeing it then allocates nothing.
  bool indexGrew = roots[w].indexCapacity > roots[c].indexCapacity;
  offs_t oldCommittedArea = 0;
  size_t oldCommittedAreaSize = 0;
  try {
    // The committing thread's own request ends here too: what it replaced of
    // the batch's earlier requests is freed like everything replaced.
    if (savepoint.active) finishSavepoint();
    if (indexGrew) {
      offs_t area = allocateSpace(size_t(roots[w].indexCapacity) * sizeof(oid_t));
      roots[w].nextIndexOffset = area;
      roots[w].nextIndexCapacity = roots[w].indexCapacity;
      oldCommittedArea = roots[c].indexOffset;
      oldCommittedAreaSize = size_t(roots[c].indexCapacity) * sizeof(oid_t);
      protectBitmap(oldCommittedArea, oldCommittedAreaSize);
    }
    crashPoint("commit.reserved");
  } catch (const dbOutOfSpace&) {
    // The file cannot grow for the batch, and nothing of it is written yet:
    // it is dropped whole, each of its requests told so, and the database
    // goes on from its committed state.
    dropPendingTickets(true);
    rollbackWithLock();
    releaseLocks(ctx);
    groupDone.notify_all();
    throw;
  }

  // 2. Downgrade to a read lock; readers waiting now see the new state.
  {
    dbCriticalSection cs(monitor.section);
    monitor.committing = true;
    monitor.writers -= 1;
    monitor.readers += 1;
    monitor.ownerId = 0;
    if (monitor.waitingReaders != 0) {
      unsigned n = monitor.waitingReaders;
      monitor.readers += n;
      monitor.waitingReaders = 0;
      monitor.readerWait.signal(n);
    }
  }
  ctx->writeLocked = false;
  ctx->readLocked = true;

  // From the first flush on, a failure leaves the file holding some of the
  // batch and maybe not the rest, and after a failed flush the kernel may
  // never write some pages again: nothing can be made durable any more.
  const oid_t* committed = reinterpret_cast<const oid_t*>(baseAddr + roots[c].indexOffset);
  size_t committedSize = committedIndexSize;
  size_t fullPages = committedSize / dbIndexPageEntries;
  try {
    // 3. Free the committed copies of everything the transaction replaced.
    auto freeReplaced = [&](size_t oid) {
      uint32_t old = committed[oid];
      if (old != currIndex[oid] && !isFreeEntry(old)) freeSpace(entryOffset(old), objectSize(old));
    };
    for (size_t page = 0; page < fullPages; page++) {
      if (!isDirtyPage(page)) continue;
      for (size_t oid = page * dbIndexPageEntries; oid < (page + 1) * dbIndexPageEntries; oid++) freeReplaced(oid);
    }
    for (size_t oid = fullPages * dbIndexPageEntries; oid < committedSize; oid++) freeReplaced(oid);
    if (indexGrew) freeSpace(oldCommittedArea, oldCommittedAreaSize);
    crashPoint("commit.freed");

    // 4-6. Flush, switch, flush: from here the transaction is durable.
    flushView();
    crashPoint("commit.flushed");
    {
      dbCriticalSection cs(monitor.section);
      header->committedRoot = w;
    }
    crashPoint("commit.switched");
    flushView();
    crashPoint("commit.durable");
  } catch (const dbException& e) {
    loseDurability(ctx, e.getErrCode() == FileError ? e.getArg() : 0);
    throw;
  } catch (...) {
    loseDurability(ctx, 0);
    throw;
  }
  commitCount += 1;
  {
    std::lock_guard<std::mutex> group(groupMutex);
    durableTicket = std::max(durableTicket, covered);
  }
  groupDone.notify_all();

  // 8. Bring the index of the old committed root, the next working one, up
  // to date. Readers holding the shared lock still use root w's.
  size_t usedPages = (size_t(currIndexSize) + dbIndexPageEntries - 1) / dbIndexPageEntries;
  if (!indexGrew) {
    oid_t* next = reinterpret_cast<oid_t*>(baseAddr + roots[c].indexOffset);
    for (size_t page = 0; page < fullPages; page++) {
      if (!isDirtyPage(page)) continue;
      std::memcpy(next + page * dbIndexPageEntries, currIndex + page * dbIndexPageEntries, dbPageSize);
    }
    size_t tail = fullPages * dbIndexPageEntries;
    if (currIndexSize > tail) std::memcpy(next + tail, currIndex + tail, (currIndexSize - tail) * sizeof(oid_t));
  } else {
    roots[c].indexOffset = roots[w].nextIndexOffset;
    roots[c].indexCapacity = roots[w].nextIndexCapacity;
    roots[c].nextIndexOffset = roots[w].indexOffset;
    roots[c].nextIndexCapacity = roots[w].indexCapacity;
    std::memcpy(baseAddr + roots[c].indexOffset, currIndex, size_t(currIndexSize) * sizeof(oid_t));
  }
  crashPoint("commit.copied");

  // 7 and 9. The old committed root becomes the next working root, under
  // the section: a reader taking the shared lock reads the roots there.
  {
    dbCriticalSection cs(monitor.section);
    roots[c].usedOids = currIndexSize;
    roots[c].freeOidList = roots[w].freeOidList;
    clearDirtyPages(0, std::max(usedPages, (committedSize + dbIndexPageEntries - 1) / dbIndexPageEntries));
    modified = false;
    monitor.changesPending = false;
    monitor.committing = false;
    monitor.currentRoot = w;
    monitor.transactionCounter += 1;
    refreshIndexPointers();
  }
  copiedBitmapPages.clear();  // every bitmap page is committed again

  // 10.
  releaseLocks(ctx);
}

void dbDatabase::loseDurability(dbDatabaseThreadContext* ctx, int errorCode) {
  // Stop here rather than answer later requests as durable, and write
  // nothing more into the file, not even a rollback: which root the disk
  // holds is unknown, and a write into either could spoil it. Every wait for
  // durability and every exclusive lock fails from now on; the next open
  // recovers the last state that reached the disk. Readers still inside the
  // working state finish there.
  markFileUnwritable(errorCode);
  {
    dbCriticalSection cs(monitor.section);
    monitor.committing = false;
  }
  releaseLocks(ctx);
  dropPendingTickets(false);
  groupDone.notify_all();
}

void dbDatabase::rollback() {
  dbDatabaseThreadContext* ctx = threadContext();
  if (ctx == nullptr) return;
  // Only the holder of the exclusive lock has changes of its own: every
  // request ends under the lock, in a soft commit (its changes are the
  // batch's from then on) or here. A thread without the lock that undid
  // "everything modified" would undo requests already answered, even ones
  // that soft-commit while it waits for the lock. The savepoint is read only
  // under the lock: a commit in progress turns it off without it. Once the
  // file is unwritable an undo writes into it too: the locks are released
  // and nothing more.
  if (ctx->writeLocked && !durabilityLost) {
    if (savepoint.active) {
      rollbackToSavepoint();  // the batch's earlier requests wait for their commit
    } else if (modified) {
      rollbackWithLock();
    }
  }
  if (ctx->readLocked || ctx->writeLocked) releaseLocks(ctx);
}

void dbDatabase::rollbackWithLock() {
  idsFreed.fetch_add(1, std::memory_order_relaxed);
  // Back to the committed state: a savepoint of the batch means nothing now.
  savepoint.active = false;
  for (size_t page : savepoint.savedPages) savepoint.spare.push_back(std::move(savepoint.pages[page]));
  savepoint.savedPages.clear();
  savepoint.retiredAreas.clear();
  {
    uint32_t c = header->committedRoot;
    uint32_t w = 1 - c;
    dbRoot* roots = header->root;
    resetAllocator();
    const oid_t* committed = reinterpret_cast<const oid_t*>(baseAddr + roots[c].indexOffset);
    size_t pages = (size_t(committedIndexSize) + dbIndexPageEntries - 1) / dbIndexPageEntries;
    size_t workingPages = (size_t(currIndexSize) + dbIndexPageEntries - 1) / dbIndexPageEntries;
    if (roots[w].indexOffset == roots[c].nextIndexOffset) {
      for (size_t page = 0; page < pages; page++) {
        if (!isDirtyPage(page)) continue;
        std::memcpy(currIndex + page * dbIndexPageEntries, committed + page * dbIndexPageEntries, dbPageSize);
      }
    } else {
      std::memcpy(baseAddr + roots[c].nextIndexOffset, committed, pages * dbPageSize);
    }
    roots[w].indexCapacity = roots[c].nextIndexCapacity;
    roots[w].usedOids = roots[c].usedOids;
    roots[w].freeOidList = roots[c].freeOidList;
    roots[w].indexOffset = roots[c].nextIndexOffset;
    {
      dbCriticalSection cs(monitor.section);
      clearDirtyPages(0, std::max(pages, workingPages));
      modified = false;
      monitor.changesPending = false;
      monitor.transactionCounter += 1;
      refreshIndexPointers();
    }
    clearLastRowLinks();
  }
  wholeRollbacks.fetch_add(1);
  // The requests soft-committed since the last commit are undone with it.
  dropPendingTickets(false);
  if (dbTransactionObserver* observer = transactionObserver.load()) observer->rolledBack();
}

// ---- Group commit ----

namespace {

// The thread may ask about the ticket until it has waited for its newest.
void holdTicket(dbDatabaseThreadContext* ctx, uint64_t ticket) {
  if (ctx->heldFromTicket == 0) ctx->heldFromTicket = ticket;
  ctx->heldToTicket = std::max(ctx->heldToTicket, ticket);
}

}  // namespace

uint64_t dbDatabase::newestHeldTicket(dbDatabaseThreadContext* ctx) {
  std::lock_guard<std::mutex> group(groupMutex);
  return ctx->heldToTicket;
}

uint64_t dbDatabase::settledTicket() const {
  return droppedBatches.empty() ? durableTicket : std::max(durableTicket, droppedBatches.back().last);
}

void dbDatabase::dropPendingTickets(bool outOfSpace, uint64_t upTo) {
  std::lock_guard<std::mutex> group(groupMutex);
  uint64_t first = settledTicket() + 1;
  uint64_t last = std::min(upTo, pendingTicket);
  if (first > last) return;
  if (!droppedBatches.empty() && droppedBatches.back().last + 1 == first &&
      droppedBatches.back().outOfSpace == outOfSpace) {
    droppedBatches.back().last = last;
  } else {
    droppedBatches.push_back(DroppedBatch{first, last, outOfSpace});
  }
  pruneDroppedBatches();
}

bool dbDatabase::settledOutcome(uint64_t ticket, dbBatchOutcome& outcome) const {
  // A dropped batch first: a later commit settles the tickets after it, not
  // its own.
  for (const DroppedBatch& batch : droppedBatches) {
    if (ticket >= batch.first && ticket <= batch.last) {
      outcome = batch.outOfSpace ? dbBatchOutOfSpace : dbBatchFailed;
      return true;
    }
  }
  if (ticket <= durableTicket) {
    outcome = dbBatchDurable;
    return true;
  }
  if (durabilityLost) {
    outcome = dbBatchFailed;
    return true;
  }
  return false;
}

void dbDatabase::pruneDroppedBatches() {
  if (droppedBatches.empty()) return;
  // A ticket is asked about only by the thread it was handed to, and only
  // while that thread holds it: what lies below every held ticket is
  // never asked about again. So at most one batch per thread is kept.
  uint64_t oldestHeld = UINT64_MAX;
  {
    dbCriticalSection cs(contextListMutex);
    for (const auto& ctx : contexts) {
      if (ctx->heldFromTicket != 0) oldestHeld = std::min(oldestHeld, ctx->heldFromTicket);
    }
  }
  std::erase_if(droppedBatches, [&](const DroppedBatch& batch) { return batch.last < oldestHeld; });
}

uint64_t dbDatabase::softCommit() {
  dbDatabaseThreadContext* ctx = threadContext();
  if (ctx == nullptr) return 0;
  if (!ctx->writeLocked) {
    uint64_t ticket = 0;
    if (ctx->readLocked) {
      // A reader saw the working state, pending changes included. A commit
      // running beside it clears the mark, under the section, once durable.
      bool pendingSeen;
      {
        dbCriticalSection cs(monitor.section);
        pendingSeen = modified;
      }
      if (pendingSeen) {
        std::lock_guard<std::mutex> group(groupMutex);
        ticket = pendingTicket;
        if (ticket != 0) holdTicket(ctx, ticket);
      }
      releaseLocks(ctx);
    }
    return std::max(ticket, newestHeldTicket(ctx));
  }
  {
    dbCriticalSection cs(monitor.section);
    if (monitor.ownerId != ctx->ownerId) reportError(LockRevoked);
  }
  if (!modified) {
    releaseLocks(ctx);
    return newestHeldTicket(ctx);
  }
  if (savepoint.active) finishSavepoint();
  beginSavepoint();
  uint64_t ticket;
  {
    std::lock_guard<std::mutex> group(groupMutex);
    ticket = ++pendingTicket;
    holdTicket(ctx, ticket);
  }
  {
    dbCriticalSection cs(monitor.section);
    monitor.changesPending = true;
    ctx->transactionTag = monitor.transactionCounter;
  }
  releaseLocks(ctx);
  return ticket;
}

dbDatabase::dbBatchOutcome dbDatabase::waitForBatch(uint64_t ticket) {
  if (ticket == 0) return dbBatchDurable;
  dbDatabaseThreadContext* self = threadContext();
  std::unique_lock<std::mutex> group(groupMutex);
  for (;;) {
    dbBatchOutcome outcome;
    if (settledOutcome(ticket, outcome)) {
      if (self != nullptr && ticket >= self->heldToTicket) {
        self->heldFromTicket = self->heldToTicket = 0;
        pruneDroppedBatches();
      }
      return outcome;
    }
    if (leaderActive) {
      groupDone.wait(group);
      continue;
    }
    leaderActive = true;
    group.unlock();
    // Let the requests that run or wait for the lock join this batch, for
    // a short moment at most.
    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(groupDelayUs.load());
    for (;;) {
      {
        dbCriticalSection cs(monitor.section);
        if (monitor.writers == 0 && monitor.waitingWriters == 0) break;
      }
      if (std::chrono::steady_clock::now() >= until) break;
      std::this_thread::yield();
    }
    bool failed = false;
    try {
      acquireLock(dbExclusiveLock);
      uint64_t covered;
      {
        std::lock_guard<std::mutex> guard(groupMutex);
        covered = pendingTicket;
      }
      commit();
      std::lock_guard<std::mutex> guard(groupMutex);
      // Everything handed out before the lock was taken is settled now
      // (committed here or by another commit before, or dropped).
      durableTicket = std::max(durableTicket, covered);
    } catch (const dbOutOfSpace&) {
      // The commit dropped the batch itself and released its locks; another
      // request may hold the lock by now.
    } catch (...) {
      failed = true;
    }
    if (failed) {
      // The batch cannot reach the disk: drop it whole, so that no reply
      // claims what a crash would lose. (Holding the lock, or with every
      // lock refused after a lost flush, no ticket is handed out meanwhile.)
      uint64_t lost;
      {
        std::lock_guard<std::mutex> guard(groupMutex);
        lost = pendingTicket;
      }
      try {
        dbDatabaseThreadContext* ctx = threadContext();
        if (!durabilityLost) {
          savepoint.active = false;
          if (ctx != nullptr && !ctx->writeLocked && !ctx->readLocked) acquireLock(dbExclusiveLock);
          if (ctx != nullptr && ctx->writeLocked) rollbackWithLock();
        }
        if (ctx != nullptr && (ctx->readLocked || ctx->writeLocked)) releaseLocks(ctx);
      } catch (...) {
      }
      // Whatever could not be undone is answered as failed all the same.
      dropPendingTickets(false, lost);
    }
    group.lock();
    leaderActive = false;
    groupDone.notify_all();
  }
}

void dbDatabase::saveIndexPage(size_t page) {
  if (page * dbIndexPageEntries >= savepoint.usedSize || savepoint.pages[page] != nullptr) return;
  std::unique_ptr<oid_t[]> copy;
  if (!savepoint.spare.empty()) {
    copy = std::move(savepoint.spare.back());
    savepoint.spare.pop_back();
  } else {
    copy = std::make_unique<oid_t[]>(dbIndexPageEntries);
  }
  std::memcpy(copy.get(), currIndex + page * dbIndexPageEntries, dbPageSize);
  savepoint.pages[page] = std::move(copy);
  savepoint.savedPages.push_back(page);
}

bool dbDatabase::isUnchangedSinceSavepoint(oid_t oid) const {
  if (oid >= savepoint.usedSize) return false;
  const oid_t* saved = savepoint.pages[oid / dbIndexPageEntries].get();
  return saved == nullptr || saved[oid % dbIndexPageEntries] == currIndex[oid];
}

void dbDatabase::beginSavepoint() {
  savepoint.active = true;
  savepoint.root = header->root[1 - monitor.currentRoot];
  savepoint.usedSize = currIndexSize;
  savepoint.pageRover = pageRover;
  savepoint.smallRover = smallRover;
  savepoint.pages.resize((size_t(currIndexSize) + dbIndexPageEntries - 1) / dbIndexPageEntries);
  dbCheck(savepoint.savedPages.empty() && savepoint.retiredAreas.empty());
  if (dbTransactionObserver* observer = transactionObserver.load()) observer->savepointTaken();
}

void dbDatabase::finishSavepoint() {
  // From here on the request's changes are the batch's: free the copies it
  // replaced that earlier requests had made (the committed ones wait for the
  // commit, as always). Their bitmap was made private when they were
  // replaced, so freeing them allocates nothing.
  savepoint.active = false;
  const oid_t* committed = committedIndex();
  std::vector<size_t> pages;
  pages.swap(savepoint.savedPages);
  for (size_t page : pages) {
    std::unique_ptr<oid_t[]> saved = std::move(savepoint.pages[page]);
    size_t first = page * dbIndexPageEntries;
    size_t end = std::min<size_t>(first + dbIndexPageEntries, savepoint.usedSize);
    for (size_t oid = first; oid < end; oid++) {
      uint32_t then = saved[oid - first];
      if (then == currIndex[oid] || isFreeEntry(then)) continue;
      if (oid < committedIndexSize && committed[oid] == then) continue;
      freeSpace(entryOffset(then), objectSize(then));
    }
    savepoint.spare.push_back(std::move(saved));
  }
  std::vector<std::pair<offs_t, size_t>> areas;
  areas.swap(savepoint.retiredAreas);
  for (const auto& [offset, size] : areas) freeSpace(offset, size);
}

void dbDatabase::rollbackToSavepoint() {
  idsFreed.fetch_add(1, std::memory_order_relaxed);
  uint32_t w = 1 - monitor.currentRoot;
  const dbRoot& then = savepoint.root;
  oid_t* area = reinterpret_cast<oid_t*>(baseAddr + then.indexOffset);
  for (size_t page : savepoint.savedPages) {
    std::memcpy(area + page * dbIndexPageEntries, savepoint.pages[page].get(), dbPageSize);
    savepoint.spare.push_back(std::move(savepoint.pages[page]));
  }
  savepoint.savedPages.clear();
  // An area the index moved out of is the savepoint's own: it is back in use.
  savepoint.retiredAreas.clear();
  header->root[w] = then;
  pageRover = savepoint.pageRover;
  smallRover = savepoint.smallRover;
  std::fill(holeLimit.begin(), holeLimit.end(), UINT32_MAX);
  pending.clear();
  copiedBitmapPages.clear();
  {
    dbCriticalSection cs(monitor.section);
    refreshIndexPointers();
  }
  // Appending links the previous last row in place; the rows that were last
  // at the savepoint are last again.
  clearLastRowLinks();
  savepointRollbacks += 1;
  if (dbTransactionObserver* observer = transactionObserver.load()) observer->rolledBackToSavepoint();
}

void dbDatabase::clearLastRowLinks() {
  // Appending a row links the previous last row to it in place; a transaction
  // that did not commit leaves that link pointing at nothing.
  auto clearNext = [this](oid_t oid) {
    if (oid == 0 || !isLiveRecord(oid)) return;
    dbRecord* row = reinterpret_cast<dbRecord*>(getObject(oid));
    if (row->next != 0) row->next = 0;
  };
  if (!isLiveRecord(dbMetaTableId)) return;
  const dbTable* meta = reinterpret_cast<const dbTable*>(getObject(dbMetaTableId));
  clearNext(meta->lastRow);
  oid_t tableOid = meta->firstRow;
  for (uint32_t n = 0; tableOid != 0 && n < meta->nRows && isLiveRecord(tableOid); n++) {
    const dbTable* table = reinterpret_cast<const dbTable*>(getObject(tableOid));
    clearNext(table->lastRow);
    tableOid = table->next;
  }
}
