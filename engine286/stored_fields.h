#pragma once
// Fields of stored rows read in place, for a walk that needs a field or two
// of very many records (the product and quantity of every line of a year's
// documents, the stock lines of every product), where a cursor would check,
// select and unpack each whole record in turn. Nothing is copied: a text or
// an array points into the mapped file and stays valid as a fetched record's
// do (cursor.h). Every offset and count is checked against the row it is
// read from (code 0 otherwise), as a fetch checks them.
//
// REQUIRES: the calling thread holds a database lock, and every row passed is
// a row of the field's table: one taken from that table's row chain or
// index, or checked (dbOidTableMap::belongsTo, rowsOf).

#include <cstdint>
#include <cstring>

#include "engine286/class.h"
#include "engine286/exception.h"
#include "engine286/file_layout.h"

class dbStoredField {
 public:
  // The top-level field `name` of the table, which must have the stored type
  // `type` (code 0 when there is no table or it has no such field).
  dbStoredField(const dbTableDescriptor* table, const char* name, int type) {
    dbCheck(table != nullptr);
    const dbFieldDescriptor* field = table->findField(name);
    dbCheck(field != nullptr && field->dbType == type);
    offset = uint32_t(field->dbOffset);
  }

  // An int4 field.
  int32_t int4(const dbRecord* row) const { return read<int32_t>(row); }
  // A reference field: the object id it holds (0 for none).
  oid_t reference(const dbRecord* row) const { return read<oid_t>(row); }
  // A bool field.
  bool boolean(const dbRecord* row) const { return read<uint8_t>(row) != 0; }
  // A text field ("" for a missing one).
  const char* text(const dbRecord* row) const {
    dbVarying v = read<dbVarying>(row);
    if (v.count == 0) return "";
    dbCheck(uint64_t(v.offset) + v.count <= row->size);
    const char* t = reinterpret_cast<const char*>(row) + v.offset;
    dbCheck(t[v.count - 1] == '\0');
    return t;
  }

  // The elements of an array of references, read one by one.
  class References {
   public:
    uint32_t size() const { return count; }
    oid_t operator[](uint32_t i) const {
      oid_t id;
      std::memcpy(&id, first + size_t(i) * sizeof(oid_t), sizeof id);
      return id;
    }

   private:
    friend class dbStoredField;
    References(const char* first, uint32_t count) : first(first), count(count) {}
    const char* first;
    uint32_t count;
  };
  References references(const dbRecord* row) const {
    dbVarying v = read<dbVarying>(row);
    if (v.count == 0) return References(nullptr, 0);
    dbCheck(uint64_t(v.offset) + uint64_t(v.count) * sizeof(oid_t) <= row->size);
    return References(reinterpret_cast<const char*>(row) + v.offset, v.count);
  }

 private:
  template <class T>
  T read(const dbRecord* row) const {
    dbCheck(uint64_t(offset) + sizeof(T) <= row->size);
    T value;
    std::memcpy(&value, reinterpret_cast<const char*>(row) + offset, sizeof(T));
    return value;
  }

  uint32_t offset;  // from the start of the stored record, header included
};
