#pragma once
// The record look-ups every handler and rule shares: a record by the object
// id a payload names, whether a reference names a live record, storing a new
// record with its own object id, and the names rows show.
//
// A payload's id is only a number: 0, a negative value, a removed record or a
// record of another table all give "no record" here, never an exception.
//
// REQUIRES: the calling thread holds a database lock: the exclusive one to
// store; the look-ups read with read-only cursors, so the shared one serves
// them.

#include <cstdint>
#include <string>

#include "engine286/cursor.h"
#include "engine286/tarvo_cursor.h"
#include "records/branch.h"
#include "records/employee.h"
#include "records/product.h"

namespace varnel {

// The record of T with that object id, fetched into the cursor; null when
// there is none.
template <class T>
T* findRecord(tarvoCursor<T>& cursor, int32_t oid) {
  if (oid <= 0) return nullptr;
  return cursor.at(dbReference<T>(oid_t(oid)));
}

template <class T>
bool recordExists(int32_t oid) {
  tarvoCursor<T> cursor;
  return findRecord(cursor, oid) != nullptr;
}

// The reference names a live record of T (null names none).
template <class T>
bool isRecord(dbReference<T> ref) {
  return recordExists<T>(int32_t(ref.getOid()));
}

// Null, or a live record of T: an optional reference that is sound.
template <class T>
bool isNullOrRecord(dbReference<T> ref) {
  return ref.isNull() || isRecord(ref);
}

// Stores a new record, then its own object id in its oid field (in the
// stored record and in `record`); returns the id.
template <class T>
int32_t storeWithOwnOid(T& record) {
  dbReference<T> ref = insert(record);
  dbCursor<T> cursor(dbCursorForUpdate);
  cursor.at(ref);
  record.oid = int32_t(ref.getOid());
  cursor->oid = record.oid;
  cursor.update();
  return record.oid;
}

// The current name of the referenced record; "" when it is gone, so that a
// list never fails on one missing reference.
std::string branchName(dbReference<Branch> ref);
std::string employeeName(dbReference<Employee> ref);

}  // namespace varnel
