// Which branches the main window's lists need, and which one they show first.
#include "client/models/branch_directory.h"

#include <gtest/gtest.h>

#include "client/models/employee_rights.h"
#include "platform/big5_text.h"

namespace varnel {
namespace {

// The fixture is shared by every test below and is const, so no test can change its order of oids
// 40, 41, 42.
const BranchDirectory kThree({{40, "North"}, {41, "South"}, {42, "East"}});

TEST(BranchDirectoryTest, CombosWithAndWithoutAll) {
  // With the all entry the names gain a first element, which shifts every branch down one place.
  // That shift is why oidAt and indexOf take the same flag.
  EXPECT_EQ(kThree.names(false), (std::vector<std::string>{"North", "South", "East"}));
  EXPECT_EQ(kThree.names(true), (std::vector<std::string>{big5("所有"), "North", "South", "East"}));
  struct Case {
    int index;
    bool withAll;
    int32_t oid;
  } cases[] = {
      {0, false, 40}, {2, false, 42}, {3, false, 0}, {-1, false, 0},  // past the end, no choice
      {0, true, 0},   {1, true, 40},  {3, true, 42}, {4, true, 0},   {-1, true, 0},
  };
  // Any index outside the combo gives oid 0, as does the all entry at index 0. With all, index 4
  // is one past "East", so it gives 0, just as index 3 does without all.
  for (const Case& c : cases) EXPECT_EQ(kThree.oidAt(c.index, c.withAll), c.oid) << c.index << " " << c.withAll;
  EXPECT_EQ(kThree.indexOf(41, false), 1);
  // Branch 41 is at place 1 of the plain names and at place 2 once the all entry leads.
  EXPECT_EQ(kThree.indexOf(41, true), 2);
  EXPECT_EQ(kThree.indexOf(99, true), -1);
  EXPECT_EQ(kThree.indexOf(0, true), -1);  // "所有" is no branch
  // An empty directory still offers the all entry, and asking it for any oid gives 0.
  EXPECT_EQ(BranchDirectory().names(true), std::vector<std::string>{big5("所有")});
  EXPECT_EQ(BranchDirectory().oidAt(0, false), 0);
}

TEST(BranchDirectoryTest, ListsNeedTheirBranches) {
  struct Case {
    BranchListUse use;
    int needed;
  } cases[] = {{BranchListUse::goodsIn, 1}, {BranchListUse::goodsOut, 0}, {BranchListUse::transfer, 2},
               {BranchListUse::branchReport, 1}};
  // These are the same expectations as the vector-based test, now reached through the directory.
  for (const Case& c : cases) EXPECT_EQ(branchesNeeded(c.use), c.needed);
}

TEST(BranchDirectoryTest, TheEmployeesBranchIsPreselected) {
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
    // The directory takes the vector's place and every expected index stays the same: the branch
    // report has no leading entry, while the other uses are shifted by one.
    EXPECT_EQ(preselectedBranchIndex(c.use, kThree, c.employeeBranch), c.index)
        << static_cast<int>(c.use) << " " << c.employeeBranch;
  }
}

TEST(BranchDirectoryTest, ANewDocumentStartsOnTheEmployeesBranchElseTheLists) {
  // The second argument is an oid and the third is the list's combo index, in which the all entry
  // comes first. The result is an index into the plain names.
  EXPECT_EQ(editorBranchIndex(kThree, 41, 0), 1);
  EXPECT_EQ(editorBranchIndex(kThree, 42, 1), 2);   // the employee's own wins
  EXPECT_EQ(editorBranchIndex(kThree, 0, 0), 0);    // no branch, "所有" shown
  // List index 3 is oid 42 in the combo that has all in front, and 42 sits at plain index 2.
  EXPECT_EQ(editorBranchIndex(kThree, 0, 3), 2);    // the list's branch
  EXPECT_EQ(editorBranchIndex(kThree, 99, -1), 0);  // a branch added since
}

TEST(EmployeeRightsTest, MasksAndTheListRights) {
  // This duplicates the rights test above, so the two files check the same masks and list rights.
  for (int n = 0; n < 17; ++n) EXPECT_EQ(rights::kRightMasks[n], 1 << n);
  // Goods out may not be inserted without its insert bit, whatever the menu bit says.
  rights::EmployeeRights r{rights::kAllRights, rights::kAllRights & ~0b10, 0, 0b1000};
  EXPECT_TRUE(r.goodsOutList());
  EXPECT_FALSE(r.insertDocument(rights::goodsOut));
  EXPECT_TRUE(r.insertDocument(rights::goodsIn));
  EXPECT_FALSE(r.updateProduct());
  EXPECT_TRUE(r.deleteProduct());
  EXPECT_FALSE(r.voidDocument(rights::transfer));
}

}  // namespace
}  // namespace varnel
