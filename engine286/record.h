#pragma once
// Records of registered tables: stored, read back, changed and removed, with
// the table's row chain and its hash and tree indices kept in step.
//
// Stored form: a 12-byte header {size, next, prev}, the fixed part at the
// descriptors' offsets, then the texts and arrays in field order. A text is
// {length + 1, offset} and its bytes with the NUL; a missing text is stored as
// the empty one.
//
// HOW LONG FETCHED TEXTS STAY VALID. Fetching does not copy: a fetched
// record's texts (char pointers) and arrays of references point into the
// mapped file. The mapping's base never moves, but the bytes they point at are
// only guaranteed while that record is not changed or removed, and at most until
// the transaction ends (commit or rollback), after which the space may be
// reused. Copy a text that must live longer. Passing fetched texts back into
// insert or update is safe: the new form is built before any space moves.
//
// REQUIRES: the database is open, the calling thread attached, and the table
// bound to it. Every change takes the exclusive lock.

#include <cstddef>

#include "engine286/class.h"
#include "engine286/file_layout.h"

class dbDatabase;

// Stores a new record (an application object of the table's class) as the
// table's last row and adds it to the table's indices. Returns its oid; the
// object itself is not changed.
oid_t dbInsertRecord(dbDatabase& db, dbTableDescriptor* table, const void* record);
// Writes the object over the stored record; only changed indexed keys move.
void dbUpdateRecord(dbDatabase& db, oid_t oid, dbTableDescriptor* table, const void* record);
// Removes the record from the indices and the row chain and frees it.
void dbRemoveRecord(dbDatabase& db, dbTableDescriptor* table, oid_t oid);
// Empties the table: every row freed, every index emptied.
void dbDeleteAllRows(dbDatabase& db, dbTableDescriptor* table);
// Reads a stored record of the table into the object (see above for how long
// its texts stay valid). The oid must name a live record (class 0 otherwise);
// a stored record whose counts or offsets run outside it raises class 0.
void dbFetchRecord(dbDatabase& db, dbTableDescriptor* table, oid_t oid, void* record);

// Row chain steps, also used by the schema: a new row of `size` bytes appended
// to the table whose metatable row is tableOid, and a row taken out of it.
oid_t dbNewRow(dbDatabase& db, oid_t tableOid, size_t size);
void dbUnlinkRow(dbDatabase& db, oid_t tableOid, oid_t oid);

// Called after a record is updated (removed = false) or removed, so that the
// calling thread's cursors on it refetch or lose it. The cursors install it.
using dbRefreshCursorsHook = void (*)(dbDatabase& db, oid_t oid, bool removed);
extern dbRefreshCursorsHook dbRefreshCursors;
