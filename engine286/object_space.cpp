/*
 * Gives index code access to the open database's objects: most calls pass straight through to the
 * database, while page arrays and record reads check their results before returning addresses into
 * the mapping.
 */
#include "engine286/object_space.h"

#include <cstring>

#include "engine286/database.h"

const char* dbDatabaseSpace::getObject(oid_t oid) { return db.getObject(oid); }

char* dbDatabaseSpace::putObject(oid_t oid) { return db.shadowObject(oid); }

oid_t dbDatabaseSpace::newObject(dbObjectKind kind) { return db.newObject(kind); }

void dbDatabaseSpace::releaseObject(oid_t oid) { db.releaseObject(oid); }

oid_t dbDatabaseSpace::newPageArray(uint32_t pages) {
  // Fewer than two pages fails dbCheck.
  dbCheck(pages > 1);
  oid_t first = db.allocateOids(pages);
  offs_t area = db.allocateSpace(size_t(pages) * dbPageSize);
  dbCheck(area % dbPageSize == 0);
  std::memset(db.baseAddress() + area, 0, size_t(pages) * dbPageSize);
  // With pages 3 at area A, oids first, first+1 and first+2 name A, A+dbPageSize and
  // A+2*dbPageSize.
  for (uint32_t i = 0; i < pages; ++i) db.assignObject(first + i, area + dbPageSize * i, dbPageObject);
  return first;
}

const char* dbDatabaseSpace::getRecord(oid_t oid, size_t* size) {
  dbCheck(db.isLiveRecord(oid));
  const dbRecord* row = db.getRow(oid);
  // A damaged size must not carry reads past the end of the file.
  size_t start = size_t(reinterpret_cast<const char*>(row) - db.baseAddress());
  // A size smaller than the record header, or one that runs past fileSize, fails the check.
  dbCheck(row->size >= sizeof(dbRecord) && start + row->size <= db.getHeader()->fileSize);
  *size = row->size;
  return reinterpret_cast<const char*>(row);
}
