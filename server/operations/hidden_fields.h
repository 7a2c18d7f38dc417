#pragma once
// The employee fields a list filter may not read, decided on the compiled
// filter (the fields its expression tree loads, engine286/query_fields.h),
// not on its words: a field reached through a reference (a message's
// `from.hdsn`, a document's `employee.permission`) or by any spelling the
// compiler takes counts as read.
//
// A filter answers yes or no per record, so one that reads a field can learn
// it a bit at a time ("hdsn <= N", halving N). The get request shows a
// colleague's PC binding and rights words only to those who maintain
// employees and the password hash to no one; a filter may read no more.
//
// REQUIRES: the query is compiled; the employee table is registered.

#include <string>

class dbQuery;

namespace varnel {

// The first hidden field the compiled filter reads, as "Employee.hdsn"; ""
// when it reads none. The password is hidden from everyone; the PC binding
// (`hdsn`) and the four rights words from a reader who does not maintain
// employees.
std::string hiddenEmployeeFieldRead(const dbQuery& compiled, bool readerMaintainsEmployees);

}  // namespace varnel
