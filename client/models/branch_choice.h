#pragma once
// Which branches a list opened from the main window needs, and which of them
// it shows first. The document lists hold "所有" (all branches) at index 0
// before the branches; the branch report holds the branches only.
//
// No Qt.

#include <cstdint>
#include <vector>

namespace varnel {

enum class BranchListUse { goodsIn, goodsOut, transfer, branchReport };

// Branches the list needs before it opens: goods in and the report 1,
// transfers 2, goods out none.
int branchesNeeded(BranchListUse use);

// The index to preselect: the employee's own branch (0 = none) where it is in
// branchOids, plus 1 in the document lists; else 0 ("所有", or the report's
// first branch).
int preselectedBranchIndex(BranchListUse use, const std::vector<int32_t>& branchOids, int32_t employeeBranch);

}  // namespace varnel
