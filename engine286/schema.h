#pragma once
// The stored schema: at open, each registered table descriptor is matched with
// its table row in the metatable. An equal table is bound as it is; a changed
// one has its rows converted to the class's layout; a new class gets a table
// row; the hash and tree indices the class declares are created (and filled)
// or dropped. All of it in one transaction, committed at the end.
//
// Stored columns the class no longer names are dropped when dropping is
// allowed (as the server allows it), so the descriptors must reproduce the
// stored names, order and types exactly. Each dropped or converted column is
// written to the standard error stream, since it changes stored data for good.

class dbDatabase;
class dbTableDescriptor;

// REQUIRES: the database is open and the calling thread attached. Returns false
// (after writing a class-4 text) when a table cannot be bound; raises class 0
// for stored field types the class cannot take. With checkFit, a stored table
// that a class could not take is refused (false) before anything is bound,
// and so is one that a class bound to another open database could not take:
// such a class is not bound here, but its fit is judged as if it were.
bool dbLoadSchema(dbDatabase& db, bool alterationAllowed, bool allowDroppingColumns, bool checkFit = false);
// Forgets every binding made by dbLoadSchema for this database.
void dbUnbindTables(dbDatabase& db);
// The table descriptor bound to this database under the name; null when none.
dbTableDescriptor* dbFindBoundTable(dbDatabase& db, const char* name);
