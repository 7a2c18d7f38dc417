/*
 * Maps each list use to its branch count and finds the employee's branch in a plain list of oids,
 * shifting by one where "所有" leads the combo.
 */
#include "client/models/branch_choice.h"

#include <cstddef>

namespace varnel {

int branchesNeeded(BranchListUse use) {
  switch (use) {
    case BranchListUse::goodsIn: return 1;
    case BranchListUse::goodsOut: return 0;
    case BranchListUse::transfer: return 2;
    case BranchListUse::branchReport: return 1;
  }
  return 0;
}

int preselectedBranchIndex(BranchListUse use, const std::vector<int32_t>& branchOids, int32_t employeeBranch) {
  // With branchOids {5, 9} and employee branch 9, this gives 2 in a document list and 1 in the
  // branch report.
  const int offset = use == BranchListUse::branchReport ? 0 : 1;
  if (employeeBranch == 0) return 0;
  for (std::size_t i = 0; i < branchOids.size(); ++i) {
    if (branchOids[i] == employeeBranch) return static_cast<int>(i) + offset;
  }
  return 0;
}

}  // namespace varnel
