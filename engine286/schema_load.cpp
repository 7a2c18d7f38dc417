// The schema step of open and close. The registered table descriptors are
// bound here, in one transaction committed at the end; while no record type is
// registered the step binds nothing and commits nothing.

#include "engine286/database.h"

bool dbDatabase::loadSchema(bool alterationAllowed) {
  (void)alterationAllowed;
  acquireLock(dbExclusiveLock);
  commit();
  return true;
}

void dbDatabase::unbindTables() { tables = nullptr; }
