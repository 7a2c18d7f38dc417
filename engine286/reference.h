#pragma once
// References between stored records: the 32-bit object id of a record of
// table T, 0 for none. The id is the whole stored form (type reference, 4
// bytes), so a reference costs nothing to fetch or pack.

#include <cstdint>

#include "engine286/file_layout.h"  // oid_t

// Untyped base, so that engine code can read any reference the same way.
class dbAnyReference {
 public:
  dbAnyReference() = default;
  explicit dbAnyReference(oid_t oid) : oid(oid) {}

  oid_t getOid() const { return oid; }
  bool isNull() const { return oid == 0; }

  bool operator==(const dbAnyReference& other) const { return oid == other.oid; }
  bool operator!=(const dbAnyReference& other) const { return oid != other.oid; }
  // Ordering as signed ids, the way the record code compares references.
  bool operator<(const dbAnyReference& other) const { return int32_t(oid) < int32_t(other.oid); }

 protected:
  oid_t oid = 0;  // the stored 4 bytes
};

// A reference to a record of T. Comparing references compares their ids.
template <class T>
class dbReference : public dbAnyReference {
 public:
  dbReference() = default;
  explicit dbReference(oid_t oid) : dbAnyReference(oid) {}
};

static_assert(sizeof(dbReference<int>) == 4, "a reference is stored as its 4-byte id");
