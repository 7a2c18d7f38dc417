// Which branches the main window's lists need, and which one they show first.
#include "client/models/branch_choice.h"

#include <gtest/gtest.h>

#include "client/models/employee_rights.h"

namespace varnel {
namespace {

// Each list use is checked once against the number of branch choices it needs: goods in 1, goods
// out 0, transfer 2 and branch report 1.
TEST(BranchChoiceTest, ListsNeedTheirBranches) {
  struct Case {
    BranchListUse use;
    int needed;
  } cases[] = {{BranchListUse::goodsIn, 1}, {BranchListUse::goodsOut, 0}, {BranchListUse::transfer, 2},
               {BranchListUse::branchReport, 1}};
  for (const Case& c : cases) EXPECT_EQ(branchesNeeded(c.use), c.needed);
}

TEST(BranchChoiceTest, TheEmployeesBranchIsPreselected) {
  // The branch oids in combo order. For every use except the branch report, the expected index is
  // one past the branch's place here: 41 sits at place 1 and gives index 2. The branch report
  // indexes this vector directly, so 41 gives 1. An employee branch of 0, or one not listed such
  // as 99, gives index 0 in both schemes.
  const std::vector<int32_t> oids = {40, 41, 42};
  struct Case {
    BranchListUse use;
    int32_t employeeBranch;
    int index;
  } cases[] = {
      {BranchListUse::goodsIn, 0, 0},       {BranchListUse::goodsIn, 41, 2},  {BranchListUse::goodsIn, 99, 0},
      {BranchListUse::transfer, 40, 1},     {BranchListUse::goodsOut, 42, 3}, {BranchListUse::branchReport, 0, 0},
      {BranchListUse::branchReport, 41, 1}, {BranchListUse::branchReport, 99, 0},
  };
  for (const Case& c : cases) {
    // The use and the employee's branch are streamed so that a failure names its case.
    EXPECT_EQ(preselectedBranchIndex(c.use, oids, c.employeeBranch), c.index)
        << static_cast<int>(c.use) << " " << c.employeeBranch;
  }
}

TEST(EmployeeRightsTest, MasksAndTheListRights) {
  // The first 17 masks are single bits in order: mask n is 1 << n.
  for (int n = 0; n < 17; ++n) EXPECT_EQ(rights::kRightMasks[n], 1 << n);
  // Goods out may not be inserted without its insert bit, whatever the menu bit says.
  rights::EmployeeRights r{rights::kAllRights, rights::kAllRights & ~0b10, 0, 0b1000};
  // With only bit 3 set in the last field, the product rights split: update is refused and delete
  // is allowed. Voiding a transfer is refused as well.
  EXPECT_TRUE(r.goodsOutList());
  EXPECT_FALSE(r.insertDocument(rights::goodsOut));
  EXPECT_TRUE(r.insertDocument(rights::goodsIn));
  EXPECT_FALSE(r.updateProduct());
  EXPECT_TRUE(r.deleteProduct());
  EXPECT_FALSE(r.voidDocument(rights::transfer));
}

}  // namespace
}  // namespace varnel
