#pragma once
// Small look-ups the get, list, update and delete handlers share: a record by
// the object id a payload names, and the names and prefixes rows show.
//
// A payload's id is only a number: 0, a negative value, a removed record or a
// record of another table all give "no record" here, never an exception.
//
// REQUIRES: the calling thread holds the exclusive database lock.

#include <cstdint>
#include <string>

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
  tarvoCursor<T> cursor(dbCursorForUpdate);
  return findRecord(cursor, oid) != nullptr;
}

// The current name of the referenced record; "" when it is gone, so that a
// list never fails on one missing reference.
std::string branchName(dbReference<Branch> ref);
std::string employeeName(dbReference<Employee> ref);

}  // namespace varnel
