// Opening a database (creating a new file or recovering one left dirty) and
// closing it.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "engine286/damage_check.h"
#include "engine286/database.h"
#include "engine286/file_header_check.h"
#include "platform/mapped_file.h"

namespace {

constexpr size_t kDefaultInitSize = 0x100000;
constexpr size_t kDirtyMapWords = dbMaxFileSize / sizeof(oid_t) / dbIndexPageEntries / 32;

size_t roundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

// The metatable's own field records: name, type code, size, offset.
struct MetaField {
  const char* name;
  uint32_t type;
  uint32_t size;
  uint32_t offset;
};
constexpr MetaField kMetaFields[] = {
    {"name", 7, 8, 12},
    {"fields", 9, 8, 20},
    {"fields[]", 19, 44, 0},
    {"fields[].name", 7, 8, 0},
    {"fields[].tableName", 7, 8, 8},
    {"fields[].inverse", 7, 8, 16},
    {"fields[].type", 3, 4, 24},
    {"fields[].offset", 3, 4, 28},
    {"fields[].size", 3, 4, 32},
    {"fields[].hashTable", 8, 4, 36},
    {"fields[].tTree", 8, 4, 40},
    {"fixedSize", 3, 4, 28},
    {"nRows", 3, 4, 32},
    {"nColumns", 3, 4, 36},
    {"firstRow", 8, 4, 40},
    {"lastRow", 8, 4, 44},
};
constexpr uint32_t kMetaFieldCount = sizeof(kMetaFields) / sizeof(kMetaFields[0]);
constexpr uint32_t kMetaNameOffset = sizeof(dbTable) + kMetaFieldCount * sizeof(dbField);  // 752
constexpr char kMetaTableName[] = "Metatable";

size_t metatableRowSize() {
  size_t size = kMetaNameOffset + sizeof(kMetaTableName);
  for (const MetaField& f : kMetaFields) size += std::strlen(f.name) + 3;
  return size;  // 985
}

}  // namespace

bool dbDatabase::open(const char* name, const char* givenFileName, unsigned waitTimeout, unsigned commitDelay) {
  (void)commitDelay;  // delayed commit is never used
  dbCheck(!opened && name != nullptr);
  static std::atomic<uint64_t> opens{0};
  openSerial = ++opens;
  idsFreed.fetch_add(1, std::memory_order_relaxed);  // ids kept from an earlier file mean nothing here
  lockWaitTimeout = waitTimeout;
  databaseName = name;
  fileName = givenFileName != nullptr ? std::string(givenFileName) : databaseName + ".tvo";

  newFileIndexCapacity = roundUp(std::max<size_t>(initIndexSize, dbFirstUserId), dbIndexPageEntries);
  newFileSize = roundUp(std::max<size_t>(initSize != 0 ? initSize : kDefaultInitSize, 16 * newFileIndexCapacity),
                        dbBytesPerBitmapPage);

  openFailure = dbOpened;
  openFailureCode = 0;
  file = std::make_unique<varnel::MappedFile>();
  bool created = false;
  if (int rc = file->open(fileName, &created); rc != 0) {
    file.reset();
    return refuseOpen(dbFileUnavailable, rc, "Failed to create database file");
  }
  int rc = file->tryLock();
  if (rc == EWOULDBLOCK) {
    // Another process owns the database: report it through the user count and
    // leave the file exactly as it is.
    file.reset();
    userCount = 2;
    opened = true;
    return true;
  }
  if (rc != 0) {
    file.reset();
    return refuseOpen(dbFileUnavailable, rc, "Failed to start database initialization");
  }

  {
    dbCriticalSection cs(monitor.section);
    monitor.readers = monitor.writers = monitor.waitingReaders = monitor.waitingWriters = 0;
    monitor.longReaders = 0;
    monitor.upgradeWaiting = monitor.changesPending = monitor.committing = false;
    monitor.currentRoot = 0;
    monitor.transactionCounter = 0;
    monitor.ownerId = 0;
    monitor.dirtyMap.assign(kDirtyMapWords, 0);
    monitor.writerWait.drain();
    monitor.readerWait.drain();
    monitor.upgradeWait.drain();
  }
  resetAllocator();
  allocatedBytes = 0;
  tables = nullptr;
  modified = false;
  durabilityLost = false;
  attach();

  if (!openFile(created)) {
    closeFile();
    // A file this open created and could not lay out holds nothing: it must
    // not be left behind to be taken for an emptied database next time.
    if (created) ::unlink(fileName.c_str());
    return false;
  }
  opened = true;
  bool loaded = false;
  try {
    loaded = loadSchema(true);
  } catch (...) {
    opened = false;
    closeFile();
    throw;
  }
  if (!loaded) {
    opened = false;
    closeFile();
    setOpenFailure(dbFileIncompatible);
    return false;
  }
  userCount = 1;
  return true;
}

bool dbDatabase::refuseOpen(dbOpenFailure failure, int code, const char* text) {
  setOpenFailure(failure, code);
  reportError(DatabaseOpenError, text);
  return false;
}

bool dbDatabase::openFile(bool created) {
  long long existingSize = file->fileSize();
  if (existingSize < 0) return refuseOpen(dbFileUnavailable, errno, "Failed to create database file");
  // Offsets are 31 bits wide: a larger file cannot be ours.
  dbCheck(uint64_t(existingSize) <= dbMaxFileSize);
  // Only a file this open created is new. One found empty was emptied (a
  // copy gone wrong, a full disk, a person): laying it out afresh would
  // hide that its data is gone.
  if (existingSize == 0 && !created) return refuseOpen(dbFileEmpty, 0, "Database file is empty");
  bool fresh = existingSize == 0;
  bool readOnly = accessType == dbReadOnly || accessType == dbConcurrentRead;
  if (readOnly && fresh) {
    return refuseOpen(dbFileUnavailable, 0, "Can not open uninitialized file in read only mode");
  }
  if (int rc = file->map(newFileSize); rc != 0) {
    return refuseOpen(dbFileUnavailable, rc, "Failed to create database file");
  }
  baseAddr = file->base();
  header = reinterpret_cast<dbHeader*>(baseAddr);
  size_t mappedSize = file->size();
  file->touch();

  const char* const kSizeDiffers = "Database file was corrupted: file size in header differs from actual file size";
  const char* const kInvalidRoot = "Database file was corrupted: invalid root index";
  if (fresh) {
    initializeNewFile();
  } else if (mappedSize < dbPageSize) {
    return refuseOpen(dbFileSizeWrong, 0, kSizeDiffers);
  } else if (header->committedRoot > 1) {
    return refuseOpen(dbFileCorrupted, 0, kInvalidRoot);
  } else if (readOnly && header->initializedFlag != 1) {
    return refuseOpen(dbFileUnavailable, 0, "Can not open uninitialized file in read only mode");
  } else if (readOnly && header->dirtyFlag != 0) {
    return refuseOpen(dbFileUnavailable, 0, "Can not open dirty file in read only moode");
  } else if (header->initializedFlag == 1) {
    // A clean file is exactly as long as its header says: one that is not
    // was cut short (or lengthened), whatever else then looks wrong.
    if (header->dirtyFlag == 0 && header->fileSize != mappedSize) return refuseOpen(dbFileSizeWrong, 0, kSizeDiffers);
    if (!validateRoots(header->committedRoot, header->dirtyFlag == 0)) {
      return refuseOpen(dbFileCorrupted, 0, kInvalidRoot);
    }
    // Before the recovery writes into it, which follows what the index says.
    if (damageCheck) {
      const std::string problem = dbFindDamage(baseAddr, mappedSize);
      if (!problem.empty()) {
        const std::string text = "Database file was corrupted: " + problem;
        return refuseOpen(dbFileDamaged, 0, text.c_str());
      }
    }
    // Every existing file, clean or dirty, continues from its committed root.
    monitor.currentRoot = header->committedRoot;
    if (header->dirtyFlag != 0) recoverDirtyFile();
  } else if (header->initializedFlag == 0 && header->committedRoot == 0 && mappedSize == newFileSize) {
    // Creation was cut short (the file is given its full size before anything
    // is written, and initializedFlag is written last): lay it out again.
    initializeNewFile();
  } else {
    // Anything else may hold data: refuse rather than overwrite it.
    return refuseOpen(dbFileCorrupted, 0, "Database file was corrupted: file is not initialized");
  }
  dbCriticalSection cs(monitor.section);
  refreshIndexPointers();
  return true;
}

bool dbDatabase::validateRoots(uint32_t committed, bool both) {
  for (uint32_t r = 0; r < 2; r++) {
    if ((r == committed || both) && !dbRootFits(header->root[r], file->size())) return false;
  }
  return true;
}

void dbDatabase::initializeNewFile() {
  size_t capacity = newFileIndexCapacity;
  size_t size = file->size();
  std::memset(baseAddr, 0, size);
  header->fileSize = uint32_t(size);
  header->committedRoot = 0;
  header->dirtyFlag = 1;
  header->initializedFlag = 0;
  header->formatMajor = dbFormatMajor;
  header->formatMinor = dbFormatMinor;
  offs_t area0 = dbPageSize;
  offs_t area1 = offs_t(dbPageSize + capacity * sizeof(oid_t));
  header->root[0] = dbRoot{area0, area1, uint32_t(capacity), uint32_t(capacity), dbFirstUserId, 0};
  header->root[1] = dbRoot{area1, area0, uint32_t(capacity), uint32_t(capacity), dbFirstUserId, 0};

  monitor.currentRoot = 0;
  currIndex = reinterpret_cast<oid_t*>(baseAddr + area1);
  currIndexSize = dbFirstUserId;
  committedIndexSize = 0;  // nothing is committed yet, so nothing is shadowed

  size_t used = dbPageSize + 2 * capacity * sizeof(oid_t);
  size_t bitmapPages = (used + dbBitmapSegmentSize - 1) / dbBitmapSegmentSize;
  currIndex[dbInvalidId] = dbFreeEntry;
  for (oid_t page = 0; page < dbBitmapPages; page++) {
    currIndex[dbBitmapId + page] = page < bitmapPages ? offs_t(used + page * dbPageSize) | dbPageObject : dbFreeEntry;
  }
  uint8_t* bits = reinterpret_cast<uint8_t*>(baseAddr + used);
  size_t usedQuanta = (used + bitmapPages * dbPageSize) / dbAllocationQuantum;
  std::memset(bits, 0xFF, usedQuanta / 8);
  if (usedQuanta % 8 != 0) bits[usedQuanta / 8] = uint8_t((1u << (usedQuanta % 8)) - 1);

  resetAllocator();
  size_t rowSize = metatableRowSize();
  offs_t rowOffset = allocateSpace(rowSize);
  currIndex[dbMetaTableId] = rowOffset;
  writeMetatableRow(reinterpret_cast<dbTable*>(baseAddr + rowOffset));

  std::memcpy(baseAddr + area0, baseAddr + area1, capacity * sizeof(oid_t));
  flushView();
  header->initializedFlag = 1;
  flushView();

  // The new file is a committed state of its own.
  modified = false;
  std::fill(monitor.dirtyMap.begin(), monitor.dirtyMap.end(), 0);
}

void dbDatabase::writeMetatableRow(dbTable* row) {
  size_t size = metatableRowSize();
  char* bytes = reinterpret_cast<char*>(row);
  std::memset(bytes, 0, size);
  row->size = uint32_t(size);
  row->next = 0;
  row->prev = 0;
  row->name = dbVarying{sizeof(kMetaTableName), kMetaNameOffset};
  row->fields = dbVarying{kMetaFieldCount, sizeof(dbTable)};
  row->fixedSize = sizeof(dbTable);
  row->nRows = 0;
  row->nColumns = 5;  // the value every file has always carried; nothing reads it
  row->firstRow = 0;
  row->lastRow = 0;
  uint32_t at = kMetaNameOffset;
  std::memcpy(bytes + at, kMetaTableName, sizeof(kMetaTableName));
  at += sizeof(kMetaTableName);
  dbField* fields = reinterpret_cast<dbField*>(bytes + sizeof(dbTable));
  for (uint32_t i = 0; i < kMetaFieldCount; i++) {
    uint32_t fieldStart = uint32_t(sizeof(dbTable) + i * sizeof(dbField));
    uint32_t nameLength = uint32_t(std::strlen(kMetaFields[i].name)) + 1;
    fields[i].name = dbVarying{nameLength, at - fieldStart};
    std::memcpy(bytes + at, kMetaFields[i].name, nameLength);
    at += nameLength;
    fields[i].tableName = dbVarying{1, at - fieldStart};
    bytes[at++] = '\0';
    fields[i].inverse = dbVarying{1, at - fieldStart};
    bytes[at++] = '\0';
    fields[i].type = kMetaFields[i].type;
    fields[i].offset = kMetaFields[i].offset;
    fields[i].size = kMetaFields[i].size;
    fields[i].hashTable = 0;
    fields[i].tTree = 0;
  }
}

void dbDatabase::recoverDirtyFile() {
  uint32_t c = header->committedRoot;
  uint32_t w = 1 - c;
  dbRoot* roots = header->root;
  header->fileSize = uint32_t(file->size());
  roots[w].usedOids = roots[c].usedOids;
  roots[w].freeOidList = roots[c].freeOidList;
  roots[w].indexOffset = roots[c].nextIndexOffset;
  roots[w].indexCapacity = roots[c].nextIndexCapacity;
  roots[w].nextIndexOffset = roots[c].indexOffset;
  roots[w].nextIndexCapacity = roots[c].indexCapacity;
  oid_t* working = reinterpret_cast<oid_t*>(baseAddr + roots[w].indexOffset);
  const oid_t* committed = reinterpret_cast<const oid_t*>(baseAddr + roots[c].indexOffset);
  for (size_t oid = 0; oid < roots[c].usedOids; oid++) {
    if (working[oid] != committed[oid]) working[oid] = committed[oid];
  }
  {
    dbCriticalSection cs(monitor.section);
    refreshIndexPointers();
  }
  clearLastRowLinks();
}

void dbDatabase::close() {
  if (!opened) return;
  if (file == nullptr) {
    // The instance that found the database in another process's hands.
    opened = false;
    userCount = 0;
    return;
  }
  // After a failed flush nothing more is written: the next open recovers.
  // A batch the file has no room for is dropped by the commit (its requests
  // are told), and the file closes at its last commit all the same.
  try {
    detach(dbCommitOnDetach | dbDestroyContextOnDetach);
  } catch (const dbOutOfSpace&) {
  }
  {
    dbCriticalSection cs(contextListMutex);
    contexts.clear();
  }
  // A fresh slot: threads that were attached must not find a destroyed context.
  threadSlot = std::make_unique<dbThreadContext<dbDatabaseThreadContext>>();
  {
    dbCriticalSection cs(monitor.section);
    opened = false;
    userCount = 0;
    bool writable = accessType != dbReadOnly && accessType != dbConcurrentRead;
    if (header != nullptr && header->dirtyFlag != 0 && writable && monitor.writers == 0 && !durabilityLost) {
      if (file->flush() == 0) header->dirtyFlag = 0;
    }
  }
  unbindTables();
  closeFile();
}

void dbDatabase::closeFile() {
  if (file != nullptr) file->close();
  file.reset();
  baseAddr = nullptr;
  header = nullptr;
  currIndex = nullptr;
  currIndexSize = 0;
  committedIndexSize = 0;
}
