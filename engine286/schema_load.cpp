// The schema step of open and close: the registered table descriptors are
// bound to the stored tables in one transaction committed at the end of open,
// and unbound at close.

#include "engine286/database.h"
#include "engine286/schema.h"

bool dbDatabase::loadSchema(bool alterationAllowed) {
  return dbLoadSchema(*this, alterationAllowed, allowDroppingColumns, damageCheck);
}

void dbDatabase::unbindTables() { dbUnbindTables(*this); }
