#include "server/operations/record_lookup.h"

namespace varnel {

std::string branchName(dbReference<Branch> ref) {
  tarvoCursor<Branch> branches(dbCursorForUpdate);
  Branch* b = findRecord(branches, int32_t(ref.getOid()));
  return b != nullptr ? std::string(b->name) : std::string();
}

std::string employeeName(dbReference<Employee> ref) {
  tarvoCursor<Employee> employees(dbCursorForUpdate);
  Employee* e = findRecord(employees, int32_t(ref.getOid()));
  return e != nullptr ? std::string(e->name) : std::string();
}

BranchInfo* firstLineForBranch(const Product& p, dbReference<Branch> branch, tarvoCursor<BranchInfo>& lines) {
  for (int32_t i = 0; i < p.branchInfos.length(); i++) {
    BranchInfo* line = lines.at(p.branchInfos[i]);
    if (line != nullptr && line->branch == branch) return line;
  }
  return nullptr;
}

}  // namespace varnel
