#pragma once
// The database file's layout. Every struct here mirrors bytes on disk; all
// integers are little-endian, which the build checks below.
//
// Everything in the file is an object named by a 32-bit object id (oid). An oid
// is resolved through an object index (an array of 32-bit entries indexed by
// oid). The file holds two indices, one per root: the committed one and the one
// that the running transaction changes. Space is handed out in 16-byte quanta
// and tracked by a bitmap kept in pages named by reserved oids.

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "the database file is little-endian");

using oid_t = uint32_t;   // object id
using offs_t = uint32_t;  // byte offset in the file; below 2 GiB

// One root, 24 bytes.
struct dbRoot {
  uint32_t indexOffset;        // +0  file offset of this root's object index
  uint32_t nextIndexOffset;    // +4  the area the next working copy uses while this root is committed
  uint32_t indexCapacity;      // +8  entries the area at indexOffset holds
  uint32_t nextIndexCapacity;  // +12 entries of the area at nextIndexOffset
  uint32_t usedOids;           // +16 every oid below it has been handed out at least once
  uint32_t freeOidList;        // +20 first freed oid, 0 when none
};
static_assert(sizeof(dbRoot) == 24);

// The file header, at offset 0, 72 bytes.
struct dbHeader {
  uint32_t fileSize;         // +0  bytes; equals the real size whenever the file is clean
  uint32_t committedRoot;    // +4  0 or 1: the root that describes the committed state
  uint32_t dirtyFlag;        // +8  1 from the first change after opening until a normal close
  uint32_t initializedFlag;  // +12 1 once the file has been created completely
  dbRoot root[2];            // +16 root 0, +40 root 1
  uint32_t formatMajor;      // +64 2
  uint32_t formatMinor;      // +68 86
};
static_assert(sizeof(dbHeader) == 72);

// Object index entries: bit 31 set marks a free entry whose low 31 bits hold the
// next free oid (0 ends the list); otherwise offset = entry & ~7, kind = entry & 7.
constexpr uint32_t dbFreeEntry = 0x80000000u;
constexpr uint32_t dbKindMask = 7;

enum dbObjectKind : uint32_t {
  dbRecordObject = 0,      // a table row; its size is its first word
  dbPageObject = 1,        // a bitmap page or a hash bucket page
  dbTreeHeaderObject = 2,  // tree index header
  dbTreeNodeObject = 3,    // tree index node
  dbHashHeaderObject = 4,  // hash index header
  dbHashItemObject = 5,    // hash index item
  dbForeignPageObject = 6, // never created here; freed as a page
};

// Sizes of the internal objects by kind (a record's size is in its header).
constexpr uint32_t dbInternalObjectSize[7] = {0, 4096, 4, 512, 12, 12, 4096};

constexpr bool isFreeEntry(uint32_t entry) { return (entry & dbFreeEntry) != 0; }
constexpr offs_t entryOffset(uint32_t entry) { return entry & ~dbKindMask; }
constexpr uint32_t entryKind(uint32_t entry) { return entry & dbKindMask; }

// Reserved oids.
constexpr oid_t dbInvalidId = 0;       // never handed out; entry 0x80000000
constexpr oid_t dbMetaTableId = 1;     // the table of tables
constexpr oid_t dbBitmapId = 2;        // bitmap page k is oid 2 + k
constexpr oid_t dbBitmapPages = 8192;  // oids 2 to 8193
constexpr oid_t dbFirstUserId = dbBitmapId + dbBitmapPages;  // 8194

// Space.
constexpr uint32_t dbAllocationQuantum = 16;
constexpr uint32_t dbPageSize = 4096;
constexpr uint32_t dbQuantaPerBitmapPage = dbPageSize * 8;                         // 32,768
constexpr uint32_t dbBytesPerBitmapPage = dbQuantaPerBitmapPage * dbAllocationQuantum;  // 512 KiB
constexpr uint32_t dbBitmapSegmentSize = dbPageSize * 127;  // 520,192: a new region needs one page per this
constexpr uint32_t dbIndexPageEntries = 1024;               // one dirty bit per this many entries
constexpr uint64_t dbMaxFileSize = uint64_t(1) << 31;       // offsets must fit in 31 bits

constexpr uint32_t dbFormatMajor = 2;
constexpr uint32_t dbFormatMinor = 86;

// Stored record header, 12 bytes, then the fixed part, then the varying part.
struct dbRecord {
  uint32_t size;  // +0 bytes of the whole record, header included
  oid_t next;     // +4 next row of the same table, 0 for the last
  oid_t prev;     // +8 previous row, 0 for the first
};
static_assert(sizeof(dbRecord) == 12);

// A string or array in the fixed part: count, then the offset of its bytes from
// the start of the record (or of the array element or field record holding it).
struct dbVarying {
  uint32_t count;   // +0 a string's length + 1, or an array's elements
  uint32_t offset;  // +4
};
static_assert(sizeof(dbVarying) == 8);

// A table's row in the metatable (the metatable's own row is oid 1). It begins
// with the record header (kept standard-layout, so offsetof works on it).
struct dbTable {
  uint32_t size;       // +0  the record header: size, next, prev
  oid_t next;          // +4  next table row
  oid_t prev;          // +8
  dbVarying name;      // +12 the record type's name
  dbVarying fields;    // +20 the field records, starting at +48
  uint32_t fixedSize;  // +28 record header plus fixed part
  uint32_t nRows;      // +32
  uint32_t nColumns;   // +36 top-level fields
  oid_t firstRow;      // +40 0 when empty
  oid_t lastRow;       // +44 0 when empty
};
static_assert(sizeof(dbTable) == 48);
static_assert(offsetof(dbTable, fixedSize) == 28 && offsetof(dbTable, firstRow) == 40 && offsetof(dbTable, lastRow) == 44);

// A field record of a table row, 44 bytes; its strings are counted from the
// start of the field record itself.
struct dbField {
  dbVarying name;       // +0  full name ("fields[].name")
  dbVarying tableName;  // +8  referenced table, empty when none
  dbVarying inverse;    // +16 inverse reference field, empty when none
  uint32_t type;        // +24 field type code
  uint32_t offset;      // +28 offset in the fixed part
  uint32_t size;        // +32 bytes taken in the fixed part
  oid_t hashTable;      // +36 hash index header, 0 when none
  oid_t tTree;          // +40 tree index header, 0 when none
};
static_assert(sizeof(dbField) == 44);

// Index objects.
struct dbHashHeader {      // kind 4, 12 bytes
  uint32_t bucketCount;    // +0
  uint32_t usedBuckets;    // +4
  oid_t firstBucketPage;   // +8 bucketCount + 1 slots, 1024 per page, in consecutive oids
};
static_assert(sizeof(dbHashHeader) == 12);
constexpr uint32_t dbHashBucketsPerPage = 1024;

struct dbHashItem {        // kind 5, 12 bytes
  oid_t next;              // +0 next item of the bucket
  oid_t record;            // +4
  uint32_t hashCode;       // +8
};
static_assert(sizeof(dbHashItem) == 12);

struct dbTreeHeader {      // kind 2, 4 bytes
  oid_t root;              // +0 0 when empty
};
static_assert(sizeof(dbTreeHeader) == 4);

constexpr uint32_t dbTreeNodeItems = 125;
struct dbTreeNode {        // kind 3, 512 bytes
  oid_t left;              // +0
  oid_t right;             // +4
  int8_t balance;          // +8 -1, 0 or 1
  uint8_t unused;          // +9
  uint16_t nItems;         // +10
  oid_t item[dbTreeNodeItems];  // +12
};
static_assert(sizeof(dbTreeNode) == 512);
