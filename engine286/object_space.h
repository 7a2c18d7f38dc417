#pragma once
// The objects an index is made of, seen through the few operations the index
// code needs. The database provides them (dbDatabaseSpace); tests may provide
// them from plain memory, so that index algorithms are checked on their own.

#include <cstddef>
#include <cstdint>

#include "engine286/file_layout.h"

class dbDatabase;

// REQUIRES: the calling thread holds the database's exclusive lock for every
// changing operation, and a lock of either kind for reading.
class dbObjectSpace {
 public:
  virtual ~dbObjectSpace() = default;
  // An object's bytes, read in place; valid until the object is changed.
  virtual const char* getObject(oid_t oid) = 0;
  // The object made private to the running transaction; write through this.
  virtual char* putObject(oid_t oid) = 0;
  // A new internal object of the kind's size (its bytes undefined).
  virtual oid_t newObject(dbObjectKind kind) = 0;
  virtual void releaseObject(oid_t oid) = 0;
  // `pages` consecutive page oids over one zeroed, 4096-aligned area, page i
  // of the area named by the first oid + i. Returns the first oid.
  virtual oid_t newPageArray(uint32_t pages) = 0;
  // A stored record (header included) and its size in bytes.
  virtual const char* getRecord(oid_t oid, size_t* size) = 0;
};

// The index objects of an open database.
class dbDatabaseSpace : public dbObjectSpace {
 public:
  explicit dbDatabaseSpace(dbDatabase& db) : db(db) {}
  const char* getObject(oid_t oid) override;
  char* putObject(oid_t oid) override;
  oid_t newObject(dbObjectKind kind) override;
  void releaseObject(oid_t oid) override;
  oid_t newPageArray(uint32_t pages) override;
  const char* getRecord(oid_t oid, size_t* size) override;

 private:
  dbDatabase& db;  // borrowed; outlives this view
};
