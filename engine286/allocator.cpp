// Space in 16-byte quanta, tracked by the bitmap pages; object ids from the
// working index. Nothing that belongs to the committed state is overwritten or
// freed during a transaction: a changed object gets a private copy, and so does
// a bitmap page before its first change.

#include <algorithm>
#include <array>
#include <cstring>

#include "engine286/database.h"
#include "platform/mapped_file.h"

namespace {

constexpr uint32_t kUnknownHoleLimit = UINT32_MAX;
constexpr oid_t kBitmapEnd = dbBitmapId + dbBitmapPages;  // 8194: one past the last bitmap page oid
// Copied bitmap pages remembered per transaction; a large transaction fills
// the pages its rover walks through anyway.
constexpr size_t kMaxCopiedPagesRemembered = 8;

uint64_t roundUp(uint64_t n, uint64_t to) { return (n + to - 1) / to * to; }

// Tables over one bitmap byte m (bit 0 first).
struct HoleTables {
  std::array<uint8_t, 256> lowHole;           // clear bits below the lowest set bit (8 for 0)
  std::array<uint8_t, 256> highHole;          // clear bits above the highest set bit (8 for 0)
  std::array<uint8_t, 256> longestHole;       // the longest run of clear bits
  std::array<uint8_t, 256> longestHoleStart;  // where the lowest such run starts (0 when none)

  HoleTables() {
    for (int m = 0; m < 256; m++) {
      int low = 0;
      while (low < 8 && !((m >> low) & 1)) low++;
      int high = 0;
      while (high < 8 && !((m >> (7 - high)) & 1)) high++;
      int longest = 0, longestStart = 0, run = 0;
      for (int bit = 0; bit < 8; bit++) {
        if ((m >> bit) & 1) {
          run = 0;
        } else if (++run > longest) {
          longest = run;
          longestStart = bit - run + 1;
        }
      }
      lowHole[m] = uint8_t(low);
      highHole[m] = uint8_t(high);
      longestHole[m] = uint8_t(longest);
      longestHoleStart[m] = uint8_t(longestStart);
    }
  }
};
const HoleTables holes;

}  // namespace

thread_local uint64_t dbDatabase::threadChanges = 0;

void dbDatabase::markModified() {
  if (header->dirtyFlag == 0) {
    if (accessType == dbReadOnly || accessType == dbConcurrentRead) reportError(DatabaseReadOnly);
    header->dirtyFlag = 1;
    flushView();
  }
  modified = true;
  threadChanges += 1;
}

void dbDatabase::resetAllocator() {
  pageRover = Rover{dbBitmapId, 0};
  smallRover = Rover{dbBitmapId, 0};
  std::fill(holeLimit.begin(), holeLimit.end(), kUnknownHoleLimit);
  pending.clear();
  copiedBitmapPages.clear();
}

uint8_t* dbDatabase::bitmapPage(oid_t page) {
  return reinterpret_cast<uint8_t*>(baseAddr + entryOffset(currIndex[page]));
}

uint8_t* dbDatabase::makeBitmapPagePrivate(oid_t page) {
  if (isCommittedAndUnchanged(page)) {
    size_t place = copiedBitmapPages.size();
    offs_t oldOffset = entryOffset(currIndex[page]);
    bitmapPagesCopied.fetch_add(1, std::memory_order_relaxed);
    setDirty(page);
    allocateSpace(dbPageSize, page);
    // The committed copy is freed at commit; its bitmap page must already be
    // private then, so that freeing it allocates nothing.
    protectBitmap(oldOffset, dbPageSize);
    rememberCopiedBitmapPage(page, place);
  }
  return bitmapPage(page);
}

bool dbDatabase::isPrivateBitmapPage(oid_t page) const {
  return !isFreeEntry(currIndex[page]) && !isCommittedAndUnchanged(page);
}

void dbDatabase::rememberCopiedBitmapPage(oid_t page, size_t place) {
  if (std::find(copiedBitmapPages.begin(), copiedBitmapPages.end(), page) != copiedBitmapPages.end()) return;
  if (copiedBitmapPages.size() >= kMaxCopiedPagesRemembered) {
    std::erase_if(copiedBitmapPages, [this](oid_t p) { return !isPrivateBitmapPage(p); });
  }
  if (copiedBitmapPages.size() >= kMaxCopiedPagesRemembered) return;
  // Before the pages copied to hold this one's copy: small objects then go
  // near the change that caused the copies, and leave the whole free pages
  // where copies are made to later copies.
  copiedBitmapPages.insert(copiedBitmapPages.begin() + std::min(place, copiedBitmapPages.size()), page);
}

void dbDatabase::protectBitmap(offs_t offset, size_t size) {
  if (size == 0) return;
  oid_t first = dbBitmapId + offset / dbBytesPerBitmapPage;
  oid_t last = dbBitmapId + (uint64_t(offset) + size - 1) / dbBytesPerBitmapPage;
  for (oid_t page = first; page <= last; page++) makeBitmapPagePrivate(page);
}

bool dbDatabase::overlapsPending(uint64_t startQuantum, uint64_t quanta) const {
  for (const PendingAllocation& p : pending) {
    if (startQuantum < p.startQuantum + p.quanta && p.startQuantum < startQuantum + quanta) return true;
  }
  return false;
}

void dbDatabase::markQuanta(uint64_t startQuantum, uint64_t quanta) {
  if (quanta == 0) return;
  uint64_t end = startQuantum + quanta;
  oid_t firstPage = dbBitmapId + oid_t(startQuantum / dbQuantaPerBitmapPage);
  oid_t lastPage = dbBitmapId + oid_t((end - 1) / dbQuantaPerBitmapPage);
  // Backwards, so that the private copies of earlier pages are placed knowing
  // the bits already set in later ones.
  for (oid_t page = lastPage + 1; page-- > firstPage;) {
    uint64_t pageStart = uint64_t(page - dbBitmapId) * dbQuantaPerBitmapPage;
    uint64_t from = std::max(startQuantum, pageStart) - pageStart;
    uint64_t to = std::min(end, pageStart + dbQuantaPerBitmapPage) - pageStart;
    uint8_t* bits = makeBitmapPagePrivate(page);
    if (from == 0 && to == dbQuantaPerBitmapPage) holeLimit[page] = 0;
    uint64_t q = from;
    while (q < to && (q & 7) != 0) bits[q >> 3] |= uint8_t(1u << (q & 7)), q++;
    if (to - q >= 8) {
      std::memset(bits + (q >> 3), 0xFF, (to - q) >> 3);
      q += (to - q) & ~uint64_t(7);
    }
    while (q < to) bits[q >> 3] |= uint8_t(1u << (q & 7)), q++;
  }
}

void dbDatabase::clearQuanta(uint64_t startQuantum, uint64_t quanta) {
  if (quanta == 0) return;
  uint64_t end = startQuantum + quanta;
  oid_t firstPage = dbBitmapId + oid_t(startQuantum / dbQuantaPerBitmapPage);
  oid_t lastPage = dbBitmapId + oid_t((end - 1) / dbQuantaPerBitmapPage);
  // Every page first, so that a copy made for a later page cannot land in
  // space this free has already cleared.
  for (oid_t page = firstPage; page <= lastPage; page++) makeBitmapPagePrivate(page);
  for (oid_t page = firstPage; page <= lastPage; page++) {
    uint64_t pageStart = uint64_t(page - dbBitmapId) * dbQuantaPerBitmapPage;
    uint64_t from = std::max(startQuantum, pageStart) - pageStart;
    uint64_t to = std::min(end, pageStart + dbQuantaPerBitmapPage) - pageStart;
    uint8_t* bits = bitmapPage(page);
    holeLimit[page] = kUnknownHoleLimit;
    uint64_t q = from;
    while (q < to && (q & 7) != 0) bits[q >> 3] &= uint8_t(~(1u << (q & 7))), q++;
    if (to - q >= 8) {
      std::memset(bits + (q >> 3), 0, (to - q) >> 3);
      q += (to - q) & ~uint64_t(7);
    }
    while (q < to) bits[q >> 3] &= uint8_t(~(1u << (q & 7))), q++;
  }
}

bool dbDatabase::findHole(oid_t fromPage, size_t fromOffset, oid_t limitPage, uint64_t quanta, bool pageSized,
                          ScanResult& result) {
  uint64_t hole = 0;  // free quanta carried from the bytes just before the current one
  size_t offset = fromOffset;
  oid_t page = fromPage;
  for (; page < limitPage && page < kBitmapEnd && !isFreeEntry(currIndex[page]); page++, offset = 0) {
    uint64_t need = std::min<uint64_t>(quanta - hole, dbQuantaPerBitmapPage);
    if (holeLimit[page] <= need) {
      hole = 0;
      continue;
    }
    bool wholePage = offset == 0 && hole == 0;
    const uint8_t* bits = bitmapPage(page);
    uint64_t pageQuantum = uint64_t(page - dbBitmapId) * dbQuantaPerBitmapPage;
    if (pageSized) {
      while (offset < dbPageSize) {
        if (bits[offset] != 0) {
          hole = 0;
          offset = (offset + 32) & ~size_t(31);  // such objects start 4096-aligned
          continue;
        }
        hole += 8;
        offset += 1;
        if (hole >= quanta) {
          uint64_t start = pageQuantum + offset * 8 - hole;
          if (overlapsPending(start, quanta)) {
            hole = 0;
            continue;
          }
          result.startQuantum = start;
          result.page = page;
          result.offset = offset;
          return true;
        }
      }
    } else {
      while (offset < dbPageSize) {
        uint8_t m = bits[offset];
        uint64_t start = UINT64_MAX;
        if (hole + holes.lowHole[m] >= quanta) {
          start = pageQuantum + offset * 8 - hole;
        } else if (holes.longestHole[m] >= quanta) {
          start = pageQuantum + offset * 8 + holes.longestHoleStart[m];
        }
        if (start != UINT64_MAX) {
          if (!overlapsPending(start, quanta)) {
            result.startQuantum = start;
            result.page = page;
            result.offset = offset;
            return true;
          }
          hole = 0;
          offset += 1;
          continue;
        }
        offset += 1;
        hole = holes.highHole[m] == 8 ? hole + 8 : holes.highHole[m];
      }
      // A page scanned whole with no run of need quanta: remember that, so later
      // searches for as much skip it without reading it.
      if (wholePage && hole == 0 && need < holeLimit[page]) holeLimit[page] = uint32_t(need);
    }
  }
  result.endPage = page;
  result.endHole = hole;
  return false;
}

void dbDatabase::moveObject(oid_t oid, offs_t newOffset, size_t size) {
  uint32_t entry = currIndex[oid];
  std::memmove(baseAddr + newOffset, baseAddr + entryOffset(entry), size);
  setEntry(oid, newOffset | entryKind(entry));
}

offs_t dbDatabase::placeObject(const ScanResult& found, size_t size, uint64_t quanta, oid_t oid, bool pageSized,
                               bool moveRover) {
  offs_t offset = offs_t(found.startQuantum * dbAllocationQuantum);
  pending.push_back(PendingAllocation{found.startQuantum, quanta});
  if (moveRover) (pageSized ? pageRover : smallRover) = Rover{found.page, found.offset};
  growFile(uint64_t(offset) + size);
  if (oid != 0) moveObject(oid, offset, size);
  markQuanta(found.startQuantum, quanta);
  pending.pop_back();
  return offset;
}

offs_t dbDatabase::extendBitmap(oid_t page, uint64_t hole, size_t size, uint64_t quanta, oid_t oid,
                                bool pageSized) {
  if (page >= kBitmapEnd) reportOutOfSpace(OutOfMemoryError, nullptr, int(size));
  dbCheck(isFreeEntry(currIndex[page]));
  uint64_t regionQuantum = uint64_t(page - dbBitmapId) * dbQuantaPerBitmapPage;
  // A trailing hole that an allocation in progress has already claimed cannot
  // be used.
  if (hole != 0 && overlapsPending(regionQuantum - hole, hole)) hole = 0;
  uint64_t k = (std::max<uint64_t>(extensionQuantum, size) + dbBitmapSegmentSize - 1) / dbBitmapSegmentSize;
  if (page + k > kBitmapEnd) {
    k = (uint64_t(size) + dbBitmapSegmentSize - 1) / dbBitmapSegmentSize;
    if (page + k > kBitmapEnd) reportOutOfSpace(OutOfMemoryError, nullptr, int(size));
  }
  uint64_t inRegion = quanta - hole;  // the object's quanta in the new region
  uint64_t pagesQuantum = roundUp(inRegion, dbPageSize / dbAllocationQuantum);
  uint64_t regionStart = regionQuantum * dbAllocationQuantum;
  uint64_t pagesOffset = regionStart + pagesQuantum * dbAllocationQuantum;
  uint64_t pagesEnd = pagesOffset + k * dbPageSize;
  if (pagesEnd > dbMaxFileSize) reportOutOfSpace(OutOfMemoryError, nullptr, int(size));
  growFile(pagesEnd);
  crashPoint("grow.bitmap");

  uint8_t* newPages = reinterpret_cast<uint8_t*>(baseAddr + pagesOffset);
  std::memset(newPages, 0, k * dbPageSize);
  auto setRun = [newPages](uint64_t from, uint64_t count) {
    for (uint64_t q = from; q < from + count; q++) newPages[q >> 3] |= uint8_t(1u << (q & 7));
  };
  setRun(0, inRegion);
  setRun(pagesQuantum, k * (dbPageSize / dbAllocationQuantum));
  for (uint64_t i = 0; i < k; i++) setEntry(oid_t(page + i), offs_t(pagesOffset + i * dbPageSize) | dbPageObject);

  oid_t roverPage = oid_t(page + inRegion / dbQuantaPerBitmapPage);
  (pageSized ? pageRover : smallRover) = Rover{roverPage, 0};
  for (oid_t p = page; p < roverPage; p++) holeLimit[p] = 0;

  uint64_t startQuantum = regionQuantum - hole;
  offs_t offset = offs_t(startQuantum * dbAllocationQuantum);
  if (oid != 0) moveObject(oid, offset, size);
  if (hole != 0) {
    pending.push_back(PendingAllocation{startQuantum, quanta});
    markQuanta(startQuantum, hole);
    pending.pop_back();
  }
  return offset;
}

bool dbDatabase::findHoleInCopiedPages(oid_t oid, Rover start, uint64_t quanta, bool pageSized,
                                       ScanResult& result) {
  // Only objects that fit in one page's space; the full search finds the rest.
  if (quanta > dbQuantaPerBitmapPage) return false;
  // A bitmap page being copied may hold its own copy: marking the copy's
  // space then changes the page just copied, and no other.
  if (oid >= dbBitmapId && oid < kBitmapEnd && findHole(oid, 0, oid + 1, quanta, pageSized, result)) return true;
  std::erase_if(copiedBitmapPages, [this](oid_t p) { return !isPrivateBitmapPage(p); });
  for (oid_t page : copiedBitmapPages) {
    // The rover's own page only from the rover on, as the ordinary search.
    if (findHole(page, page == start.page ? start.offset : 0, page + 1, quanta, pageSized, result)) return true;
  }
  return false;
}

offs_t dbDatabase::allocateSpace(size_t size, oid_t oid) {
  markModified();
  if (size == 0 || size >= dbMaxFileSize) reportOutOfSpace(OutOfMemoryError, nullptr, int(std::min<size_t>(size, INT32_MAX)));
  size = roundUp(size, dbAllocationQuantum);
  uint64_t quanta = size / dbAllocationQuantum;
  allocatedBytes += int64_t(size);
  bool pageSized = size % dbPageSize == 0;
  Rover start = pageSized ? pageRover : smallRover;
  if (pageSized) start.offset = roundUp(start.offset, 32);
  if (start.offset >= dbPageSize) start = Rover{start.page + 1, 0};

  ScanResult result;
  if (findHoleInCopiedPages(oid, start, quanta, pageSized, result)) {
    // Found away from the rover: leave it where it is, so the ordinary search
    // goes on filling space in order.
    return placeObject(result, size, quanta, oid, pageSized, result.page == start.page);
  }
  if (findHole(start.page, start.offset, kBitmapEnd, quanta, pageSized, result)) {
    return placeObject(result, size, quanta, oid, pageSized);
  }
  oid_t endPage = result.endPage;
  uint64_t endHole = result.endHole;
  if (start.page != dbBitmapId || start.offset != 0) {
    ScanResult again;
    if (findHole(dbBitmapId, 0, start.page + 1, quanta, pageSized, again)) {
      return placeObject(again, size, quanta, oid, pageSized);
    }
  }
  return extendBitmap(endPage, endHole, size, quanta, oid, pageSized);
}

void dbDatabase::freeSpace(offs_t offset, size_t size) {
  dbCheck(offset != 0 && offset % dbAllocationQuantum == 0);
  size = roundUp(size, dbAllocationQuantum);
  oid_t page = dbBitmapId + offset / dbBytesPerBitmapPage;
  makeBitmapPagePrivate(page);
  allocatedBytes -= int64_t(size);
  size_t byte = (offset / (dbAllocationQuantum * 8)) % dbPageSize;
  Rover& rover = (offset % dbPageSize != 0 || size < dbPageSize) ? smallRover : pageRover;
  if (rover.page == page && rover.offset > byte) rover.offset = byte;
  clearQuanta(offset / dbAllocationQuantum, size / dbAllocationQuantum);
}

void dbDatabase::reportOutOfSpace(int errorClass, const char* message, int argument) {
  try {
    reportError(errorClass, message, argument);
  } catch (const dbException&) {
    // raised again below, as what it is
  }
  throw dbOutOfSpace(errorClass, message, argument);
}

void dbDatabase::growFile(size_t neededSize) {
  if (header->fileSize >= neededSize) return;
  dbCheck(threadContext() != nullptr);
  if (neededSize > dbMaxFileSize) reportOutOfSpace(OutOfMemoryError, nullptr, int(std::min<size_t>(neededSize, INT32_MAX)));
  size_t newSize = std::max<size_t>(neededSize, size_t(header->fileSize) * 2);
  newSize = std::min<size_t>(roundUp(newSize, dbPageSize), dbMaxFileSize);
  int rc = file->grow(newSize);
  if (rc != 0) reportOutOfSpace(FileError, "Failed to extend file", rc);
  crashPoint("grow.extended");
  // The header learns the new size only once the space is really there.
  header->fileSize = uint32_t(newSize);
}

// ---- Shadowing ----

dbRecord* dbDatabase::shadowRow(oid_t oid) {
  dbCheck(isLiveRecord(oid));
  if (isCommittedAndUnchanged(oid)) {
    offs_t oldOffset = entryOffset(currIndex[oid]);
    size_t size = reinterpret_cast<const dbRecord*>(baseAddr + oldOffset)->size;
    setDirty(oid);
    protectBitmap(oldOffset, size);
    allocateSpace(size, oid);
  }
  return reinterpret_cast<dbRecord*>(baseAddr + entryOffset(currIndex[oid]));
}

dbRecord* dbDatabase::shadowRow(oid_t oid, size_t newSize) {
  dbCheck(isLiveRecord(oid) && newSize >= sizeof(dbRecord));
  offs_t oldOffset = entryOffset(currIndex[oid]);
  const dbRecord* old = reinterpret_cast<const dbRecord*>(baseAddr + oldOffset);
  dbRecord links = *old;
  offs_t newOffset = oldOffset;
  if (isCommittedAndUnchanged(oid)) {
    setDirty(oid);
    protectBitmap(oldOffset, links.size);
    newOffset = allocateSpace(newSize);
    setEntry(oid, newOffset);
  } else if (roundUp(links.size, dbAllocationQuantum) != roundUp(newSize, dbAllocationQuantum)) {
    newOffset = allocateSpace(newSize);
    setEntry(oid, newOffset);
    protectBitmap(oldOffset, links.size);
    freeSpace(oldOffset, links.size);
  }
  dbRecord* row = reinterpret_cast<dbRecord*>(baseAddr + newOffset);
  row->size = uint32_t(newSize);
  row->next = links.next;
  row->prev = links.prev;
  return row;
}

char* dbDatabase::shadowObject(oid_t oid) {
  uint32_t entry = getObjectEntry(oid);
  dbCheck(oid != dbInvalidId && !isFreeEntry(entry) && entryKind(entry) != dbRecordObject);
  if (isCommittedAndUnchanged(oid)) {
    size_t size = dbInternalObjectSize[entryKind(entry)];
    setDirty(oid);
    allocateSpace(size, oid);
    protectBitmap(entryOffset(entry), size);
  }
  return baseAddr + entryOffset(currIndex[oid]);
}

// ---- Object ids ----

oid_t dbDatabase::allocateOids(size_t n) {
  markModified();
  dbCheck(n > 0);
  dbRoot& working = header->root[1 - monitor.currentRoot];
  if (n == 1 && working.freeOidList != 0) {
    oid_t oid = working.freeOidList;
    dbCheck(oid < currIndexSize && isFreeEntry(currIndex[oid]));
    working.freeOidList = currIndex[oid] - dbFreeEntry;
    setDirty(oid);
    return oid;
  }
  if (uint64_t(working.indexCapacity) < uint64_t(currIndexSize) + n) {
    uint64_t oldCapacity = working.indexCapacity;
    uint64_t newCapacity = oldCapacity * 2;
    while (newCapacity < oldCapacity + n) newCapacity *= 2;
    if (newCapacity * sizeof(oid_t) >= dbMaxFileSize) reportOutOfSpace(OutOfMemoryError, nullptr, int(std::min<uint64_t>(newCapacity * 4, INT32_MAX)));
    offs_t oldOffset = working.indexOffset;
    offs_t newOffset = allocateSpace(newCapacity * sizeof(oid_t));
    std::memcpy(baseAddr + newOffset, currIndex, size_t(currIndexSize) * sizeof(oid_t));
    working.indexOffset = newOffset;
    working.indexCapacity = uint32_t(newCapacity);
    currIndex = reinterpret_cast<oid_t*>(baseAddr + newOffset);
    if (savepoint.active) {
      // A rollback to the savepoint goes back to the old area: keep it.
      protectBitmap(oldOffset, oldCapacity * sizeof(oid_t));
      savepoint.retiredAreas.emplace_back(oldOffset, oldCapacity * sizeof(oid_t));
    } else {
      freeSpace(oldOffset, oldCapacity * sizeof(oid_t));
    }
  }
  oid_t first = currIndexSize.load(std::memory_order_relaxed);
  currIndexSize.store(first + uint32_t(n), std::memory_order_relaxed);
  working.usedOids = first + uint32_t(n);
  return first;
}

void dbDatabase::freeOids(oid_t oid, size_t n) {
  idsFreed.fetch_add(1, std::memory_order_relaxed);
  dbRoot& working = header->root[1 - monitor.currentRoot];
  for (size_t i = 0; i < n; i++, oid++) {
    dbCheck(oid >= dbFirstUserId && oid < currIndexSize);
    setEntry(oid, dbFreeEntry + working.freeOidList);
    working.freeOidList = oid;
  }
}

oid_t dbDatabase::newObject(dbObjectKind kind) {
  dbCheck(kind != dbRecordObject && kind <= dbForeignPageObject);
  oid_t oid = allocateOids(1);
  offs_t offset = allocateSpace(dbInternalObjectSize[kind]);
  setEntry(oid, offset | kind);
  return oid;
}

oid_t dbDatabase::allocateRow(size_t size) {
  dbCheck(size >= sizeof(dbRecord));
  oid_t oid = allocateOids(1);
  offs_t offset = allocateSpace(size);
  setEntry(oid, offset);
  dbRecord* row = reinterpret_cast<dbRecord*>(baseAddr + offset);
  row->size = uint32_t(size);
  row->next = 0;
  row->prev = 0;
  return oid;
}

void dbDatabase::releaseObject(oid_t oid) {
  uint32_t entry = getObjectEntry(oid);
  dbCheck(oid >= dbFirstUserId && !isFreeEntry(entry));
  size_t size = objectSize(entry);
  if (isCommittedAndUnchanged(oid)) {
    protectBitmap(entryOffset(entry), size);  // freed at commit
  } else {
    freeSpace(entryOffset(entry), size);
  }
  freeOids(oid, 1);
}
