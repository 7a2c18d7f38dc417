/*
 * Checks a whole database file image offline and returns one text per problem found. run checks in
 * order, stopping early when a later step would read outside the areas it depends on: header,
 * committed root, reserved index entries, free-id list, object placement against the allocation
 * bitmap, table row chains, and optionally the working root. Every step reads from a private copy
 * of the committed index taken once the root is known to fit. Offsets into the image are
 * bounds-checked or read through word, which yields zero past the end.
 */
#include "db_checker.h"

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "engine286/file_layout.h"

namespace varnel::test {

namespace {

// Keeps a reference to the image, so it must not outlive the caller's vector; it is used only
// within checkDatabaseImage.
class Checker {
 public:
  Checker(const std::vector<uint8_t>& image, CheckOptions options) : image_(image), options_(options) {}

  std::vector<std::string> run() {
    if (image_.size() < sizeof(dbHeader)) return {"file shorter than its header"};
    std::memcpy(&header_, image_.data(), sizeof header_);
    checkHeader();
    // Header faults stop the run because a committedRoot above 1 would index past the two roots.
    if (!problems_.empty()) return problems_;
    c_ = header_.committedRoot;
    root_ = header_.root[c_];
    if (!checkRoot()) return problems_;
    // checkRoot has ensured usedOids is within capacity and the index area within the file, so
    // this copy stays in bounds.
    index_.resize(root_.usedOids);
    std::memcpy(index_.data(), image_.data() + root_.indexOffset, index_.size() * sizeof(oid_t));
    checkReservedEntries();
    checkFreeList();
    checkObjectsAndBitmap();
    checkTableChains();
    if (options_.betweenTransactions) checkWorkingMirror();
    return problems_;
  }

 private:
  void problem(const std::string& text) { problems_.push_back(text); }

  uint32_t word(uint64_t offset) const {
    uint32_t value = 0;
    if (offset + 4 <= image_.size()) std::memcpy(&value, image_.data() + offset, 4);
    return value;
  }

  uint64_t fileSize() const { return std::min<uint64_t>(header_.fileSize, image_.size()); }

  void checkHeader() {
    if (header_.committedRoot > 1) problem("committedRoot is " + std::to_string(header_.committedRoot));
    if (header_.initializedFlag != 1) problem("initializedFlag is " + std::to_string(header_.initializedFlag));
    if (header_.formatMajor != dbFormatMajor || header_.formatMinor != dbFormatMinor) problem("format is not 2.86");
    if (header_.fileSize > image_.size()) {
      problem("fileSize " + std::to_string(header_.fileSize) + " exceeds the file's " + std::to_string(image_.size()));
    }
    // A dirty file may hold more bytes than its header records, but a clean one must match
    // exactly.
    if (header_.dirtyFlag == 0 && header_.fileSize != image_.size()) problem("clean file whose fileSize differs");
  }

  bool areaFits(uint64_t offset, uint64_t capacity) const {
    // The area must start past the header page, be quantum-aligned and hold capacity four-byte
    // entries before fileSize.
    return offset >= dbPageSize && offset % dbAllocationQuantum == 0 && offset + capacity * 4 <= fileSize();
  }

  bool checkRoot() {
    // A false return stops run, since later steps index the committed index and next area by these
    // values.
    if (root_.usedOids < dbFirstUserId || root_.usedOids > root_.indexCapacity) {
      problem("committed root: usedOids " + std::to_string(root_.usedOids) + " capacity " +
              std::to_string(root_.indexCapacity));
      return false;
    }
    if (!areaFits(root_.indexOffset, root_.indexCapacity)) {
      problem("committed index area outside the file");
      return false;
    }
    if (!areaFits(root_.nextIndexOffset, root_.nextIndexCapacity) || root_.nextIndexCapacity < root_.usedOids) {
      problem("next index area outside the file or too small");
      return false;
    }
    if (root_.indexCapacity % dbIndexPageEntries != 0) problem("index capacity not a multiple of 1024");
    if (root_.freeOidList >= root_.usedOids) problem("freeOidList beyond usedOids");
    return true;
  }

  void checkReservedEntries() {
    // Entries from dbBitmapId must be a leading run of pages followed only by free entries; a page
    // after a free entry counts as unused and is reported.
    if (index_[dbInvalidId] != dbFreeEntry) problem("oid 0 is not 0x80000000");
    bitmapPages_ = 0;
    bool ended = false;
    for (oid_t oid = dbBitmapId; oid < dbFirstUserId; oid++) {
      uint32_t e = index_[oid];
      if (!ended && !isFreeEntry(e)) {
        if (entryKind(e) != dbPageObject) problem("bitmap page oid " + std::to_string(oid) + " is not a page");
        bitmapPages_++;
      } else {
        ended = true;
        if (e != dbFreeEntry) problem("unused bitmap page oid " + std::to_string(oid) + " is not 0x80000000");
      }
    }
    if (bitmapPages_ == 0) problem("no bitmap page");
    if (isFreeEntry(index_[dbMetaTableId]) || entryKind(index_[dbMetaTableId]) != dbRecordObject) {
      problem("oid 1 is not a record");
    }
  }

  void checkFreeList() {
    std::set<oid_t> onList;
    // Each free entry holds the next free id with the free bit cleared, ending at 0. The walk
    // stops at the first fault, and the set both finds a cycle and serves the later check that
    // every free id below usedOids is on the list.
    oid_t oid = root_.freeOidList;
    while (oid != 0) {
      if (oid < dbFirstUserId || oid >= root_.usedOids) {
        problem("free list holds oid " + std::to_string(oid));
        return;
      }
      if (!isFreeEntry(index_[oid])) {
        problem("free list holds live oid " + std::to_string(oid));
        return;
      }
      if (!onList.insert(oid).second) {
        problem("free list has a cycle at " + std::to_string(oid));
        return;
      }
      oid = index_[oid] & ~dbFreeEntry;
    }
    for (oid_t o = dbFirstUserId; o < root_.usedOids; o++) {
      if (isFreeEntry(index_[o]) && onList.count(o) == 0) problem("free oid " + std::to_string(o) + " not on the free list");
    }
  }

  void mark(uint64_t offset, uint64_t size, const std::string& what) {
    if (offset + size > fileSize()) {
      problem(what + " lies beyond fileSize");
      return;
    }
    uint64_t first = offset / dbAllocationQuantum;
    // The last quantum is rounded up, so an object one byte longer than a quantum takes two
    // quanta. Only the first overlap of each object is reported.
    uint64_t last = (offset + size + dbAllocationQuantum - 1) / dbAllocationQuantum;
    if (last > expected_.size()) {
      problem(what + " lies beyond the bitmap");
      return;
    }
    for (uint64_t q = first; q < last; q++) {
      if (expected_[q]) {
        problem(what + " overlaps another object at quantum " + std::to_string(q));
        return;
      }
      expected_[q] = true;
    }
  }

  void checkObjectsAndBitmap() {
    // One expected bit per quantum the bitmap pages can describe; the header page and both index
    // areas are taken first, then every live object.
    expected_.assign(uint64_t(bitmapPages_) * dbQuantaPerBitmapPage, false);
    mark(0, dbPageSize, "the header");
    mark(root_.indexOffset, uint64_t(root_.indexCapacity) * 4, "the committed index");
    mark(root_.nextIndexOffset, uint64_t(root_.nextIndexCapacity) * 4, "the next index area");
    for (oid_t oid = 1; oid < root_.usedOids; oid++) {
      uint32_t e = index_[oid];
      if (isFreeEntry(e)) continue;
      uint32_t kind = entryKind(e);
      uint64_t offset = entryOffset(e);
      std::string what = "oid " + std::to_string(oid);
      if (kind > dbForeignPageObject) {
        problem(what + " has kind " + std::to_string(kind));
        continue;
      }
      // Non-record kinds take a fixed size from the table; a record's size is the first word of
      // its header, so that header must fit before it is read.
      uint64_t size = dbInternalObjectSize[kind];
      if (kind == dbRecordObject) {
        if (offset + sizeof(dbRecord) > fileSize()) {
          problem(what + " record header beyond fileSize");
          continue;
        }
        size = word(offset);
        if (size < sizeof(dbRecord)) {
          problem(what + " record size " + std::to_string(size));
          continue;
        }
      }
      if (offset == 0) {
        problem(what + " at offset 0");
        continue;
      }
      if (kind == dbPageObject && offset % dbPageSize != 0) problem(what + " page not 4096-aligned");
      mark(offset, size, what);
    }
    // The bitmap pages' bits, in oid order.
    for (uint32_t page = 0; page < bitmapPages_; page++) {
      uint64_t pageOffset = entryOffset(index_[dbBitmapId + page]);
      if (pageOffset + dbPageSize > fileSize()) return;  // already reported
      const uint8_t* bits = image_.data() + pageOffset;
      uint64_t reported = 0;
      // At most five mismatches are reported per page: leaked means the bit is set with no object,
      // unmarked means an object lies on a clear bit.
      for (uint32_t q = 0; q < dbQuantaPerBitmapPage && reported < 5; q++) {
        bool set = (bits[q >> 3] >> (q & 7)) & 1;
        uint64_t quantum = uint64_t(page) * dbQuantaPerBitmapPage + q;
        if (set != expected_[quantum]) {
          problem(std::string(set ? "leaked" : "unmarked") + " quantum " + std::to_string(quantum) + " (offset " +
                  std::to_string(quantum * dbAllocationQuantum) + ")");
          reported++;
        }
      }
    }
  }

  bool isRecord(oid_t oid) const {
    return oid < root_.usedOids && !isFreeEntry(index_[oid]) && entryKind(index_[oid]) == dbRecordObject;
  }
  dbRecord recordAt(oid_t oid) const {
    dbRecord r{};
    uint64_t offset = entryOffset(index_[oid]);
    // An out-of-range record yields a zeroed header, so its links read as 0.
    if (offset + sizeof r <= image_.size()) std::memcpy(&r, image_.data() + offset, sizeof r);
    return r;
  }

  // A chain of rows from first to last, linked both ways, nRows long.
  void checkChain(const std::string& what, oid_t first, oid_t last, uint32_t nRows) {
    // Walks next links from first, checking each prev against the row before. Counting past nRows
    // ends the walk, so a cycle cannot loop forever.
    oid_t prev = 0;
    oid_t oid = first;
    uint32_t n = 0;
    while (oid != 0) {
      if (!isRecord(oid)) {
        problem(what + ": row " + std::to_string(oid) + " is not a record");
        return;
      }
      if (++n > nRows) {
        problem(what + ": chain longer than nRows " + std::to_string(nRows));
        return;
      }
      dbRecord r = recordAt(oid);
      if (r.prev != prev) problem(what + ": row " + std::to_string(oid) + " prev is " + std::to_string(r.prev));
      prev = oid;
      // A transaction cut short may have linked the last row to its own new
      // row in place; the next open clears that link.
      if (oid == last && !options_.betweenTransactions) break;
      oid = r.next;
    }
    if (n != nRows) problem(what + ": " + std::to_string(n) + " rows but nRows " + std::to_string(nRows));
    if (prev != last) problem(what + ": chain ends at " + std::to_string(prev) + " but lastRow is " + std::to_string(last));
  }

  void checkTableChains() {
    if (!isRecord(dbMetaTableId)) return;
    uint64_t meta = entryOffset(index_[dbMetaTableId]);
    // The metatable row's first row, last row and row count sit at offsets 40, 44 and 32; each
    // table row uses the same layout, and its next link is at offset 4.
    checkChain("metatable", word(meta + 40), word(meta + 44), word(meta + 32));
    oid_t table = word(meta + 40);
    // The walk over table rows is bounded by the metatable's count and stops at the first id that
    // is not a record.
    for (uint32_t n = 0; table != 0 && isRecord(table) && n < word(meta + 32); n++) {
      uint64_t row = entryOffset(index_[table]);
      checkChain("table " + std::to_string(table), word(row + 40), word(row + 44), word(row + 32));
      table = word(row + 4);
    }
  }

  void checkWorkingMirror() {
    // Between transactions the working root must swap the two index areas with the committed root,
    // keep usedOids and the free list, and hold the same first usedOids entries.
    const dbRoot& w = header_.root[1 - c_];
    if (w.indexOffset != root_.nextIndexOffset || w.nextIndexOffset != root_.indexOffset ||
        w.indexCapacity != root_.nextIndexCapacity || w.nextIndexCapacity != root_.indexCapacity ||
        w.usedOids != root_.usedOids || w.freeOidList != root_.freeOidList) {
      problem("working root does not mirror the committed root");
      return;
    }
    if (std::memcmp(image_.data() + w.indexOffset, image_.data() + root_.indexOffset, uint64_t(root_.usedOids) * 4) != 0) {
      problem("working index differs from the committed index");
    }
  }

  const std::vector<uint8_t>& image_;
  CheckOptions options_;
  std::vector<std::string> problems_;
  dbHeader header_{};
  uint32_t c_ = 0;
  dbRoot root_{};
  std::vector<oid_t> index_;
  uint32_t bitmapPages_ = 0;
  std::vector<bool> expected_;  // quanta the live objects take
};

}  // namespace

std::vector<std::string> checkDatabaseImage(const std::vector<uint8_t>& image, CheckOptions options) {
  return Checker(image, options).run();
}

std::vector<uint8_t> readWholeFile(const std::string& path) {
  // Opened at the end so tellg gives the size; a file that cannot be opened yields an empty
  // vector.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  return bytes;
}

std::vector<std::string> checkDatabaseFile(const std::string& path, CheckOptions options) {
  std::vector<uint8_t> image = readWholeFile(path);
  // An empty file is reported as unreadable as well, since both give an empty image.
  if (image.empty()) return {"cannot read " + path};
  return checkDatabaseImage(image, options);
}

std::string describeProblems(const std::vector<std::string>& problems) {
  std::ostringstream out;
  // One problem per line, in the order found.
  for (const std::string& p : problems) out << p << "\n";
  return out.str();
}

}  // namespace varnel::test
