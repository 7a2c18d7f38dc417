#pragma once
// The database object: one memory-mapped file, its lock, its transactions, and
// the space and object ids handed out inside it.
//
// One process owns a database. The lock monitor lives in this object; another
// process that opens the same file is detected through the file's advisory lock,
// sees a user count of 2 and writes nothing. Every thread that uses the database
// attaches first; changes happen inside the calling thread's transaction, on a
// working copy of the object index, and reach the committed state only through
// commit. Objects are read in place through the mapping, whose base never moves.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine286/exception.h"
#include "engine286/file_layout.h"
#include "engine286/sync.h"
#include "engine286/thread_context.h"

namespace varnel {
class MappedFile;
}

class dbTableDescriptor;

// Told of the events that undo changes of the working state or mark where a
// request's own changes begin, so that a structure kept beside the records
// (the table map) can follow them at the cost of what changed:
//   savepointTaken         a request ended keeping its changes (soft commit);
//                          what changes next belongs to the next request
//   rolledBackToSavepoint  the running request's changes since that
//                          savepoint were undone, the batch's earlier ones kept
//   rolledBack             the whole transaction was undone
// Called under the exclusive lock, after the working state has changed. A
// commit changes nothing of the working state and is not told: it shows as a
// raised getCommitCount.
class dbTransactionObserver {
 public:
  virtual void savepointTaken() = 0;
  virtual void rolledBackToSavepoint() = 0;
  virtual void rolledBack() = 0;

 protected:
  ~dbTransactionObserver() = default;
};

class dbDatabase {
 public:
  // Error classes of reportError. Classes 0, 1, 4, 10 and 11 return to the
  // caller; the others raise dbException with the class as its code.
  enum dbErrorClass {
    NoError = 0,  // failed internal check: raised directly by dbCheck, never reported
    QueryError = 1,
    ArithmeticError = 2,
    IndexOutOfRangeError = 3,
    DatabaseOpenError = 4,
    FileError = 5,
    OutOfMemoryError = 6,
    Deadlock = 7,
    NullReferenceError = 8,
    LockRevoked = 9,
    FileLimitExceeded = 10,
    InconsistentInverseReference = 11,
    DatabaseReadOnly = 12,
    // A select spent its evaluation budget (dbEvaluationBudgetExceeded);
    // raised by the interpreter, never reported.
    EvaluationBudgetExceeded = 13,
  };

  enum dbAccessType {
    dbReadOnly = 0,
    dbAllAccess = 1,
    dbConcurrentRead = 2,    // not used by this system
    dbConcurrentUpdate = 3,  // not used by this system
  };

  enum dbLockType {
    dbSharedLock = 0,
    dbExclusiveLock = 1,
  };

  // Flags of detach.
  enum dbDetachFlags {
    dbCommitOnDetach = 1,
    dbDestroyContextOnDetach = 2,
  };

  static constexpr unsigned dbWaitForever = 0xFFFFFFFFu;

  // Called before the standard-error text is written; the system sets none.
  using dbErrorHandler = void (*)(int errorClass, const char* message, int argument, void* context);

  // Where reportError's texts go: the standard error stream, as they stand,
  // unless a program whose operator reads another language installs a
  // writer. It is told what reportError was given and the text it would have
  // written, and writes what it chooses. One for the whole process, set
  // before any database is opened; none restores the standard error stream.
  using dbErrorTextWriter = void (*)(int errorClass, const char* message, int argument, const char* text);
  static std::atomic<dbErrorTextWriter> errorTextWriter;

  // Crash-test seam: called at named points of commit and file growth. Never
  // set outside tests. (Atomic: a test sets it while the server's threads run.)
  using dbCrashPointHook = void (*)(const char* point);
  static std::atomic<dbCrashPointHook> crashPointHook;

  explicit dbDatabase(int accessType = dbAllAccess, size_t initSize = 0x100000, size_t extensionQuantum = 0x400000,
                      size_t initIndexSize = 0x10000, int nThreads = 1);
  dbDatabase(const dbDatabase&) = delete;
  dbDatabase& operator=(const dbDatabase&) = delete;

  // Writes the class's text to the standard error stream (or hands it to
  // errorTextWriter), then returns or raises by class (see dbErrorClass).
  virtual void reportError(int errorClass, const char* message = nullptr, int argument = 0);
  // Frees this object's memory only: an open database is not closed, so its
  // file keeps the dirty flag and the next open recovers it.
  virtual ~dbDatabase();

  dbErrorHandler setErrorHandler(dbErrorHandler handler, void* context = nullptr);

  // ---- Opening and closing ----

  // Opens (creating when absent) the file, fileName or "<name>.tvo". Failures
  // write their text (class 4) and return false. Another process holding the
  // file: true, getUserCount() 2, and nothing written.
  bool open(const char* name, const char* fileName = nullptr, unsigned lockWaitTimeout = dbWaitForever,
            unsigned commitDelay = 0);
  // Commits and detaches the calling thread, clears the dirty flag when no
  // writer holds the lock, unbinds the tables and closes the file.
  void close();
  bool isOpen() const { return opened; }
  // Open instances sharing the database: 1, or 2 when another process has it.
  int getUserCount() const { return userCount; }
  // Why the last open returned false, beyond the engine's text it wrote, for
  // a caller that tells a person; dbOpened after a success.
  enum dbOpenFailure {
    dbOpened,
    dbFileUnavailable,  // the file could not be created, opened, locked or mapped
    dbFolderNotLocal,   // the folder is not on a local file system
    dbFileEmpty,        // an existing file of 0 bytes: whatever it held is gone
    dbFileSizeWrong,    // its size is not the one its header records (cut short, or lengthened)
    dbFileCorrupted,    // its header or roots do not hold
    dbFileIncompatible, // its stored tables do not fit the record types
    dbFileDamaged,      // the damage check found its objects unsound (damage_check.h)
  };
  dbOpenFailure getOpenFailure() const { return openFailure; }
  // The system's error code behind dbFileUnavailable, else 0.
  int getOpenFailureCode() const { return openFailureCode; }
  void setAllowDroppingColumns(bool allow) { allowDroppingColumns = allow; }
  // When set, open first walks the whole committed state of an existing file
  // (dbFindDamage) and refuses a damaged one (dbFileDamaged) before it
  // recovers, binds or writes anything; and it checks that record types bound
  // to another open database would fit this file's stored tables
  // (dbFileIncompatible), as they would be bound were that database closed.
  void setDamageCheck(bool check) { damageCheck = check; }
  const std::string& getName() const { return databaseName; }
  const std::string& getFileName() const { return fileName; }
  // Differs for every open in this process: what was read of an earlier
  // open (the file may have been replaced meanwhile) is stale.
  uint64_t getOpenSerial() const { return openSerial; }

  // ---- Evaluation budget ----

  // Time each select may spend evaluating conditions and ORDER BY expressions
  // (see evaluation_budget.h); 0 means no limit. About a second by default:
  // a real filter over 100,000 records needs a few tens of milliseconds, and
  // every other request waits while a select holds the lock. Safe from any
  // thread; a select takes the value when it starts.
  static constexpr std::chrono::milliseconds defaultEvaluationBudget{1000};
  void setEvaluationBudget(std::chrono::milliseconds limit) { evaluationBudgetMs = limit.count(); }
  std::chrono::milliseconds getEvaluationBudget() const { return std::chrono::milliseconds(evaluationBudgetMs.load()); }

  // ---- Threads, locks and transactions ----

  // Gives the calling thread a context when it has none.
  void attach();
  // dbCommitOnDetach commits (nothing once the file is unwritable),
  // otherwise the locks are released keeping the changes;
  // dbDestroyContextOnDetach then destroys the context. A failed commit
  // (dbOutOfSpace: its batch was dropped) is raised after the thread is
  // detached as asked, with no lock held.
  void detach(int flags = dbCommitOnDetach | dbDestroyContextOnDetach);
  // Takes the exclusive lock for the calling thread.
  void lock() { acquireLock(dbExclusiveLock); }
  // Shared or exclusive. Upgrading a shared lock while another upgrade waits
  // raises class 7.
  bool acquireLock(dbLockType type);
  // Makes everything changed so far durable (every request of the running
  // batch included) and releases the calling thread's locks.
  void commit();
  // Undoes the calling thread's own changes: back to the last soft commit
  // when one keeps changes of earlier requests, otherwise back to the
  // committed state, and releases its locks. Only the holder of the
  // exclusive lock has changes of its own; any other thread only releases
  // what it holds, whatever the batch or a commit in progress is doing.
  void rollback();

  // ---- Group commit ----
  //
  // A request ends with softCommit under the exclusive lock: its changes stay
  // in the working state, a savepoint is taken (so that a later request can
  // be undone alone), and the lock is released. The request's reply waits in
  // waitDurable until the batch holding it is on disk: one waiting thread
  // leads, lets the requests running or waiting for the lock join for up to
  // the group commit delay, takes the lock and commits the batch with the
  // ordinary two-barrier commit; the others wait and are woken by it. Any
  // commit (a window's, a close) makes the pending batch durable as well. A
  // batch whose commit finds no room in the file (dbOutOfSpace) is dropped
  // whole before anything of it is written: each of its requests is told so,
  // however late it asks, and the database goes on.
  //
  // A crash loses exactly the requests whose wait had not answered durable.

  // What became of a request's batch.
  enum dbBatchOutcome {
    dbBatchDurable,       // on disk
    dbBatchOutOfSpace,    // dropped whole, nothing of it stored: the file could
                          // not grow for it (dbOutOfSpace); the database goes on
    dbBatchFailed,        // not stored otherwise, or the file can no longer be written
  };

  // Ends the calling thread's request keeping its changes, and releases its
  // locks. Returns the ticket to wait for: 0 when nothing this thread saw is
  // uncommitted (a thread that held no lock saw nothing). A thread keeps its
  // tickets' answers until it has waited for its newest one, and until then
  // every softCommit returns at least that one: a request that let go of its
  // lock early (to check a password, or to write a long reply from what it
  // gathered) still answers for what it saw before.
  uint64_t softCommit();
  // Waits until the batch holding the ticket is settled, leading the commit
  // when no other thread does. Unless it is durable, the request's reply must
  // not be sent: its batch was rolled back, or may be lost.
  dbBatchOutcome waitForBatch(uint64_t ticket);
  // True when the batch holding the ticket is durable.
  bool waitDurable(uint64_t ticket) { return waitForBatch(ticket) == dbBatchDurable; }
  // softCommit and waitDurable in one.
  bool commitDurably() { return waitDurable(softCommit()); }
  // Dropped batches still remembered for threads that may ask (for tests).
  size_t getDroppedBatchesKept() {
    std::lock_guard<std::mutex> group(groupMutex);
    return droppedBatches.size();
  }
  // How long a leader waits for running requests to join its batch.
  void setGroupCommitDelay(std::chrono::microseconds delay) { groupDelayUs = delay.count(); }
  static constexpr std::chrono::microseconds defaultGroupCommitDelay{300};
  // Durable commits made so far: raised once the commit's switch of roots
  // is on disk, before its lock is released.
  uint64_t getCommitCount() const { return commitCount.load(); }
  // Rollbacks to a savepoint made so far (for tests and benchmarks).
  uint64_t getSavepointRollbacks() const { return savepointRollbacks.load(); }
  // Rollbacks of the whole transaction made so far: raised before the lock
  // of the rollback is released, so that what was read of the changes it
  // undid is known to be stale.
  uint64_t getRollbackCount() const { return wholeRollbacks.load(); }
  // Changes are waiting for their commit (a batch of soft-committed
  // requests, or the running transaction's). Safe under the shared lock,
  // beside a commit finishing.
  bool isBatchPending();
  // Changes the calling thread has made to any database (every record,
  // object or space it wrote): unchanged across a request, the request
  // stored nothing.
  static uint64_t changesByThisThread() { return threadChanges; }
  // The calling thread's request only reads: until cleared, its taking the
  // exclusive lock (an updatable cursor, an insert) fails an internal check
  // instead of waiting on the readers beside it.
  void setSharedOnly(bool sharedOnly);
  // The shared lock the calling thread asks for next may be held long (a
  // report). A writer waits for every reader, and readers that come after a
  // waiting writer wait for it, so that a stream of readers cannot starve it;
  // but while a long reader holds the lock the writer waits for that one
  // anyway, and a reader that is not long may go ahead of the writer then.
  // Once no long reader holds the lock no one passes the writer: it waits at
  // most for the long readers and the short ones that went ahead meanwhile.
  void setLongReader(bool longReader);
  // The one observer of savepoints and rollbacks (see dbTransactionObserver),
  // or none. Borrowed: it must be set to none before the observer goes.
  void setTransactionObserver(dbTransactionObserver* observer) { transactionObserver.store(observer); }
  dbTransactionObserver* getTransactionObserver() const { return transactionObserver.load(); }

  // ---- The file's health ----

  // True once the file can no longer be written (dbFileUnwritable: a flush
  // failed), until it is opened again. Safe from any thread.
  bool isFileUnwritable() const { return durabilityLost.load(); }
  // The system's error code of that failure (EIO, ...), 0 when it gave none.
  int getFileUnwritableCode() const { return unwritableCode.load(); }
  // Told once, when the file becomes unwritable, with the error code, on the
  // thread that met it, which may hold the exclusive lock: it must only note
  // the fault (a log line), never use the database. None by default.
  using dbFileFaultListener = std::function<void(int errorCode)>;
  void setFileFaultListener(dbFileFaultListener listener) {
    std::lock_guard<std::mutex> guard(faultListenerMutex);
    faultListener = std::move(listener);
  }

  // ---- Object access (calling thread holds a lock) ----

  // The raw working-index entry; 0x80000000 (free) for an oid at or beyond the
  // used size, so an id from outside never reads past the index.
  uint32_t getObjectEntry(oid_t oid) const {
    const oid_t* index = currIndex.load(std::memory_order_acquire);
    if (index == nullptr || oid >= currIndexSize.load(std::memory_order_relaxed)) return dbFreeEntry;
    return index[oid];
  }
  // True when oid names a live record (kind 0) of the working index.
  bool isLiveRecord(oid_t oid) const {
    if (oid == dbInvalidId) return false;
    uint32_t entry = getObjectEntry(oid);
    return !isFreeEntry(entry) && entryKind(entry) == dbRecordObject;
  }
  // The object's bytes, read in place. REQUIRES: oid names a live object
  // (checked; class 0 otherwise).
  char* getObject(oid_t oid) const;
  const dbRecord* getRow(oid_t oid) const {
    uint32_t entry = getObjectEntry(oid);
    dbCheck(oid != dbInvalidId && !isFreeEntry(entry) && entryKind(entry) == dbRecordObject);
    return reinterpret_cast<const dbRecord*>(baseAddr + entryOffset(entry));
  }
  // Hints for a walk that knows which records it reads next: bring the index
  // entry, or the record's first bytes, towards the processor. Harmless for
  // any id.
  void prefetchEntry(oid_t oid) const {
    const oid_t* index = currIndex.load(std::memory_order_acquire);
    if (index != nullptr && oid < currIndexSize.load(std::memory_order_relaxed)) prefetchLine(index + oid);
  }
  void prefetchRecord(oid_t oid) const {
    uint32_t entry = getObjectEntry(oid);
    if (isFreeEntry(entry) || entryKind(entry) != dbRecordObject) return;
    const char* at = baseAddr + entryOffset(entry);
    prefetchLine(at);
    prefetchLine(at + 64);
  }
  // The rest of a record whose first bytes are near already (its size is
  // read), up to a few lines: texts lie after the fixed part.
  void prefetchRecordBody(oid_t oid) const {
    uint32_t entry = getObjectEntry(oid);
    if (isFreeEntry(entry) || entryKind(entry) != dbRecordObject) return;
    const char* at = baseAddr + entryOffset(entry);
    uint32_t size = reinterpret_cast<const dbRecord*>(at)->size;
    for (uint32_t line = 128; line < size && line < 512; line += 64) prefetchLine(at + line);
  }
  // GCC drops a __builtin_prefetch that sits behind a test, as these do;
  // the instruction itself cannot be dropped.
  static void prefetchLine(const void* at) {
#if defined(__x86_64__)
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(at)));
#else
    __builtin_prefetch(at);
#endif
  }
  // Raised each time an object id is freed, a rollback returns ids to what
  // they were, or a file is opened: while it stays the same, an id found to be
  // a row of a table is still that row, in this transaction or a later one.
  uint64_t getIdsFreed() const { return idsFreed.load(std::memory_order_relaxed); }
  char* baseAddress() const { return baseAddr; }
  dbHeader* getHeader() const { return header; }
  uint32_t getWorkingUsedSize() const { return currIndexSize.load(std::memory_order_relaxed); }
  uint32_t getCommittedUsedSize() const { return committedIndexSize.load(std::memory_order_relaxed); }

  // ---- Space and object ids (calling thread holds the exclusive lock) ----

  // Finds size bytes (16-byte quanta; page multiples 4096-aligned), growing the
  // file when nothing fits. With an oid the object is moved there.
  offs_t allocateSpace(size_t size, oid_t oid = 0);
  // Clears the bits of the space (which must not be committed and unchanged).
  void freeSpace(offs_t offset, size_t size);
  // Makes every bitmap page covering the range private to the transaction.
  void protectBitmap(offs_t offset, size_t size);
  // A private copy of a record of the same size.
  dbRecord* shadowRow(oid_t oid);
  // A private place of the new size carrying the old links; the body is the
  // caller's to write.
  dbRecord* shadowRow(oid_t oid, size_t newSize);
  // A private copy of an internal object.
  char* shadowObject(oid_t oid);
  oid_t allocateOids(size_t n);
  void freeOids(oid_t oid, size_t n);
  // One new oid with space of the kind's size.
  oid_t newObject(dbObjectKind kind);
  // A new record of the given size with its header set (next and prev 0).
  oid_t allocateRow(size_t size);
  // Frees an object (space by its kind or record size, then its oid).
  void releaseObject(oid_t oid);
  // Points an oid handed out by allocateOids at space from allocateSpace.
  void assignObject(oid_t oid, offs_t offset, dbObjectKind kind) { setEntry(oid, offset | kind); }
  // A failure to grow (the 2 GiB limit, or the file system's refusal, a
  // full disk) raises dbOutOfSpace; the mapping stays whole as it was.
  void growFile(size_t neededSize);
  // Bitmap pages given a private copy so far (for tests and benchmarks).
  uint64_t getBitmapPagesCopied() const { return bitmapPagesCopied.load(std::memory_order_relaxed); }
  void markModified();
  bool isModified() const { return modified; }

  // ---- Cursors ----

  // True when the calling thread is attached to this database.
  bool isAttached() const { return threadContext() != nullptr; }
  // The calling thread's cursor list, cleared by its commit and rollback.
  // REQUIRES: the calling thread is attached.
  dbL2List& threadCursorList() const;

  // ---- Schema (the tables layer fills these) ----

  // Binds the registered table descriptors in one transaction committed at its
  // end. Returns false when a table cannot be bound.
  bool loadSchema(bool alterationAllowed);
  // Unbinds every bound table descriptor.
  void unbindTables();
  dbTableDescriptor* tables = nullptr;  // the bound tables, chained through nextBound

  // ---- For tests ----
  struct LockState {
    uint32_t readers, writers, waitingReaders, waitingWriters, upgradeWaiting, transactionCounter;
  };
  LockState getLockState();

 protected:
  dbErrorHandler errorHandler = nullptr;
  void* errorHandlerContext = nullptr;
  // Records why open is about to return false (see getOpenFailure).
  void setOpenFailure(dbOpenFailure failure, int code = 0) {
    openFailure = failure;
    openFailureCode = code;
  }

 private:
  // The in-process lock monitor. Counters change only under section; waits
  // happen on the semaphores outside it, and a releaser hands the lock over
  // before signalling, so no wake-up is lost.
  struct LockMonitor {
    dbMutex section;
    dbSyncSemaphore writerWait;   // threads waiting to write
    dbSyncSemaphore readerWait;   // threads waiting to read
    dbSyncSemaphore upgradeWait;  // the one shared holder waiting to upgrade
    uint32_t readers = 0;             // threads holding the shared lock
    uint32_t longReaders = 0;         // of them, those that asked as long readers
    uint32_t writers = 0;             // threads holding the exclusive lock (0 or 1)
    uint32_t waitingReaders = 0;
    uint32_t waitingWriters = 0;      // an upgrader included
    bool upgradeWaiting = false;      // a shared holder waits to become exclusive
    bool changesPending = false;      // a thread released its locks keeping changes
    uint32_t currentRoot = 0;         // the committed root readers use
    bool committing = false;          // a commit is writing
    uint32_t transactionCounter = 0;  // raised by every commit and rollback
    uint32_t ownerId = 0;             // owner of the exclusive lock, 0 when none
    std::vector<uint32_t> dirtyMap;   // bit i: index page i (1024 entries) changed in this transaction
  };

  struct Rover {
    oid_t page;     // bitmap page oid where the search resumes
    size_t offset;  // byte offset in that page
  };
  struct PendingAllocation {
    uint64_t startQuantum;
    uint64_t quanta;
  };
  struct ScanResult {
    uint64_t startQuantum = 0;  // where the object goes, when found
    oid_t page = 0;             // page and byte where the fit was decided
    size_t offset = 0;
    oid_t endPage = 0;          // when not found: where the scan stopped
    uint64_t endHole = 0;       // and the free quanta carried there
  };

  // Opening.
  // Records the failure, writes the text (class 4) and returns false.
  bool refuseOpen(dbOpenFailure failure, int code, const char* text);
  bool openFile(bool created);
  void closeFile();
  bool validateRoots(uint32_t committed, bool both);
  void initializeNewFile();
  void writeMetatableRow(dbTable* row);
  void recoverDirtyFile();
  void clearLastRowLinks();
  void refreshIndexPointers();

  // Locks and commit.
  dbDatabaseThreadContext* threadContext() const;
  void releaseLocks(dbDatabaseThreadContext* ctx);
  void commitWithLock(dbDatabaseThreadContext* ctx);
  void flushView();
  void crashPoint(const char* point) const {
    if (dbCrashPointHook hook = crashPointHook.load(std::memory_order_relaxed)) hook(point);
  }

  // Savepoints of the group commit.
  void beginSavepoint();
  void finishSavepoint();
  void rollbackToSavepoint();
  void saveIndexPage(size_t page);
  bool isUnchangedSinceSavepoint(oid_t oid) const;
  void rollbackWithLock();
  // From now on the file is not written (see durabilityLost); tells the
  // fault listener the first time.
  void markFileUnwritable(int errorCode);
  // A commit failed after its first flush began: the file is unwritable, the
  // thread's locks are released and the batch's requests told.
  void loseDurability(dbDatabaseThreadContext* ctx, int errorCode);
  // Raises dbFileUnwritable for a lock or commit refused after the fault,
  // releasing what the thread holds; writes nothing.
  [[noreturn]] void refuseUnwritable(dbDatabaseThreadContext* ctx);

  // Index entries and dirty map.
  oid_t* committedIndex() const;
  void setEntry(oid_t oid, uint32_t entry);
  void setDirty(oid_t oid);
  bool isDirtyPage(size_t page) const;
  void clearDirtyPages(size_t fromPage, size_t toPage);
  bool isCommittedAndUnchanged(oid_t oid) const;
  size_t objectSize(uint32_t entry) const;

  // Bitmap.
  uint8_t* bitmapPage(oid_t page);
  uint8_t* makeBitmapPagePrivate(oid_t page);
  bool findHole(oid_t fromPage, size_t fromOffset, oid_t limitPage, uint64_t quanta, bool pageSized,
                ScanResult& result);
  bool findHoleInCopiedPages(oid_t oid, Rover start, uint64_t quanta, bool pageSized, ScanResult& result);
  bool isPrivateBitmapPage(oid_t page) const;
  void rememberCopiedBitmapPage(oid_t page, size_t place);
  offs_t placeObject(const ScanResult& found, size_t size, uint64_t quanta, oid_t oid, bool pageSized,
                     bool moveRover = true);
  offs_t extendBitmap(oid_t page, uint64_t hole, size_t size, uint64_t quanta, oid_t oid, bool pageSized);
  void markQuanta(uint64_t startQuantum, uint64_t quanta);
  void clearQuanta(uint64_t startQuantum, uint64_t quanta);
  bool overlapsPending(uint64_t startQuantum, uint64_t quanta) const;
  void moveObject(oid_t oid, offs_t newOffset, size_t size);
  // Writes the class's text (through reportError) and raises dbOutOfSpace.
  [[noreturn]] void reportOutOfSpace(int errorClass, const char* message, int argument);
  void resetAllocator();

  // Construction parameters.
  int accessType;
  size_t initSize;
  size_t extensionQuantum;
  size_t initIndexSize;
  int nThreads;

  // Open state.
  std::unique_ptr<varnel::MappedFile> file;  // null while closed (and in a second process)
  char* baseAddr = nullptr;                  // start of the mapping; never moves while open
  dbHeader* header = nullptr;                // at baseAddr
  // The working index (root 1 - currentRoot), its used size (= the working
  // root's usedOids) and the committed root's usedOids. Changed under the
  // exclusive lock, except by a commit's last step, which runs beside
  // threads holding the shared lock and moves them under the monitor's
  // section while those threads read them without it: hence atomics, which
  // cost no more than plain reads here. The pointer is stored with release
  // order once the index area it points to is written, and readers load it
  // with acquire order, so a reader that finds the new area finds its
  // entries. No reader sees an area while it is written: a commit copies the
  // index into the area the next working index uses, which readers reach only
  // through that store.
  std::atomic<oid_t*> currIndex{nullptr};
  std::atomic<uint32_t> currIndexSize{0};
  std::atomic<uint32_t> committedIndexSize{0};
  std::string databaseName;
  std::string fileName;
  unsigned lockWaitTimeout = dbWaitForever;  // waits are always without limit
  bool opened = false;
  uint64_t openSerial = 0;  // see getOpenSerial
  // The running transaction changed something. Written under the exclusive
  // lock, but read by commit under the monitor alone (a thread that holds no
  // lock asks whether there is anything to commit), hence atomic.
  std::atomic<bool> modified{false};
  std::atomic<int64_t> evaluationBudgetMs{defaultEvaluationBudget.count()};
  int userCount = 0;      // 1 when this process owns the file, 2 when another does
  dbOpenFailure openFailure = dbOpened;  // why the last open returned false
  int openFailureCode = 0;               // its system error code, when it has one
  bool allowDroppingColumns = false;
  bool damageCheck = false;              // see setDamageCheck
  size_t newFileIndexCapacity = 0;  // C of a new file
  size_t newFileSize = 0;           // S of a new file

  // Space allocation.
  Rover pageRover{dbBitmapId, 0};   // objects whose size is a multiple of 4096
  Rover smallRover{dbBitmapId, 0};  // all others
  std::vector<uint32_t> holeLimit;  // per bitmap page oid: the largest free run is below this
  std::vector<PendingAllocation> pending;  // allocations being completed; nested ones avoid them
  int64_t allocatedBytes = 0;              // informative
  std::atomic<uint64_t> bitmapPagesCopied{0};  // see getBitmapPagesCopied
  // Bitmap pages copied in this transaction (or since the savepoint), which
  // allocation tries first so that a commit copies as few as it can. A hint
  // only: pages no longer private are dropped when met.
  std::vector<oid_t> copiedBitmapPages;

  // The state at the last soft commit. While active, an object is private to
  // the running request only when it changed since then; one changed by an
  // earlier request of the batch is copied again before it changes, so the
  // request can be undone alone. Guarded by the exclusive lock.
  struct Savepoint {
    bool active = false;
    dbRoot root{};                 // the working root then
    uint32_t usedSize = 0;         // the working index's used size then
    Rover pageRover{dbBitmapId, 0}, smallRover{dbBitmapId, 0};
    std::vector<std::unique_ptr<oid_t[]>> pages;  // by index page: its entries then, or null when unchanged
    std::vector<size_t> savedPages;               // the pages that are not null
    std::vector<std::unique_ptr<oid_t[]>> spare;  // page buffers for reuse
    std::vector<std::pair<offs_t, size_t>> retiredAreas;  // index areas left since then, freed at the next one
  };
  Savepoint savepoint;
  std::atomic<uint64_t> savepointRollbacks{0};
  std::atomic<dbTransactionObserver*> transactionObserver{nullptr};  // see setTransactionObserver
  std::atomic<uint64_t> idsFreed{0};  // see getIdsFreed

  // Group commit. Tickets are handed out in order; a batch is the run of
  // tickets handed out since the last one settled. Lock order: groupMutex,
  // then contextListMutex.
  struct DroppedBatch {
    uint64_t first, last;  // its tickets
    bool outOfSpace;       // the file could not grow for it
  };
  std::mutex groupMutex;
  std::condition_variable groupDone;
  uint64_t pendingTicket = 0;  // the last ticket handed out (guarded by groupMutex)
  // Every ticket up to this is settled: durable unless a dropped batch holds
  // it (guarded).
  uint64_t durableTicket = 0;
  // Batches rolled back whole, in ticket order, kept while a thread may still
  // wait for one of their tickets (guarded).
  std::vector<DroppedBatch> droppedBatches;
  bool leaderActive = false;   // a thread leads a commit (guarded)
  // Drops the tickets handed out (up to upTo) and not yet settled: their
  // batch is gone. REQUIRES: no ticket can be handed out meanwhile (the
  // caller holds the exclusive lock, or no one can take it any more).
  void dropPendingTickets(bool outOfSpace, uint64_t upTo = UINT64_MAX);
  // The last ticket settled, durable or dropped (REQUIRES: groupMutex).
  uint64_t settledTicket() const;
  // The newest ticket the thread holds and has not waited for; 0 when none.
  uint64_t newestHeldTicket(dbDatabaseThreadContext* ctx);
  // What became of a settled ticket; false while it is not (REQUIRES: groupMutex).
  bool settledOutcome(uint64_t ticket, dbBatchOutcome& outcome) const;
  // Forgets the dropped batches no thread can still wait for (REQUIRES: groupMutex).
  void pruneDroppedBatches();
  // A flush failed: from then on nothing is written into the file, no lock
  // for writing is given and every wait for durability fails, until the file
  // is opened again.
  std::atomic<bool> durabilityLost{false};
  std::atomic<int> unwritableCode{0};  // the system's error code of that flush
  std::mutex faultListenerMutex;       // guards faultListener
  dbFileFaultListener faultListener;
  std::atomic<int64_t> groupDelayUs{defaultGroupCommitDelay.count()};
  std::atomic<uint64_t> commitCount{0};
  std::atomic<uint64_t> wholeRollbacks{0};  // see getRollbackCount
  static thread_local uint64_t threadChanges;  // see changesByThisThread

  // Threads.
  LockMonitor monitor;
  std::unique_ptr<dbThreadContext<dbDatabaseThreadContext>> threadSlot;
  dbMutex contextListMutex;
  std::vector<std::unique_ptr<dbDatabaseThreadContext>> contexts;  // guarded by contextListMutex
};
