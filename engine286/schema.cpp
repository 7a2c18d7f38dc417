/*
 * Binds the registered table descriptors to a database's stored tables and brings the two into
 * line. Each unbound descriptor is looked up by name among the metatable's rows. A row that
 * matches exactly is taken as it is; a different one has its fields mapped by name, its rows
 * converted when the layout differs and its row rewritten; a missing one gets a new row. Index
 * objects are then created, filled, taken over or dropped to match what the fields declare, and
 * references are resolved among the bound tables. The whole load then commits or, on failure,
 * rolls back and unbinds every table.
 */
#include "engine286/schema.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine286/class.h"
#include "engine286/database.h"
#include "engine286/hash_index.h"
#include "engine286/object_space.h"
#include "engine286/record.h"
#include "engine286/ttree.h"

namespace {

size_t alignUp(size_t value, size_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// Relies on the integer types, Bool included, lying between dbFieldBool and dbFieldInt8 in the
// type numbering.
bool isInteger(int type) { return type >= dbFieldBool && type <= dbFieldInt8; }
bool isReal(int type) { return type == dbFieldReal4 || type == dbFieldReal8; }
bool isNumeric(int type) { return isInteger(type) || isReal(type); }

// One field record of a stored table row, read with every offset checked.
struct StoredField {
  std::string name, tableName, inverse;
  int type, offset, size;
  // Oids of the stored hash and tree index objects, or 0 for none; mapStoredFields zeroes those
  // that a class field takes over.
  oid_t hashTable, tTree;
  bool matched = false;  // a class field took it over
};

// A stored table row, read with every count and offset checked against the
// row's size: a damaged row is an engine error, never a read outside it.
struct StoredTable {
  std::string name;
  uint32_t fixedSize = 0, nRows = 0, nColumns = 0;
  oid_t firstRow = 0, lastRow = 0;
  std::vector<StoredField> fields;
};

// Returns the text without its NUL. v.offset is relative to base, and available counts the bytes
// from base on. A count of 0, a range past the end or a missing NUL fails dbCheck, and the
// subtraction form keeps offset + count from overflowing.
std::string readText(const char* base, size_t available, const dbVarying& v) {
  dbCheck(v.count >= 1 && v.offset <= available && v.count <= available - v.offset);
  dbCheck(base[v.offset + v.count - 1] == '\0');
  return std::string(base + v.offset, v.count - 1);
}

StoredTable readStoredTable(dbDatabase& db, oid_t oid) {
  dbDatabaseSpace space(db);
  size_t size = 0;
  const char* row = space.getRecord(oid, &size);
  // The header must fit before it is copied out; memcpy avoids relying on the row's alignment.
  dbCheck(size >= sizeof(dbTable));
  dbTable t;
  std::memcpy(&t, row, sizeof t);
  StoredTable stored;
  stored.name = readText(row, size, t.name);
  stored.fixedSize = t.fixedSize;
  stored.nRows = t.nRows;
  stored.nColumns = t.nColumns;
  stored.firstRow = t.firstRow;
  stored.lastRow = t.lastRow;
  // The field records must lie inside the row; the product is widened to 64 bits so that a huge
  // count cannot wrap.
  dbCheck(t.fields.offset <= size && uint64_t(t.fields.count) * sizeof(dbField) <= size - t.fields.offset);
  for (uint32_t i = 0; i < t.fields.count; ++i) {
    size_t at = t.fields.offset + i * sizeof(dbField);
    dbField f;
    std::memcpy(&f, row + at, sizeof f);
    StoredField field;
    // Field texts are relative to their own field record, so base and available move to it.
    field.name = readText(row + at, size - at, f.name);
    field.tableName = readText(row + at, size - at, f.tableName);
    field.inverse = readText(row + at, size - at, f.inverse);
    field.type = int(f.type);
    field.offset = int(f.offset);
    field.size = int(f.size);
    field.hashTable = f.hashTable;
    field.tTree = f.tTree;
    stored.fields.push_back(std::move(field));
  }
  return stored;
}

std::string inverseOf(const dbFieldDescriptor* fd) { return fd->inverseName ? fd->inverseName : ""; }

// Same counts, fixed size, and per field the same name, referenced table,
// inverse, offset and type: then nothing of the stored table is touched.
bool sameAsStored(dbTableDescriptor* table, const StoredTable& stored) {
  if (int(stored.nColumns) != table->nColumns || stored.fields.size() != size_t(table->fieldCount) ||
      stored.fixedSize != table->fixedSize) {
    return false;
  }
  size_t i = 0;
  // Stored field records are compared with the layout list position by position; the equal counts
  // checked above keep stored.fields[i] in range when the layout holds fieldCount fields.
  for (dbFieldDescriptor* fd = table->layoutHead; fd != nullptr; fd = fd->nextInLayout, ++i) {
    const StoredField& sf = stored.fields[i];
    if (sf.name != fd->fullName || sf.tableName != fd->targetTableName || sf.inverse != inverseOf(fd) ||
        sf.offset != fd->dbOffset || sf.type != fd->dbType) {
      return false;
    }
  }
  return true;
}

// Called only after sameAsStored, so layout field i is stored field i; every stored index oid
// passes to its field, whether or not the class declares that index.
void takeOverStoredIndices(dbTableDescriptor* table, StoredTable& stored) {
  size_t i = 0;
  for (dbFieldDescriptor* fd = table->layoutHead; fd != nullptr; fd = fd->nextInLayout, ++i) {
    fd->hashIndex = stored.fields[i].hashTable;
    fd->treeIndex = stored.fields[i].tTree;
    stored.fields[i].matched = true;
  }
}

// Numbers convert into each other, texts stay texts, references convert only to the same target
// table name, and any other type only to itself. For example, Int4 to Real8 is compatible, a
// reference to A cannot become one to B, and a text never becomes a number.
bool compatible(int newType, const std::string& newTarget, const StoredField& old) {
  if (isNumeric(newType) && isNumeric(old.type)) return true;
  if (newType == dbFieldString && old.type == dbFieldString) return true;
  if (newType == dbFieldReference && old.type == dbFieldReference) return newTarget == old.tableName;
  if (newType == dbFieldReference || old.type == dbFieldReference) return false;
  return newType == old.type;
}

// Whether mapStoredFields would take the stored table without a failed
// check: every class field with a stored field of its name can take its
// values, and every stored field the class does not name may be dropped.
bool fitsStored(const dbTableDescriptor* table, const StoredTable& stored, bool allowDropping) {
  // Runs before anything is changed, so an incompatible class fails the load with nothing written.
  // Like mapStoredFields, it matches the first stored field with the same name.
  std::vector<bool> matched(stored.fields.size(), false);
  for (dbFieldDescriptor* fd = table->layoutHead; fd != nullptr; fd = fd->nextInLayout) {
    for (size_t i = 0; i < stored.fields.size(); ++i) {
      if (stored.fields[i].name != fd->fullName) continue;
      if (!compatible(fd->dbType, fd->targetTableName, stored.fields[i])) return false;
      matched[i] = true;
      break;
    }
  }
  // Stored fields that no class field names are accepted only when dropping is allowed.
  for (bool taken : matched) {
    if (!taken && !allowDropping) return false;
  }
  return true;
}

// Maps the class's fields onto the stored ones by name. Returns true when the
// rows must be converted.
bool mapStoredFields(dbTableDescriptor* table, StoredTable& stored, bool allowDropping) {
  // A change in field count, fixed size or column count already forces conversion.
  bool conversion = stored.fields.size() != size_t(table->fieldCount) || stored.fixedSize != table->fixedSize ||
                    int(stored.nColumns) != table->nColumns;
  for (dbFieldDescriptor* fd = table->layoutHead; fd != nullptr; fd = fd->nextInLayout) {
    // Old type, offset and size are reset, so a field without a stored counterpart converts to a
    // zero or empty value.
    fd->oldType = dbFieldUnknown;
    fd->oldOffset = fd->oldSize = 0;
    StoredField* match = nullptr;
    for (StoredField& sf : stored.fields) {
      if (sf.name == fd->fullName) {
        match = &sf;
        break;
      }
    }
    if (match == nullptr) {
      conversion = true;
      std::fprintf(stderr, "Table %s: new column %s\n", table->name, fd->fullName.c_str());
      continue;
    }
    // An incompatible match fails dbCheck here.
    dbCheck(compatible(fd->dbType, fd->targetTableName, *match));
    match->matched = true;
    fd->oldType = match->type;
    fd->oldOffset = match->offset;
    fd->oldSize = match->size;
    // A moved or retyped field means every row must be rewritten.
    if (match->type != fd->dbType || match->offset != fd->dbOffset) conversion = true;
    if (match->type != fd->dbType && fd->dbType != dbFieldStructure) {
      std::fprintf(stderr, "Table %s: column %s converted from type %d to type %d\n", table->name,
                   fd->fullName.c_str(), match->type, fd->dbType);
    }
    // Index objects pass to the field only when the type is unchanged; the index of a retyped
    // field stays in the StoredField and is dropped later by dropStoredIndices.
    if (match->type == fd->dbType) {
      if ((fd->indexKinds & HASHED) && match->hashTable != 0) {
        fd->hashIndex = match->hashTable;
        match->hashTable = 0;  // taken over: not to be dropped
      }
      if ((fd->indexKinds & INDEXED) && match->tTree != 0) {
        fd->treeIndex = match->tTree;
        match->tTree = 0;
      }
    }
  }
  // Unmatched stored fields are the dropped columns; without allowDropping they fail dbCheck.
  for (const StoredField& sf : stored.fields) {
    if (sf.matched) continue;
    dbCheck(allowDropping);
    std::fprintf(stderr, "Table %s: column %s dropped\n", table->name, sf.name.c_str());
  }
  return conversion;
}

// --- Converting values ----------------------------------------------------------

int64_t readInteger(const char* src, int type) {
  switch (type) {
    // Bool reads as unsigned and the other integer types sign-extend; any other type is read as 8
    // bytes.
    case dbFieldBool: return int64_t(uint8_t(src[0]));
    case dbFieldInt1: return int64_t(int8_t(src[0]));
    case dbFieldInt2: { int16_t v; std::memcpy(&v, src, 2); return v; }
    case dbFieldInt4: { int32_t v; std::memcpy(&v, src, 4); return v; }
    default: { int64_t v; std::memcpy(&v, src, 8); return v; }
  }
}

double readReal(const char* src, int type) {
  if (type == dbFieldReal4) {
    float v;
    std::memcpy(&v, src, 4);
    return v;
  }
  double v;
  std::memcpy(&v, src, 8);
  return v;
}

// Truncation toward zero, saturated at the int8 range (NaN gives 0), so an
// out-of-range real never reaches an undefined conversion.
int64_t truncateReal(double value) {
  // As a double, 9223372036854775807.0 rounds to 2^63, so >= catches every value above the range,
  // while -2^63 is exact.
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0) return INT64_MAX;
  if (value <= -9223372036854775808.0) return INT64_MIN;
  return int64_t(std::trunc(value));
}

// Byte counts of the fixed scalar types; texts, arrays, structures and raw binary give 0.
size_t storedSizeOf(int type) {
  switch (type) {
    case dbFieldBool: case dbFieldInt1: return 1;
    case dbFieldInt2: return 2;
    case dbFieldInt4: case dbFieldReal4: case dbFieldReference: return 4;
    case dbFieldInt8: case dbFieldReal8: return 8;
    default: return 0;
  }
}

// Writes the old value of fd, converted to fd's new type, into dst, which starts zeroed. An
// unknown or sizeless old type, or a pair with no rule here, leaves dst as 0.
void convertValue(const dbFieldDescriptor* fd, char* dst, const char* src, size_t srcAvailable) {
  int oldType = fd->oldType;
  size_t oldBytes = oldType == dbFieldRawBinary ? size_t(fd->oldSize) : storedSizeOf(oldType);
  if (oldType == dbFieldUnknown || oldBytes == 0) return;  // stays 0
  // The old value must fit in what remains of the old record.
  dbCheck(oldBytes <= srcAvailable);
  switch (fd->dbType) {
    case dbFieldBool:
      // Any nonzero number becomes 1: 7 gives 1, and so does 0.5.
      if (oldType == dbFieldBool) dst[0] = src[0];
      else if (isInteger(oldType)) dst[0] = readInteger(src, oldType) != 0;
      else if (isReal(oldType)) dst[0] = readReal(src, oldType) != 0;
      return;
    case dbFieldInt1: case dbFieldInt2: case dbFieldInt4: case dbFieldInt8: {
      int64_t value;
      // Reals are truncated and saturated first; Int8 300 stored into an Int1 keeps only the low
      // byte, 44.
      if (isInteger(oldType)) value = readInteger(src, oldType);
      else if (isReal(oldType)) value = truncateReal(readReal(src, oldType));
      else return;
      std::memcpy(dst, &value, storedSizeOf(fd->dbType));  // the low bytes: little-endian
      return;
    }
    case dbFieldReal4: case dbFieldReal8: {
      double value;
      if (isInteger(oldType)) value = double(readInteger(src, oldType));
      else if (isReal(oldType)) value = readReal(src, oldType);
      else return;
      if (fd->dbType == dbFieldReal8) {
        std::memcpy(dst, &value, 8);
      } else {
        // Narrowing saturates to infinity, so 1e39 becomes +inf in a Real4; values inside the
        // range convert as float(value).
        float narrow = value > FLT_MAX ? INFINITY : value < -FLT_MAX ? -INFINITY : float(value);
        std::memcpy(dst, &narrow, 4);
      }
      return;
    }
    case dbFieldReference:
      if (oldType == dbFieldReference) std::memcpy(dst, src, 4);
      return;
    case dbFieldRawBinary:
      // Raw binary keeps as many leading bytes as both sizes allow; the rest stays 0.
      if (oldType == dbFieldRawBinary) std::memcpy(dst, src, std::min(size_t(fd->dbSize), oldBytes));
      return;
    default:
      return;
  }
}

// Reads the {count, offset} pair at the field's old offset and checks that count elements of
// elementSize, starting at offset relative to oldBase, stay inside the old record.
dbVarying readOldVarying(const char* old, size_t oldSize, size_t oldBase, const dbFieldDescriptor* fd,
                         size_t elementSize) {
  size_t at = oldBase + size_t(fd->oldOffset);
  dbCheck(at + sizeof(dbVarying) <= oldSize);
  dbVarying v;
  std::memcpy(&v, old + at, sizeof v);
  dbCheck(v.offset <= oldSize - oldBase && uint64_t(v.count) * elementSize <= oldSize - oldBase - v.offset);
  return v;
}

void putVarying(std::vector<char>& out, size_t at, uint32_t count, uint32_t offset) {
  dbVarying v{count, offset};
  std::memcpy(out.data() + at, &v, sizeof v);
}

}  // namespace

// Rebuilds one descriptor ring of a record in out. Fixed values go to base plus each field's new
// dbOffset, while texts and arrays are appended at the end of out with offsets relative to base.
// Old values are read from old at oldBase plus each field's old offset. Positions are kept as
// indices, not pointers, because appending may reallocate out.
void dbFieldDescriptor::convert(std::vector<char>& out, size_t base, const char* old, size_t oldSize,
                                size_t oldBase) const {
  const dbFieldDescriptor* fd = this;
  do {
    if (!fd->isStored()) break;
    size_t fieldAt = base + size_t(fd->dbOffset);
    switch (fd->dbType) {
      case dbFieldString: {
        // New texts go at the current end: with base 0 and out 44 bytes long, a text lands at 44.
        size_t at = out.size() - base;
        if (fd->oldType == dbFieldString) {
          dbVarying v = readOldVarying(old, oldSize, oldBase, fd, 1);
          dbCheck(v.count >= 1);
          out.insert(out.end(), old + oldBase + v.offset, old + oldBase + v.offset + v.count);
          // The last byte is forced to NUL so that a damaged old text still ends in one.
          out.back() = '\0';
          putVarying(out, fieldAt, v.count, uint32_t(at));
        } else {
          // A field that was not a text before, or is new, gets the empty text {1, at}.
          out.push_back('\0');
          putVarying(out, fieldAt, 1, uint32_t(at));
        }
        break;
      }
      case dbFieldArray: {
        const dbFieldDescriptor* element = fd->subfields;
        if (fd->oldType != dbFieldArray) {
          // A field that was not an array before becomes an empty one.
          putVarying(out, fieldAt, 0, 0);
          break;
        }
        // With an unknown old element type, old elements take 0 bytes each, so the count check
        // passes and every element converts from nothing to zeros.
        size_t oldElementSize = element->oldType == dbFieldUnknown ? 0 : size_t(element->oldSize);
        dbVarying v = readOldVarying(old, oldSize, oldBase, fd, oldElementSize);
        size_t at = alignUp(out.size() - base, size_t(element->alignment));
        size_t newElementSize = size_t(element->dbSize);
        // The new elements are zero-filled first and then converted one by one; converting an
        // element may itself append texts after them.
        out.resize(base + at + v.count * newElementSize, '\0');
        for (uint32_t i = 0; i < v.count; ++i) {
          element->convert(out, base + at + i * newElementSize, old, oldSize,
                           oldBase + v.offset + i * oldElementSize);
        }
        putVarying(out, fieldAt, v.count, uint32_t(at));
        break;
      }
      case dbFieldStructure:
        // Structure members are read and written relative to the same bases as their structure.
        fd->subfields->convert(out, base, old, oldSize, oldBase);
        break;
      default: {
        // A new scalar field stays zero.
        if (fd->oldType == dbFieldUnknown) break;
        size_t at = oldBase + size_t(fd->oldOffset);
        dbCheck(at <= oldSize);
        convertValue(fd, out.data() + fieldAt, old + at, oldSize - at);
        break;
      }
    }
    fd = fd->next;
  } while (fd != this);
}

// Converts into a scratch buffer only to learn the size of the new form.
size_t dbFieldDescriptor::convertedSize(const char* old, size_t oldSize, size_t fixedSize) const {
  std::vector<char> scratch(fixedSize, '\0');
  convert(scratch, 0, old, oldSize, 0);
  return scratch.size();
}

namespace {

// --- Table rows -------------------------------------------------------------------

void appendText(std::vector<char>& out, const std::string& text, size_t fieldStart, size_t varyingAt) {
  // The offset is counted from fieldStart and the pair is written at varyingAt: field texts are
  // relative to their field record and the table name to the row start, as readText expects.
  dbVarying v{uint32_t(text.size() + 1), uint32_t(out.size() - fieldStart)};
  std::memcpy(out.data() + varyingAt, &v, sizeof v);
  out.insert(out.end(), text.begin(), text.end());
  out.push_back('\0');
}

// The table's row as the descriptor describes it: the header, the fixed part,
// the field records at 48, then the table's name and each field's texts.
std::vector<char> buildTableRow(dbTableDescriptor* table, uint32_t nRows, oid_t firstRow, oid_t lastRow) {
  // Header, fixed part and field records start zero-filled; the texts follow at the end.
  std::vector<char> out(sizeof(dbTable) + sizeof(dbField) * size_t(table->fieldCount), '\0');
  dbTable t{};
  t.fields = dbVarying{uint32_t(table->fieldCount), uint32_t(sizeof(dbTable))};
  t.fixedSize = uint32_t(table->fixedSize);
  t.nRows = nRows;
  t.nColumns = uint32_t(table->nColumns);
  t.firstRow = firstRow;
  t.lastRow = lastRow;
  std::memcpy(out.data(), &t, sizeof t);
  appendText(out, table->name, 0, sizeof(dbRecord));  // the name's {count, offset} opens the fixed part
  size_t i = 0;
  for (dbFieldDescriptor* fd = table->layoutHead; fd != nullptr; fd = fd->nextInLayout, ++i) {
    size_t start = sizeof(dbTable) + i * sizeof(dbField);
    appendText(out, fd->fullName, start, start + offsetof(dbField, name));
    appendText(out, fd->targetTableName, start, start + offsetof(dbField, tableName));
    appendText(out, inverseOf(fd), start, start + offsetof(dbField, inverse));
    // The field record is read back because appendText has just written its three text pairs into
    // it; the other members are then set and the record written back over it.
    dbField f;
    std::memcpy(&f, out.data() + start, sizeof f);
    f.type = uint32_t(fd->dbType);
    f.offset = uint32_t(fd->dbOffset);
    f.size = uint32_t(fd->dbSize);
    f.hashTable = fd->hashIndex;
    f.tTree = fd->treeIndex;
    std::memcpy(out.data() + start, &f, sizeof f);
  }
  // The built row must match the size tableRowSize reports, which is the size addTable allocates.
  dbCheck(out.size() == table->tableRowSize());
  return out;
}

// Rewrites only the bytes past the header, so the row keeps its place in the metatable chain.
void writeTableRow(dbDatabase& db, dbTableDescriptor* table, oid_t rowOid, uint32_t nRows, oid_t firstRow,
                   oid_t lastRow) {
  std::vector<char> bytes = buildTableRow(table, nRows, firstRow, lastRow);
  dbRecord* place = db.shadowRow(rowOid, bytes.size());
  std::memcpy(reinterpret_cast<char*>(place) + sizeof(dbRecord), bytes.data() + sizeof(dbRecord),
              bytes.size() - sizeof(dbRecord));
}

// Records the row oid and the database on the descriptor and pushes it onto the front of
// db.tables.
void bind(dbDatabase& db, dbTableDescriptor* table, oid_t rowOid) {
  table->tableOid = rowOid;
  table->database = &db;
  table->nextBound = db.tables;
  db.tables = table;
}

// Drops every index object still recorded in the stored fields; mapStoredFields has zeroed those a
// field took over, so only the ones no field holds remain.
void dropStoredIndices(dbDatabase& db, const StoredTable& stored) {
  dbDatabaseSpace space(db);
  for (const StoredField& sf : stored.fields) {
    if (sf.hashTable != 0) dbHashIndex::drop(space, sf.hashTable);
    if (sf.tTree != 0) dbTreeIndex::drop(space, sf.tTree);
  }
}

// A new class: its row joins the metatable's chain, with no rows of its own.
void addTable(dbDatabase& db, dbTableDescriptor* table) {
  oid_t oid = dbNewRow(db, dbMetaTableId, table->tableRowSize());
  bind(db, table, oid);
  writeTableRow(db, table, oid, 0, 0, 0);
}

void rewriteTableRow(dbDatabase& db, dbTableDescriptor* table, oid_t rowOid, const StoredTable& stored) {
  bind(db, table, rowOid);
  dropStoredIndices(db, stored);  // those the class did not take over
  // The stored chain ends and row count carry over unchanged.
  writeTableRow(db, table, rowOid, stored.nRows, stored.firstRow, stored.lastRow);
}

void convertTable(dbDatabase& db, dbTableDescriptor* table, oid_t rowOid, StoredTable& stored,
                  bool allowDropping) {
  // The table row is rewritten even when no row needs converting.
  bool conversion = mapStoredFields(table, stored, allowDropping);
  rewriteTableRow(db, table, rowOid, stored);
  if (!conversion) return;
  // Rows are followed by their next links, at most nRows of them, and each is rewritten at the
  // same oid.
  oid_t oid = stored.firstRow;
  for (uint32_t n = 0; oid != 0; ++n) {
    dbCheck(n < stored.nRows);  // a damaged chain must not loop
    dbDatabaseSpace space(db);
    size_t oldSize = 0;
    const char* oldRow = space.getRecord(oid, &oldSize);
    // From a copy of the old form: the new place may be a different one, and
    // the old place of a private row is freed as the new one is taken.
    std::vector<char> old(oldRow, oldRow + oldSize);
    // The new form starts as a zeroed fixed part; without a field ring, that is all a row keeps.
    std::vector<char> converted(table->fixedSize, '\0');
    if (table->fieldRing) table->fieldRing->convert(converted, 0, old.data(), old.size(), 0);
    dbRecord* place = db.shadowRow(oid, converted.size());
    std::memcpy(reinterpret_cast<char*>(place) + sizeof(dbRecord), converted.data() + sizeof(dbRecord),
                converted.size() - sizeof(dbRecord));
    // The next link is read from the new place, whose header the copy above left untouched.
    oid = place->next;
  }
}

// Declares the index kinds whose objects the fields now hold, so an index kept
// for a table is also maintained by inserts and removals.
void markIndexKinds(dbTableDescriptor* table) {
  // Fields that hold an index object get its kind and are pushed onto the front of the table's
  // tree or hash list, which insertIntoIndices and removeFromIndices walk.
  for (dbFieldDescriptor* fd = table->layoutHead; fd != nullptr; fd = fd->nextInLayout) {
    if (fd->treeIndex != 0 && !(fd->indexKinds & INDEXED)) {
      fd->indexKinds |= INDEXED;
      fd->nextTreeIndexed = table->treeList;
      table->treeList = fd;
    } else if (fd->hashIndex != 0 && !(fd->indexKinds & HASHED)) {
      fd->indexKinds |= HASHED;
      fd->nextHashed = table->hashList;
      table->hashList = fd;
    }
  }
}

// Creates the declared indices that are missing and forgets undeclared ones,
// then writes the index oids into the stored field records.
bool syncIndices(dbDatabase& db, dbTableDescriptor* table, bool alterationAllowed) {
  // Returns false as soon as an index would have to be created or forgotten while alteration is
  // not allowed.
  std::vector<dbFieldDescriptor*> newHash, newTree;
  bool forgotten = false;
  dbDatabaseSpace space(db);
  // The row count sizes new hash indices and bounds the walk over the chain.
  uint32_t nRows = reinterpret_cast<const dbTable*>(db.getRow(table->tableOid))->nRows;
  for (dbFieldDescriptor* fd = table->layoutHead; fd != nullptr; fd = fd->nextInLayout) {
    if (fd->dbType == dbFieldStructure) continue;
    if ((fd->indexKinds & HASHED) && fd->hashIndex == 0) {
      if (!alterationAllowed) return false;
      fd->hashIndex = dbHashIndex::create(space, nRows);
      newHash.push_back(fd);
    } else if (!(fd->indexKinds & HASHED) && fd->hashIndex != 0) {
      if (!alterationAllowed) return false;
      fd->hashIndex = 0;
      forgotten = true;
    }
    if ((fd->indexKinds & INDEXED) && fd->treeIndex == 0) {
      if (!alterationAllowed) return false;
      fd->treeIndex = dbTreeIndex::create(space);
      newTree.push_back(fd);
    } else if (!(fd->indexKinds & INDEXED) && fd->treeIndex != 0) {
      if (!alterationAllowed) return false;
      fd->treeIndex = 0;
      forgotten = true;
    }
  }
  // Only newly created indices are filled from the existing rows; indices taken over already hold
  // their rows.
  if (!newHash.empty() || !newTree.empty()) {
    db.markModified();
    oid_t oid = reinterpret_cast<const dbTable*>(db.getRow(table->tableOid))->firstRow;
    for (uint32_t n = 0; oid != 0; ++n) {
      dbCheck(n < nRows);
      for (dbFieldDescriptor* fd : newHash) {
        dbHashIndex::insert(space, fd->hashIndex, oid, fd->dbType, fd->dbSize, fd->dbOffset, nRows * 2);
      }
      for (dbFieldDescriptor* fd : newTree) {
        dbTreeIndex::insert(space, fd->treeIndex, oid, fd->dbType, fd->dbSize, fd->comparator, fd->dbOffset);
      }
      oid = db.getRow(oid)->next;
    }
  }
  // Nothing was created or forgotten, so the stored field records already hold these oids.
  if (newHash.empty() && newTree.empty() && !forgotten) return true;
  // Stored indices the fields no longer hold are dropped; then every field
  // record takes its field's oids.
  StoredTable stored = readStoredTable(db, table->tableOid);
  size_t i = 0;
  for (dbFieldDescriptor* fd = table->layoutHead; fd != nullptr; fd = fd->nextInLayout, ++i) {
    const StoredField& sf = stored.fields[i];
    if (sf.hashTable != 0 && sf.hashTable != fd->hashIndex) {
      // A stored index that differs from the field's must be one the field has let go of.
      dbCheck(fd->hashIndex == 0);
      dbHashIndex::drop(space, sf.hashTable);
    }
    if (sf.tTree != 0 && sf.tTree != fd->treeIndex) {
      dbCheck(fd->treeIndex == 0);
      dbTreeIndex::drop(space, sf.tTree);
    }
  }
  db.markModified();
  // The field records are patched in place inside the table row, whose size does not change.
  char* row = reinterpret_cast<char*>(db.shadowRow(table->tableOid));
  uint32_t fieldsAt = reinterpret_cast<const dbTable*>(row)->fields.offset;
  i = 0;
  for (dbFieldDescriptor* fd = table->layoutHead; fd != nullptr; fd = fd->nextInLayout, ++i) {
    dbField* record = reinterpret_cast<dbField*>(row + fieldsAt + i * sizeof(dbField));
    record->hashTable = fd->hashIndex;
    record->tTree = fd->treeIndex;
  }
  return true;
}

// Searches the metatable chain as a circle, starting from searchFrom, or from the first row when
// searchFrom is 0 or no longer live, for at most nRows steps. On a hit, searchFrom moves to the
// next row, so tables registered in stored order are each found at once. Returns 0 when no row has
// the name.
oid_t findTableRow(dbDatabase& db, const char* name, oid_t& searchFrom) {
  const dbTable* meta = reinterpret_cast<const dbTable*>(db.getRow(dbMetaTableId));
  uint32_t count = meta->nRows;
  oid_t oid = searchFrom != 0 && db.isLiveRecord(searchFrom) ? searchFrom : meta->firstRow;
  for (uint32_t n = 0; n < count && oid != 0; ++n) {
    StoredTable stored = readStoredTable(db, oid);
    oid_t next = db.getRow(oid)->next;
    if (next == 0) next = meta->firstRow;  // the search goes round in a circle
    if (stored.name == name) {
      searchFrom = next;
      return oid;
    }
    oid = next;
  }
  return 0;
}

// Reports the open error, rolls back what this load wrote and unbinds every table of the database,
// including tables bound by earlier loads.
bool fail(dbDatabase& db, const char* text) {
  db.reportError(dbDatabase::DatabaseOpenError, text);
  db.rollback();
  dbUnbindTables(db);
  return false;
}

}  // namespace

bool dbLoadSchema(dbDatabase& db, bool alterationAllowed, bool allowDroppingColumns, bool checkFit) {
  // The exclusive lock covers the whole load.
  db.acquireLock(dbDatabase::dbExclusiveLock);
  oid_t searchFrom = 0;
  // With checkFit, every unbound table is checked against its stored row first, so an incompatible
  // class fails before any table is bound or changed.
  if (checkFit) {
    oid_t fitSearchFrom = 0;
    for (dbTableDescriptor* table = dbTableDescriptor::registered(); table != nullptr; table = table->next) {
      if (table->tableOid != 0 && table->database == &db) continue;  // already bound
      oid_t rowOid = findTableRow(db, table->name, fitSearchFrom);
      if (rowOid != 0 && !fitsStored(table, readStoredTable(db, rowOid), allowDroppingColumns)) {
        return fail(db, "Incompatible class definition in application");
      }
    }
  }
  for (dbTableDescriptor* table = dbTableDescriptor::registered(); table != nullptr; table = table->next) {
    // Descriptors that belong to another database are left alone.
    if (table->database != nullptr && table->database != &db) continue;
    if (table->tableOid != 0 && table->database == &db) continue;  // already bound
    for (dbFieldDescriptor* fd = table->layoutHead; fd != nullptr; fd = fd->nextInLayout) {
      // Index oids and Changed bits start clear; only the stored row or syncIndices fill them in.
      fd->hashIndex = fd->treeIndex = 0;
      fd->attributes &= ~dbFieldDescriptor::Changed;
    }
    oid_t rowOid = findTableRow(db, table->name, searchFrom);
    if (rowOid != 0) {
      StoredTable stored = readStoredTable(db, rowOid);
      // An identical layout is bound without writing anything.
      if (sameAsStored(table, stored)) {
        bind(db, table, rowOid);
        takeOverStoredIndices(table, stored);
      } else {
        if (!alterationAllowed) return fail(db, "Incompatible class definition in application");
        db.markModified();
        // An empty table needs no row conversion, only new field records.
        if (stored.nRows != 0) {
          convertTable(db, table, rowOid, stored, allowDroppingColumns);
        } else {
          mapStoredFields(table, stored, allowDroppingColumns);
          rewriteTableRow(db, table, rowOid, stored);
        }
      }
      // Index objects taken from the stored row become declared kinds, so inserts and removals
      // keep them up to date.
      markIndexKinds(table);
    } else {
      if (!alterationAllowed) return fail(db, "New table definition can not be added to read only database");
      addTable(db, table);
    }
    // Without alteration allowed, index changes fail here, just as a new table fails above.
    if (!syncIndices(db, table, alterationAllowed)) {
      return fail(db, "Failed to alter indices with active applications");
    }
  }
  // References resolve to the descriptors bound to this database.
  for (dbTableDescriptor* table = db.tables; table != nullptr; table = table->nextBound) {
    for (dbFieldDescriptor* fd = table->layoutHead; fd != nullptr; fd = fd->nextInLayout) {
      // A target table that is not bound to this database leaves targetTable null.
      if (!fd->targetTableName.empty()) fd->targetTable = dbFindBoundTable(db, fd->targetTableName.c_str());
    }
  }
  // All rewrites, conversions and index changes of the load commit together.
  db.commit();
  return true;
}

void dbUnbindTables(dbDatabase& db) {
  for (dbTableDescriptor* table = db.tables; table != nullptr;) {
    // The next link is saved before nextBound is cleared.
    dbTableDescriptor* next = table->nextBound;
    table->tableOid = 0;
    // Descriptors bound at creation keep their database pointer.
    if (!table->boundAtCreation) table->database = nullptr;
    for (dbFieldDescriptor* fd = table->layoutHead; fd != nullptr; fd = fd->nextInLayout) {
      fd->hashIndex = fd->treeIndex = 0;
      fd->targetTable = nullptr;
    }
    table->nextBound = nullptr;
    table = next;
  }
  db.tables = nullptr;
}

// Linear search by exact name; returns nullptr when no bound table has it.
dbTableDescriptor* dbFindBoundTable(dbDatabase& db, const char* name) {
  for (dbTableDescriptor* table = db.tables; table != nullptr; table = table->nextBound) {
    if (std::strcmp(table->name, name) == 0) return table;
  }
  return nullptr;
}
