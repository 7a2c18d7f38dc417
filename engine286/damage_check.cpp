/*
 * Walks a database file's committed state from its bytes alone and returns the first inconsistency
 * as a message. dbFindDamage builds a DamageWalk whose run reads the header and picks the
 * committed root. It then checks, in this order: a clean file's working mirror, the reserved index
 * entries, each object's place in a per-quantum map, that map against the allocation bitmap, the
 * free id list, and the metatable with every table's row chain and its hash and T-tree indices.
 * The order matters: checkReservedEntries sets bitmapPages_ and checkObjects fills taken_ before
 * checkBitmap reads both, and checkTables records every table's rows in tableOf_ before any index
 * is checked.
 */
#include "engine286/damage_check.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine286/class.h"
#include "engine286/file_layout.h"

namespace {

// The first problem found; the walk stops there.
struct Damage {
  // The message dbFindDamage returns, worded by the check that threw it.
  std::string what;
};

// Each check calls this instead of returning a status, so the throw unwinds the whole walk and no
// later check runs on bytes already found damaged.
[[noreturn]] void damaged(const std::string& what) { throw Damage{what}; }

// For example, 42 gives "object 42".
std::string oidText(oid_t oid) { return "object " + std::to_string(oid); }

// One field record of a stored table, as the walk needs it.
struct StoredField {
  std::string name;
  uint32_t type = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
  // Header ids of the field's hash and T-tree indices; checkIndices skips either one when it is 0.
  oid_t hashTable = 0;
  oid_t tTree = 0;
};

struct StoredTable {
  oid_t oid = 0;  // its row in the metatable
  std::string name;
  // The least size of each row of the table; checkRows also requires every stored field to lie
  // inside it.
  uint32_t fixedSize = 0;
  uint32_t nRows = 0;
  oid_t firstRow = 0;
  oid_t lastRow = 0;
  std::vector<StoredField> fields;
};

// What is wrong with a varying part ({count, offset}) of a record or table
// row, or null: the bytes it names must lie inside the `available` bytes
// from its base, and a text must end in its NUL.
const char* varyingProblem(const char* base, uint64_t available, uint32_t at, uint64_t elementSize, bool text) {
  // The {count, offset} pair is copied out with memcpy, so it may sit at any alignment inside the
  // record.
  dbVarying v;
  std::memcpy(&v, base + at, sizeof v);
  // The offset is checked first so that available - v.offset cannot wrap. For example, with
  // available 100, offset 90, count 3 and element size 4, the 12 bytes exceed the 10 left, so the
  // part lies outside.
  if (v.offset > available || uint64_t(v.count) * elementSize > available - v.offset) {
    return " lies outside its record";
  }
  // A text must count at least one byte, and its last byte must be the NUL. For example, "ab" is
  // stored with count 3 and a 0 at offset + 2.
  if (text && (v.count == 0 || base[v.offset + v.count - 1] != '\0')) return " is not a text";
  return nullptr;
}

std::string readText(const char* base, uint64_t available, uint32_t at, const std::string& what) {
  // Unlike varyingProblem, this throws at once, prefixing the problem with the caller's
  // description.
  if (const char* problem = varyingProblem(base, available, at, 1, true)) damaged(what + problem);
  dbVarying v;
  std::memcpy(&v, base + at, sizeof v);
  // The NUL is dropped: count 3 gives a two-character string.
  return std::string(base + v.offset, v.count - 1);
}

class DamageWalk {
 public:
  // base must hold fileSize bytes; dbFindDamage rejects files shorter than a page before a walk is
  // built.
  DamageWalk(const char* base, uint64_t fileSize) : base_(base), fileSize_(fileSize) {}

  void run() {
    std::memcpy(&header_, base_, sizeof header_);
    // root has a slot for each of 0 and 1, and the working root is the other one (1 -
    // committedRoot), so any other value would index past them.
    if (header_.committedRoot > 1) damaged("the committed root is neither 0 nor 1");
    committed_ = header_.root[header_.committedRoot];
    // The index areas are checked before index_ points into the file, because every later index
    // read goes straight to those bytes.
    if (!rootFits(committed_)) damaged("the committed root's index areas lie outside the file");
    index_ = reinterpret_cast<const oid_t*>(base_ + committed_.indexOffset);
    // From here on, used_ bounds the index: entry() treats any id at or past it as free.
    used_ = committed_.usedOids;
    // A dirty file is left to recovery, so its working root may legitimately differ.
    if (header_.dirtyFlag == 0) checkWorkingMirror();
    checkReservedEntries();
    checkObjects();
    checkBitmap();
    checkFreeList();
    checkTables();
  }

 private:
  // Each index area must start past the header page on a quantum boundary and end inside the file.
  // usedOids must cover the reserved ids and fit both capacities, since both index areas hold the
  // same used entries.
  bool rootFits(const dbRoot& root) const {
    auto areaFits = [this](uint64_t offset, uint64_t capacity) {
      return offset >= dbPageSize && offset % dbAllocationQuantum == 0 &&
             offset + capacity * sizeof(oid_t) <= fileSize_;
    };
    return root.usedOids >= dbFirstUserId && root.usedOids <= root.indexCapacity &&
           root.usedOids <= root.nextIndexCapacity && areaFits(root.indexOffset, root.indexCapacity) &&
           areaFits(root.nextIndexOffset, root.nextIndexCapacity);
  }

  // A clean file is opened without recovery: its working index is read as
  // it lies, so it must be the committed one, as every commit leaves it.
  void checkWorkingMirror() {
    const dbRoot& w = header_.root[1 - header_.committedRoot];
    const dbRoot& c = committed_;
    // The working root is the committed one with its two index areas swapped: its current index is
    // the committed root's next one, and the reverse.
    if (w.indexOffset != c.nextIndexOffset || w.nextIndexOffset != c.indexOffset ||
        w.indexCapacity != c.nextIndexCapacity || w.nextIndexCapacity != c.indexCapacity ||
        w.usedOids != c.usedOids || w.freeOidList != c.freeOidList) {
      damaged("the working root of a clean file is not the committed one");
    }
    // Only the used entries are compared; the rest of either area is never read as index.
    if (std::memcmp(base_ + w.indexOffset, base_ + c.indexOffset, uint64_t(c.usedOids) * sizeof(oid_t)) != 0) {
      damaged("the working index of a clean file differs from the committed one");
    }
  }

  // An id at or past used_ reads as free, so isLive is false for it without reading beyond the
  // used entries.
  uint32_t entry(oid_t oid) const { return oid < used_ ? index_[oid] : dbFreeEntry; }
  bool isLive(oid_t oid, uint32_t kind) const {
    uint32_t e = entry(oid);
    return !isFreeEntry(e) && entryKind(e) == kind;
  }
  // Reads index_[oid] without a bound; each caller passes an id it has already found live or
  // within the bitmap pages.
  const char* objectAt(oid_t oid) const { return base_ + entryOffset(index_[oid]); }
  // A live record's size (checked against the file by checkObjects).
  uint32_t recordSize(oid_t oid) const {
    uint32_t size;
    std::memcpy(&size, objectAt(oid), sizeof size);
    return size;
  }
  dbRecord recordHeader(oid_t oid) const {
    dbRecord r;
    std::memcpy(&r, objectAt(oid), sizeof r);
    return r;
  }

  // The bitmap pages must form an unbroken run of page objects starting at dbBitmapId. The first
  // free entry ends the run, and every reserved id after it, up to dbFirstUserId, must be free
  // too.
  void checkReservedEntries() {
    if (index_[dbInvalidId] != dbFreeEntry) damaged("object 0 is in use");
    if (!isLive(dbMetaTableId, dbRecordObject)) damaged("the metatable is not a record");
    bitmapPages_ = 0;
    while (bitmapPages_ < dbBitmapPages && !isFreeEntry(index_[dbBitmapId + bitmapPages_])) {
      if (entryKind(index_[dbBitmapId + bitmapPages_]) != dbPageObject) {
        damaged("bitmap " + oidText(dbBitmapId + bitmapPages_) + " is not a page");
      }
      bitmapPages_ += 1;
    }
    if (bitmapPages_ == 0) damaged("the file has no bitmap page");
    for (oid_t oid = dbBitmapId + bitmapPages_; oid < dbFirstUserId; oid++) {
      if (!isFreeEntry(index_[oid])) damaged("bitmap " + oidText(oid) + " follows a missing page");
    }
  }

  // Takes the quanta of [offset, offset + size), a word of the map at a
  // time; false when one was taken already.
  bool take(uint64_t offset, uint64_t size) {
    // q is the first quantum and end the one past the last, rounded up. For example, quanta 62 to
    // 64 take bits 62 and 63 of word 0, then bit 0 of word 1.
    uint64_t q = offset / dbAllocationQuantum;
    const uint64_t end = (offset + size + dbAllocationQuantum - 1) / dbAllocationQuantum;
    while (q < end) {
      const uint64_t bit = q % 64;
      const uint64_t count = std::min<uint64_t>(64 - bit, end - q);
      // A full word is built separately because shifting a 64-bit one by 64 is undefined.
      const uint64_t mask = (count == 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1) << bit;
      uint64_t& word = taken_[q / 64];
      if ((word & mask) != 0) return false;
      word |= mask;
      q += count;
    }
    return true;
  }
  void take(uint64_t offset, uint64_t size, const char* what) {
    if (!take(offset, size)) damaged(std::string(what) + " lies over another object");
  }

  void checkObjects() {
    // One bit per quantum of the file, rounded up to whole 64-bit words.
    taken_.assign((fileSize_ / dbAllocationQuantum + 63) / 64, 0);
    // The header page and both index areas are taken first, so an object over any of them fails as
    // overlapping.
    take(0, dbPageSize, "the header");
    take(committed_.indexOffset, uint64_t(committed_.indexCapacity) * sizeof(oid_t), "the committed index");
    take(committed_.nextIndexOffset, uint64_t(committed_.nextIndexCapacity) * sizeof(oid_t), "the working index");
    for (oid_t oid = 1; oid < used_; oid++) {
      uint32_t e = index_[oid];
      if (isFreeEntry(e)) continue;
      uint32_t kind = entryKind(e);
      uint64_t offset = entryOffset(e);
      // The kind is bounded here before it indexes dbInternalObjectSize below.
      if (kind > dbForeignPageObject) damaged(oidText(oid) + " is of no known kind");
      if (offset % dbAllocationQuantum != 0) damaged(oidText(oid) + " is not aligned");
      if ((kind == dbPageObject || kind == dbForeignPageObject) && offset % dbPageSize != 0) {
        damaged(oidText(oid) + " is a page not aligned to one");
      }
      uint64_t size = dbInternalObjectSize[kind];
      if (kind == dbRecordObject) {
        // The record header must lie inside the file before its size field is read.
        if (offset + sizeof(dbRecord) > fileSize_) damaged(oidText(oid) + " lies outside the file");
        size = recordSize(oid);
        if (size < sizeof(dbRecord)) damaged(oidText(oid) + " is shorter than a record header");
      }
      if (offset + size > fileSize_) damaged(oidText(oid) + " lies outside the file");
      // Ids are visited in ascending order, so of two overlapping objects the higher id is the one
      // reported.
      if (!take(offset, size)) damaged(oidText(oid) + " lies over another object");
    }
  }

  // Every quantum taken must be marked, or the allocator would hand it out.
  void checkBitmap() {
    // The number of quanta that the live bitmap pages describe.
    const uint64_t covered = uint64_t(bitmapPages_) * dbQuantaPerBitmapPage;
    for (uint64_t w = 0; w < taken_.size(); w++) {
      // Word w of taken_ covers quanta w * 64 to w * 64 + 63.
      if (taken_[w] == 0) continue;
      uint64_t q = w * 64;
      if (q >= covered) damaged("objects lie beyond what the bitmap covers");
      uint32_t page = uint32_t(q / dbQuantaPerBitmapPage);
      uint64_t marked;
      // The bit of quantum q lies in byte (q % dbQuantaPerBitmapPage) / 8 of its page, and 64 bits
      // are read at once to match the taken word. For example, quantum 128 of page 0 starts at
      // byte 16.
      std::memcpy(&marked, objectAt(dbBitmapId + page) + (q % dbQuantaPerBitmapPage) / 8, sizeof marked);
      // A marked quantum that no object takes is allowed; only a taken but unmarked quantum is
      // damage.
      if ((taken_[w] & ~marked) != 0) {
        damaged("space at offset " + std::to_string(q * dbAllocationQuantum) + " is in use but free in the bitmap");
      }
    }
  }

  void checkFreeList() {
    // Free entries chain through the index: each holds the next free id together with the
    // dbFreeEntry bits, and 0 ends the list.
    oid_t oid = committed_.freeOidList;
    for (uint64_t n = 0; oid != 0; n++) {
      if (oid < dbFirstUserId || oid >= used_) damaged("the free list leaves the object index");
      if (!isFreeEntry(index_[oid])) damaged("the free list holds " + oidText(oid) + ", which is in use");
      // A list of more than used_ steps must revisit an id, so the walk stops there rather than
      // looping.
      if (n > used_) damaged("the free list goes round");
      oid = index_[oid] & ~dbFreeEntry;
    }
  }

  // oid must already be known to be a live record: the metatable through checkReservedEntries,
  // table rows through walkChain.
  StoredTable readTable(oid_t oid) {
    const std::string what = "table row " + std::to_string(oid);
    const char* row = objectAt(oid);
    const uint64_t size = recordSize(oid);
    if (size < sizeof(dbTable)) damaged(what + " is shorter than a table row");
    dbTable t;
    std::memcpy(&t, row, sizeof t);
    StoredTable table;
    table.oid = oid;
    // Row-relative offsets are bounded by the record's own size, not the file's.
    table.name = readText(row, size, offsetof(dbTable, name), what + "'s name");
    table.fixedSize = t.fixedSize;
    table.nRows = t.nRows;
    table.firstRow = t.firstRow;
    table.lastRow = t.lastRow;
    // The whole field array is bounds-checked before any field record in it is read.
    if (const char* problem = varyingProblem(row, size, offsetof(dbTable, fields), sizeof(dbField), false)) {
      damaged(what + "'s fields" + problem);
    }
    for (uint32_t i = 0; i < t.fields.count; i++) {
      const uint64_t at = t.fields.offset + uint64_t(i) * sizeof(dbField);
      const char* record = row + at;
      dbField f;
      std::memcpy(&f, record, sizeof f);
      StoredField field;
      // A field record's varying parts are relative to the record itself, so the room left to them
      // is what remains of the row after it.
      field.name = readText(record, size - at, offsetof(dbField, name), what + "'s field");
      // The table and inverse names are only checked to be texts inside the row; their values are
      // not kept.
      readText(record, size - at, offsetof(dbField, tableName), what + "'s field " + field.name);
      readText(record, size - at, offsetof(dbField, inverse), what + "'s field " + field.name);
      field.type = f.type;
      field.offset = f.offset;
      field.size = f.size;
      field.hashTable = f.hashTable;
      field.tTree = f.tTree;
      table.fields.push_back(std::move(field));
    }
    return table;
  }

  // The rows of a chain: records, linked both ways, exactly count of them
  // from first to last, each at least minSize bytes and in no other chain.
  // The last row's next link is the recovery's to clear when the file is
  // dirty; in a clean one it is 0.
  std::vector<oid_t> walkChain(const std::string& what, oid_t owner, oid_t first, oid_t last, uint32_t count,
                               uint32_t minSize) {
    std::vector<oid_t> rows;
    if (count == 0) {
      if (first != 0 || last != 0) damaged(what + " counts no rows but names some");
      return rows;
    }
    oid_t prev = 0;
    oid_t oid = first;
    for (uint32_t n = 0; n < count; n++) {
      if (oid == 0) damaged(what + " has fewer rows than it counts");
      if (!isLive(oid, dbRecordObject)) damaged(what + " holds " + oidText(oid) + ", which is no record");
      // tableOf_ records which chain claimed each row, so a row linked into two chains, or twice
      // into one, is caught.
      if (tableOf_[oid] != 0) damaged(what + " holds " + oidText(oid) + ", which is already a row");
      tableOf_[oid] = owner;
      dbRecord r = recordHeader(oid);
      // Back links are checked against the row just visited, while forward links are followed;
      // together they make the chain linked both ways.
      if (r.prev != prev) damaged(what + ": " + oidText(oid) + " does not link back to the row before it");
      if (r.size < minSize) damaged(what + ": " + oidText(oid) + " is shorter than the table's fixed part");
      rows.push_back(oid);
      prev = oid;
      // The last row's next link is not followed; it is only required to be 0 in a clean file.
      if (n + 1 < count) oid = r.next;
      else if (header_.dirtyFlag == 0 && r.next != 0) damaged(what + " goes on past its last row");
    }
    if (prev != last) damaged(what + " does not end at its last row");
    return rows;
  }

  void checkTables() {
    // walkChain indexes this table only with live ids, which are below used_.
    tableOf_.assign(used_, 0);
    const StoredTable meta = readTable(dbMetaTableId);
    // The metatable's own record is marked as taken, so no chain may hold it.
    tableOf_[dbMetaTableId] = dbMetaTableId;
    const std::vector<oid_t> tableRows =
        walkChain("the metatable", dbMetaTableId, meta.firstRow, meta.lastRow, meta.nRows, sizeof(dbTable));
    std::vector<StoredTable> tables;
    // Each table row is parsed only after walkChain has proved it a live record.
    for (oid_t oid : tableRows) tables.push_back(readTable(oid));
    // Every row first, so that an index naming a row of another table, or
    // one further on in its own, is told apart.
    std::vector<std::vector<oid_t>> rowsOf;
    for (const StoredTable& table : tables) rowsOf.push_back(checkRows(table));
    for (size_t i = 0; i < tables.size(); i++) checkIndices(tables[i], rowsOf[i]);
  }

  // A name containing "[]" describes the element of the array field before it, not a field stored
  // in the fixed part.
  static bool isElement(const StoredField& field) { return field.name.find("[]") != std::string::npos; }

  // The fixed part's fields, then every row and the texts and arrays in it.
  std::vector<oid_t> checkRows(const StoredTable& table) {
    const std::string what = "table " + table.name;
    if (table.fixedSize < sizeof(dbRecord)) damaged(what + " has a fixed part shorter than a record header");
    // A string or array part to check in each row once the row chain is known.
    struct Varying {
      uint32_t offset;
      uint32_t elementSize;
      uint32_t alignment;
      bool text;
      std::string name;
    };
    std::vector<Varying> varying;
    for (size_t i = 0; i < table.fields.size(); i++) {
      const StoredField& field = table.fields[i];
      if (isElement(field)) continue;
      uint64_t size = 0;
      switch (field.type) {
        case dbFieldString:
          size = sizeof(dbVarying);
          varying.push_back({field.offset, 1, 1, true, field.name});
          break;
        case dbFieldArray: {
          size = sizeof(dbVarying);
          // The element must immediately follow its array and have a nonzero size. For example,
          // array "tags" needs the next field to be "tags[]".
          const bool hasElement = i + 1 < table.fields.size() && table.fields[i + 1].name == field.name + "[]";
          if (!hasElement || table.fields[i + 1].size == 0) damaged(what + "'s array " + field.name + " has no element");
          const StoredField& element = table.fields[i + 1];
          // The element's scalar size sets the alignment of the array's bytes; an element that is
          // no scalar needs none.
          uint32_t alignment = dbScalarSize(int(element.type)) != 0 ? uint32_t(dbScalarSize(int(element.type))) : 1;
          varying.push_back({field.offset, element.size, alignment, false, field.name});
          break;
        }
        case dbFieldStructure:
          // The structure itself is skipped by the bounds check below.
          continue;  // its components are fields of their own
        case dbFieldRawBinary:
          size = field.size;
          break;
        default:
          size = dbScalarSize(int(field.type));
          if (size == 0) damaged(what + "'s field " + field.name + " has a type that is never stored");
          break;
      }
      // A stored field must start past the record header and end inside the fixed part.
      if (field.offset < sizeof(dbRecord) || field.offset + size > table.fixedSize) {
        damaged(what + "'s field " + field.name + " lies outside the fixed part");
      }
    }
    std::vector<oid_t> rows =
        walkChain(what, table.oid, table.firstRow, table.lastRow, table.nRows, table.fixedSize);
    for (oid_t oid : rows) {
      const char* row = objectAt(oid);
      const uint64_t size = recordSize(oid);
      for (const Varying& v : varying) {
        const char* problem = varyingProblem(row, size, v.offset, v.elementSize, v.text);
        // Arrays must also start on their element's alignment; texts are byte data.
        if (problem == nullptr && !v.text) {
          dbVarying stored;
          std::memcpy(&stored, row + v.offset, sizeof stored);
          if (stored.offset % v.alignment != 0) problem = " is not aligned";
        }
        if (problem != nullptr) damaged(what + ": " + oidText(oid) + "'s " + v.name + problem);
      }
    }
    return rows;
  }

  // This runs only after every table's chain has filled tableOf_, so the table that holds a row is
  // known.
  void checkIndices(const StoredTable& table, const std::vector<oid_t>& rows) {
    for (const StoredField& field : table.fields) {
      const std::string what = "table " + table.name + "'s index on " + field.name;
      if (field.hashTable != 0) checkHashIndex(what, field.hashTable, table, rows.size());
      if (field.tTree != 0) checkTreeIndex(what, field.tTree, table, rows.size());
    }
  }

  void checkIndexedRow(const std::string& what, oid_t record, const StoredTable& table) {
    // The bound comes first because tableOf_ has used_ slots. The metatable's own id is excluded
    // because it is marked as its own row.
    if (record >= used_ || tableOf_[record] != table.oid || record == table.oid) {
      damaged(what + " names " + oidText(record) + ", which is no row of its table");
    }
  }

  void checkHashIndex(const std::string& what, oid_t headerOid, const StoredTable& table, uint64_t rowCount) {
    if (!isLive(headerOid, dbHashHeaderObject)) damaged(what + " has no header");
    dbHashHeader h;
    std::memcpy(&h, objectAt(headerOid), sizeof h);
    if (h.bucketCount == 0) damaged(what + " has no buckets");
    // The number of bucket pages, rounded up: one more bucket than dbHashBucketsPerPage needs two
    // pages.
    const uint64_t pages = (uint64_t(h.bucketCount) - 1) / dbHashBucketsPerPage + 1;
    // The sum is taken in 64 bits, so a huge first page id cannot wrap past the check.
    if (uint64_t(h.firstBucketPage) + pages > used_) damaged(what + " has buckets outside the object index");
    for (uint64_t p = 0; p < pages; p++) {
      if (!isLive(oid_t(h.firstBucketPage + p), dbPageObject)) damaged(what + " is missing a bucket page");
    }
    uint64_t items = 0;
    for (uint32_t bucket = 0; bucket < h.bucketCount; bucket++) {
      oid_t item;
      // Bucket b lies in page firstBucketPage + b / dbHashBucketsPerPage, at slot b %
      // dbHashBucketsPerPage.
      std::memcpy(&item, objectAt(oid_t(h.firstBucketPage + bucket / dbHashBucketsPerPage)) +
                             (bucket % dbHashBucketsPerPage) * sizeof(oid_t),
                  sizeof item);
      while (item != 0) {
        if (!isLive(item, dbHashItemObject)) damaged(what + " chains " + oidText(item) + ", which is no item");
        // Bounding the items by the row count also ends a chain that loops.
        if (++items > rowCount) damaged(what + " holds more items than its table has rows");
        dbHashItem entry;
        std::memcpy(&entry, objectAt(item), sizeof entry);
        checkIndexedRow(what, entry.record, table);
        // An item belongs in the bucket given by its hash code modulo the bucket count.
        if (entry.hashCode % h.bucketCount != bucket) damaged(what + " has an item in the wrong bucket");
        item = entry.next;
      }
    }
  }

  void checkTreeIndex(const std::string& what, oid_t headerOid, const StoredTable& table, uint64_t rowCount) {
    if (!isLive(headerOid, dbTreeHeaderObject)) damaged(what + " has no header");
    dbTreeHeader h;
    std::memcpy(&h, objectAt(headerOid), sizeof h);
    // A depth-first walk with an explicit stack, so a deep tree cannot exhaust the call stack.
    std::vector<oid_t> pending;
    if (h.root != 0) pending.push_back(h.root);
    uint64_t items = 0;
    while (!pending.empty()) {
      oid_t node = pending.back();
      pending.pop_back();
      if (!isLive(node, dbTreeNodeObject)) damaged(what + " names " + oidText(node) + ", which is no node");
      // Allocated once and never cleared, so a node reached from two different trees is reported
      // as reached twice.
      if (visitedNodes_.size() < used_) visitedNodes_.assign(used_, false);
      if (visitedNodes_[node]) damaged(what + " reaches " + oidText(node) + " twice");
      visitedNodes_[node] = true;
      dbTreeNode n;
      std::memcpy(&n, objectAt(node), sizeof n);
      // nItems is checked before n.item is indexed, and the balance must be -1, 0 or 1.
      if (n.nItems > dbTreeNodeItems || n.balance < -1 || n.balance > 1) damaged(what + ": " + oidText(node) + " is no node");
      items += n.nItems;
      if (items > rowCount) damaged(what + " holds more items than its table has rows");
      for (uint32_t i = 0; i < n.nItems; i++) checkIndexedRow(what, n.item[i], table);
      if (n.left != 0) pending.push_back(n.left);
      if (n.right != 0) pending.push_back(n.right);
    }
  }

  const char* base_;
  uint64_t fileSize_;
  dbHeader header_{};
  dbRoot committed_{};
  const oid_t* index_ = nullptr;     // the committed index
  uint32_t used_ = 0;                // its used entries
  uint32_t bitmapPages_ = 0;         // live bitmap pages, from oid 2 on
  std::vector<uint64_t> taken_;      // a bit per quantum of the file taken by an object
  std::vector<oid_t> tableOf_;       // per object: the table row whose chain holds it, 0 for none
  std::vector<bool> visitedNodes_;   // tree nodes reached so far
};

}  // namespace

std::string dbFindDamage(const char* base, uint64_t fileSize) {
  // The header is read from the first page, so a shorter file is rejected before any walk.
  if (fileSize < dbPageSize) return "the file is shorter than a page";
  try {
    DamageWalk(base, fileSize).run();
  } catch (const Damage& damage) {
    return damage.what;
  }
  // The empty string means the walk found nothing wrong.
  return "";
}
