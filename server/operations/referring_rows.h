#pragma once
// Whether any record of a table names a given record through one of its
// reference fields: the question every delete check asks (is the product on
// any document line, is the branch named by any document, ...). The table's
// rows are walked along its row chain reading only that field in place, and
// the walk stops at the first row that names the record, where a selection
// evaluated the condition on every row and kept each match.
//
// REQUIRES: the calling thread holds the exclusive database lock (the checks
// run inside the request that deletes).

#include "engine286/cursor.h"
#include "engine286/database.h"
#include "engine286/stored_fields.h"

namespace varnel {

// True when a record of T holds `target` in its reference field `field`.
template <class T>
bool anyRowRefersTo(const char* field, oid_t target) {
  dbAnyCursor rows(dbTableOf<T>(), dbCursorForUpdate, nullptr);
  if (rows.selectAll() == 0) return false;
  dbDatabase& db = *rows.getDatabase();
  dbStoredField reference(rows.getTable(), field, dbFieldReference);
  for (bool more = rows.first(); more; more = rows.next()) {
    if (reference.reference(db.getRow(rows.currentId())) == target) return true;
  }
  return false;
}

}  // namespace varnel
