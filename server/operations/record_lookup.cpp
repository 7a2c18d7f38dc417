/*
 * Resolves a branch or employee reference to its current name through a read-only cursor, giving
 * an empty string when findRecord finds no record.
 */
#include "server/operations/record_lookup.h"

namespace varnel {

std::string branchName(dbReference<Branch> ref) {
  tarvoCursor<Branch> branches;
  Branch* b = findRecord(branches, int32_t(ref.getOid()));
  return b != nullptr ? std::string(b->name) : std::string();
}

std::string employeeName(dbReference<Employee> ref) {
  tarvoCursor<Employee> employees;
  Employee* e = findRecord(employees, int32_t(ref.getOid()));
  return e != nullptr ? std::string(e->name) : std::string();
}

}  // namespace varnel
