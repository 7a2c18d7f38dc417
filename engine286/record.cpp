/*
 * Converts application objects to their stored form and keeps each table's row chain and its hash
 * and tree indices in step with inserts, updates and removals. Packing walks a table's ring of
 * field descriptors twice: packedSize sizes the buffer, then pack fills it, so both walks must lay
 * out texts and arrays the same way. An update first marks, through markChangedKeys, the indexed
 * keys that differ from the stored record; the index helpers then move only those keys, and the
 * Changed bits are cleared afterward. A hook, when set, lets cursors react to updated or removed
 * records.
 */
#include "engine286/record.h"

#include <cstring>
#include <vector>

#include "engine286/database.h"
#include "engine286/hash_index.h"
#include "engine286/object_space.h"
#include "engine286/ttree.h"
#include "engine286/unpack_plan.h"

dbRefreshCursorsHook dbRefreshCursors = nullptr;

namespace {

// Rounds up to a multiple of alignment, which must be a power of two for the mask to work:
// alignUp(45, 4) is 48, and alignUp(48, 4) stays 48.
size_t alignUp(size_t value, size_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// Reads the char pointer held in the object at the field's offset; memcpy avoids assuming that
// offset is aligned for a pointer.
const char* textOf(const char* record, const dbFieldDescriptor* fd) {
  const char* text;
  std::memcpy(&text, record + fd->memOffset, sizeof text);
  return text;
}

const dbAnyArray* arrayOf(const char* record, const dbFieldDescriptor* fd) {
  return reinterpret_cast<const dbAnyArray*>(record + fd->memOffset);
}

// Writes a {count, offset} pair at the field's place in the stored fixed part.
void writeVarying(char* dst, int offset, uint32_t count, uint32_t at) {
  dbVarying v{count, at};
  std::memcpy(dst + offset, &v, sizeof v);
}

}  // namespace

// --- Packing ---------------------------------------------------------------

size_t dbFieldDescriptor::packedSize(const char* record, size_t fixedSize) const {
  // Mirrors pack, so that alignment padding is counted where pack puts it.
  size_t offset = fixedSize;
  const dbFieldDescriptor* fd = this;
  // Walks the descriptor ring from this field until it comes back to it and stops early at the
  // first field that is not stored; the result is the end offset, e.g. fixed size 40 plus the text
  // "abc" gives 44.
  do {
    if (!fd->isStored()) break;
    switch (fd->dbType) {
      case dbFieldString: {
        const char* text = textOf(record, fd);
        offset += (text ? std::strlen(text) : 0) + 1;
        break;
      }
      case dbFieldArray: {
        const dbAnyArray* array = arrayOf(record, fd);
        dbCheck((fd->attributes & SameLayout) != 0);  // only arrays of plain elements are stored
        // Arrays start at their element alignment: from offset 45, with alignment 4 and three
        // 8-byte elements, the array takes bytes 48 to 72.
        offset = alignUp(offset, size_t(fd->subfields->alignment));
        offset += size_t(array->length()) * size_t(fd->subfields->dbSize);
        break;
      }
      case dbFieldStructure:
        // Only structures with texts or arrays inside add bytes beyond the fixed part, so the
        // others are skipped.
        if (fd->attributes & HasVaryingParts) {
          offset = fd->subfields->packedSize(record + fd->memOffset, offset);
        }
        break;
      default:
        break;
    }
    fd = fd->next;
  } while (fd != this);
  return offset;
}

// Fills dst, already sized by packedSize, and returns the end offset: fixed-size values go to each
// field's dbOffset, while texts and arrays are appended from offset on, with a {count, offset}
// pair in the fixed part.
size_t dbFieldDescriptor::pack(char* dst, const char* record, size_t offset) const {
  const dbFieldDescriptor* fd = this;
  do {
    if (!fd->isStored()) break;
    switch (fd->dbType) {
      case dbFieldString: {
        const char* text = textOf(record, fd);
        size_t length = text ? std::strlen(text) : 0;
        // A null text is stored as the empty one, count 1 and just the NUL; "abc" at offset 40
        // becomes {4, 40}, and the next free offset is 44.
        writeVarying(dst, fd->dbOffset, uint32_t(length + 1), uint32_t(offset));
        if (length) std::memcpy(dst + offset, text, length);
        dst[offset + length] = '\0';
        offset += length + 1;
        break;
      }
      case dbFieldArray: {
        const dbAnyArray* array = arrayOf(record, fd);
        dbCheck((fd->attributes & SameLayout) != 0);
        size_t elementSize = size_t(fd->subfields->dbSize);
        offset = alignUp(offset, size_t(fd->subfields->alignment));
        writeVarying(dst, fd->dbOffset, uint32_t(array->length()), uint32_t(offset));
        size_t bytes = size_t(array->length()) * elementSize;
        if (bytes) std::memcpy(dst + offset, array->base(), bytes);
        offset += bytes;
        break;
      }
      case dbFieldStructure:
        // Unlike packedSize, structures always recurse here, because their fixed-size members must
        // be copied too.
        offset = fd->subfields->pack(dst, record + fd->memOffset, offset);
        break;
      case dbFieldRawBinary:
        std::memcpy(dst + fd->dbOffset, record + fd->memOffset, size_t(fd->dbSize));
        break;
      default: {
        // Every other type must have a known scalar size; a type with none fails dbCheck.
        size_t size = dbScalarSize(fd->dbType);
        dbCheck(size != 0);
        std::memcpy(dst + fd->dbOffset, record + fd->memOffset, size);
        break;
      }
    }
    fd = fd->next;
  } while (fd != this);
  return offset;
}

namespace {
bool keyChanged(const dbFieldDescriptor* fd, const char* stored, size_t storedSize, const char* record);
}

// Clears Changed on every stored field of the ring, then sets it on each hashed or indexed field
// whose stored key differs from the object's value; structures recurse so that their indexed
// members are marked.
void dbFieldDescriptor::markChangedKeys(const char* storedRecord, size_t storedSize, const char* record) {
  dbFieldDescriptor* fd = this;
  do {
    if (!fd->isStored()) break;
    fd->attributes &= ~Changed;
    if (fd->indexKinds & (HASHED | INDEXED)) {
      if (fd->dbType == dbFieldStructure) {
        fd->subfields->markChangedKeys(storedRecord, storedSize, record);
      } else if (keyChanged(fd, storedRecord, storedSize, record)) {
        fd->attributes |= Changed;
      }
    }
    fd = fd->next;
  } while (fd != this);
}

// --- Row chain ---------------------------------------------------------------

namespace {

// Reads the table's metatable row through shadowRow; dbNewRow, dbUnlinkRow and dbDeleteAllRows
// write its chain ends and row count through this pointer.
dbTable* privateTableRow(dbDatabase& db, oid_t tableOid) {
  return reinterpret_cast<dbTable*>(db.shadowRow(tableOid));
}

// The stored key of an indexed field differs from the application's value.
bool keyChanged(const dbFieldDescriptor* fd, const char* stored, size_t storedSize, const char* record) {
  // markChangedKeys passes the whole object down unchanged even for members of nested structures,
  // so the value is found at recordMemOffset.
  const char* value = record + fd->recordMemOffset;
  if (fd->dbType == dbFieldString) {
    dbKey key = dbReadStoredKey(stored, storedSize, fd->dbType, fd->dbSize, fd->dbOffset);
    const char* text;
    std::memcpy(&text, value, sizeof text);
    size_t length = text ? std::strlen(text) : 0;
    // Equal only when the lengths and the bytes match; a null text counts as empty, just as pack
    // stores it.
    return length != key.length || (length && std::memcmp(text, key.bytes, length) != 0);
  }
  dbKey key = dbReadStoredKey(stored, storedSize, fd->dbType, fd->dbSize, fd->dbOffset);
  switch (fd->dbType) {
    case dbFieldReal4: {
      float a, b;
      std::memcpy(&a, key.bytes, 4);
      std::memcpy(&b, value, 4);
      // Reals compare by value: 0.0 and -0.0 count as unchanged, and a NaN on either side always
      // counts as changed.
      return !(a == b);
    }
    case dbFieldReal8: {
      double a, b;
      std::memcpy(&a, key.bytes, 8);
      std::memcpy(&b, value, 8);
      return !(a == b);
    }
    case dbFieldArray:
      // Array fields never report a change here.
      return false;
    default:
      // Other types compare the key's bytes, as many as the key holds.
      return std::memcmp(key.bytes, value, key.length) != 0;
  }
}

// Adds the record to each hash index and tree index of the table. With changedOnly set, only
// fields marked Changed are added, and fields whose index object is 0 are always skipped.
void insertIntoIndices(dbObjectSpace& space, dbTableDescriptor* table, oid_t oid, uint32_t sizeHint,
                       bool changedOnly) {
  for (dbFieldDescriptor* fd = table->hashList; fd != nullptr; fd = fd->nextHashed) {
    if (fd->hashIndex == 0 || (changedOnly && !(fd->attributes & dbFieldDescriptor::Changed))) continue;
    dbHashIndex::insert(space, fd->hashIndex, oid, fd->dbType, fd->dbSize, fd->dbOffset, sizeHint);
  }
  for (dbFieldDescriptor* fd = table->treeList; fd != nullptr; fd = fd->nextTreeIndexed) {
    if (fd->treeIndex == 0 || (changedOnly && !(fd->attributes & dbFieldDescriptor::Changed))) continue;
    dbTreeIndex::insert(space, fd->treeIndex, oid, fd->dbType, fd->dbSize, fd->comparator, fd->dbOffset);
  }
}

// The counterpart of insertIntoIndices, with the same skipping rules.
void removeFromIndices(dbObjectSpace& space, dbTableDescriptor* table, oid_t oid, bool changedOnly) {
  for (dbFieldDescriptor* fd = table->hashList; fd != nullptr; fd = fd->nextHashed) {
    if (fd->hashIndex == 0 || (changedOnly && !(fd->attributes & dbFieldDescriptor::Changed))) continue;
    dbHashIndex::remove(space, fd->hashIndex, oid, fd->dbType, fd->dbSize, fd->dbOffset);
  }
  for (dbFieldDescriptor* fd = table->treeList; fd != nullptr; fd = fd->nextTreeIndexed) {
    if (fd->treeIndex == 0 || (changedOnly && !(fd->attributes & dbFieldDescriptor::Changed))) continue;
    dbTreeIndex::remove(space, fd->treeIndex, oid, fd->dbType, fd->dbSize, fd->comparator, fd->dbOffset);
  }
}

// The stored form of an application record, built in memory first so that
// texts pointing into stored records are read before any space moves.
std::vector<char> packRecord(dbTableDescriptor* table, const void* record) {
  // Sizes first so that the vector is allocated once; a table with no field ring has only its
  // fixed part.
  const char* app = static_cast<const char*>(record);
  size_t size = table->fieldRing ? table->fieldRing->packedSize(app, table->fixedSize) : table->fixedSize;
  std::vector<char> bytes(size, '\0');
  if (table->fieldRing) {
    size_t end = table->fieldRing->pack(bytes.data(), app, table->fixedSize);
    // packedSize and pack must agree on where the variable part ends.
    dbCheck(end == size);
  }
  uint32_t size32 = uint32_t(size);
  // The first 4 header bytes take the size. The next and prev links stay 0 here, and callers copy
  // only the bytes past sizeof(dbRecord).
  std::memcpy(bytes.data(), &size32, 4);
  return bytes;
}

// A table counts as bound when it has a metatable row oid; a closed database or an unbound table
// fails dbCheck.
void requireBound(dbDatabase& db, dbTableDescriptor* table) {
  dbCheck(db.isOpen() && table != nullptr && table->tableOid != 0);
}

}  // namespace

// Allocates a row of size bytes, appends it at the end of the table's chain and bumps nRows; the
// first row of an empty table also becomes firstRow.
oid_t dbNewRow(dbDatabase& db, oid_t tableOid, size_t size) {
  oid_t oid = db.allocateRow(size);
  dbTable* table = privateTableRow(db, tableOid);
  dbRecord* row = reinterpret_cast<dbRecord*>(db.getObject(oid));
  row->size = uint32_t(size);
  row->next = 0;
  row->prev = table->lastRow;
  if (table->lastRow != 0) {
    // Linked in place: rollback and recovery clear the last row's next link.
    reinterpret_cast<dbRecord*>(db.getObject(table->lastRow))->next = oid;
  } else {
    table->firstRow = oid;
  }
  table->lastRow = oid;
  table->nRows += 1;
  return oid;
}

// Joins the row's neighbours to each other, or moves firstRow or lastRow when the row sits at an
// end, and then frees it; removing the only row leaves both ends 0.
void dbUnlinkRow(dbDatabase& db, oid_t tableOid, oid_t oid) {
  dbTable* table = privateTableRow(db, tableOid);
  const dbRecord* row = db.getRow(oid);
  oid_t next = row->next, prev = row->prev;
  dbCheck(table->nRows > 0);
  table->nRows -= 1;
  if (prev == 0) table->firstRow = next;
  if (next == 0) table->lastRow = prev;
  if (prev != 0) db.shadowRow(prev)->next = next;
  if (next != 0) db.shadowRow(next)->prev = prev;
  db.releaseObject(oid);
}

// --- Record operations --------------------------------------------------------

oid_t dbInsertRecord(dbDatabase& db, dbTableDescriptor* table, const void* record) {
  requireBound(db, table);
  db.acquireLock(dbDatabase::dbExclusiveLock);
  db.markModified();
  // Packed before the row is allocated, so texts the object took from fetched records are read
  // while their bytes are still in place.
  std::vector<char> bytes = packRecord(table, record);
  oid_t oid = dbNewRow(db, table->tableOid, bytes.size());
  char* place = db.getObject(oid);
  // The header that dbNewRow wrote is kept; only the bytes after it come from the packed form.
  std::memcpy(place + sizeof(dbRecord), bytes.data() + sizeof(dbRecord), bytes.size() - sizeof(dbRecord));
  // The row count, which now includes this row, is passed to the hash indices as a size hint.
  uint32_t rows = reinterpret_cast<const dbTable*>(db.getObject(table->tableOid))->nRows;
  dbDatabaseSpace space(db);
  insertIntoIndices(space, table, oid, rows, false);
  return oid;
}

void dbUpdateRecord(dbDatabase& db, oid_t oid, dbTableDescriptor* table, const void* record) {
  requireBound(db, table);
  db.acquireLock(dbDatabase::dbExclusiveLock);
  dbCheck(db.isLiveRecord(oid));
  std::vector<char> bytes = packRecord(table, record);
  dbDatabaseSpace space(db);
  size_t storedSize = 0;
  const char* stored = space.getRecord(oid, &storedSize);
  // Marks the indexed keys whose stored value differs from the object's, by comparing against the
  // record as it is still stored.
  if (table->fieldRing) table->fieldRing->markChangedKeys(stored, storedSize, static_cast<const char*>(record));
  // Changed keys leave the indices before the new bytes replace the stored record and rejoin after
  // it, so each index drops the old key and gains the new one; unchanged keys are not touched.
  removeFromIndices(space, table, oid, true);
  // shadowRow is given the new size, and the header is skipped so the row's chain links stay.
  dbRecord* place = db.shadowRow(oid, bytes.size());
  std::memcpy(reinterpret_cast<char*>(place) + sizeof(dbRecord), bytes.data() + sizeof(dbRecord),
              bytes.size() - sizeof(dbRecord));
  db.markModified();
  insertIntoIndices(space, table, oid, 0, true);
  // Changed is cleared on every field so that no mark outlives this update.
  for (dbFieldDescriptor* fd = table->layoutHead; fd != nullptr; fd = fd->nextInLayout) {
    fd->attributes &= ~dbFieldDescriptor::Changed;
  }
  // Runs only when a hook has been installed; removed is false for an update.
  if (dbRefreshCursors) dbRefreshCursors(db, oid, false);
}

void dbRemoveRecord(dbDatabase& db, dbTableDescriptor* table, oid_t oid) {
  requireBound(db, table);
  db.acquireLock(dbDatabase::dbExclusiveLock);
  dbCheck(db.isLiveRecord(oid));
  db.markModified();
  dbDatabaseSpace space(db);
  // Keys come out of the indices before the row is unlinked and freed.
  removeFromIndices(space, table, oid, false);
  dbUnlinkRow(db, table->tableOid, oid);
  if (dbRefreshCursors) dbRefreshCursors(db, oid, true);
}

void dbDeleteAllRows(dbDatabase& db, dbTableDescriptor* table) {
  requireBound(db, table);
  db.acquireLock(dbDatabase::dbExclusiveLock);
  db.markModified();
  dbTable* row = privateTableRow(db, table->tableOid);
  oid_t oid = row->firstRow;
  uint32_t rows = row->nRows;
  // The chain is emptied first; the old first row and count kept above drive and bound the walk
  // over the rows being freed.
  row->firstRow = row->lastRow = 0;
  row->nRows = 0;
  for (uint32_t n = 0; oid != 0; ++n) {
    dbCheck(n < rows && db.isLiveRecord(oid));  // a damaged chain must not loop
    oid_t next = db.getRow(oid)->next;
    db.releaseObject(oid);
    oid = next;
  }
  dbDatabaseSpace space(db);
  // Indices are cleared, not dropped, so the fields keep their index objects for later inserts.
  for (dbFieldDescriptor* fd = table->hashList; fd != nullptr; fd = fd->nextHashed) {
    if (fd->hashIndex) dbHashIndex::clear(space, fd->hashIndex);
  }
  for (dbFieldDescriptor* fd = table->treeList; fd != nullptr; fd = fd->nextTreeIndexed) {
    if (fd->treeIndex) dbTreeIndex::clear(space, fd->treeIndex);
  }
}

void dbFetchRecord(dbDatabase& db, dbTableDescriptor* table, oid_t oid, void* record) {
  requireBound(db, table);
  dbDatabaseSpace space(db);
  size_t size = 0;
  const char* stored = space.getRecord(oid, &size);
  // A stored record shorter than the fixed part is rejected before unpacking; the unpack plan
  // checks the rest.
  dbCheck(size >= table->fixedSize);
  table->unpackPlan->unpack(static_cast<char*>(record), stored, size);
}
