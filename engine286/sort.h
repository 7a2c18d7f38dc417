#pragma once
// Ordering of selected records by a query's ORDER BY keys.
//
// The order is total, so the sort is always well defined: integers signed,
// reals by value with NaN after every number (and equal to NaN), texts by
// unsigned bytes, booleans false first, references by id for field keys and
// all equal for expression keys, arrays by element count. Records whose keys
// are equal come out in an unspecified but repeatable order.
//
// REQUIRES: the calling thread holds the database lock; the ids name live
// records of the keys' table.

#include <cstddef>
#include <vector>

#include "engine286/expression.h"
#include "engine286/file_layout.h"

class dbDatabase;

// Negative, zero or positive: a positive result means that record a comes
// after record b.
int dbCompareRecords(dbDatabase& db, const std::vector<dbOrderByNode>& keys, oid_t a, oid_t b,
                     const char* paramBase = nullptr);

// Sorts the n ids by the keys. Should a key raise an error (an expression
// dividing by zero, say), the exception passes on and the ids are left as
// they were. When every key is a plain field, the keys of all n records are
// read once and compared in memory; the order is the one
// dbSortSelectionInPlace gives, ties included.
void dbSortSelection(dbDatabase& db, const std::vector<dbOrderByNode>& keys, oid_t* ids, size_t n,
                     const char* paramBase = nullptr);
// The same sort reading both records of every comparison in place.
void dbSortSelectionInPlace(dbDatabase& db, const std::vector<dbOrderByNode>& keys, oid_t* ids, size_t n,
                            const char* paramBase = nullptr);
