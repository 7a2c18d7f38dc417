#pragma once
// The branches of the chain as the client knows them: the branch list the
// main window loads at login and again after the branch maintenance, in the
// server's table order. Every branch combo of the client is filled from a
// directory, with or without "所有" (every branch) as its first item, and
// turns the combo's index back into a branch's object id through oidAt, so
// no screen keeps object ids of its own beside its items.
//
// Value type: a form keeps the copy its combo was filled from.
//
// No Qt. Names are Big5.

#include <cstdint>
#include <string>
#include <vector>

namespace varnel {

class BranchDirectory {
 public:
  struct Entry {
    int32_t oid = 0;
    std::string name;
  };

  BranchDirectory() = default;
  explicit BranchDirectory(std::vector<Entry> entries) : entries_(std::move(entries)) {}

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::vector<Entry>& entries() const { return entries_; }

  // The items of a combo: "所有" first when withAll, then every branch's name.
  std::vector<std::string> names(bool withAll) const;
  // The branch at a combo index; 0 for "所有" and for an index that names no
  // branch (-1 for no choice, or past the end).
  int32_t oidAt(int index, bool withAll) const;
  // The combo index of the branch; -1 when the directory has no such branch.
  int indexOf(int32_t oid, bool withAll) const;
  // The branch's name; empty when the directory has no such branch.
  std::string nameOf(int32_t oid) const;

 private:
  std::vector<Entry> entries_;  // the server's table order
};

// The lists the main window opens, and how many branches each needs.
enum class BranchListUse { goodsIn, goodsOut, transfer, branchReport };

// Branches the list needs before it opens: goods in and the report 1,
// transfers 2, goods out none.
int branchesNeeded(BranchListUse use);

// The index the list preselects: the employee's own branch (0 = none) in a
// combo with "所有" first (the document lists) or without it (the branch
// report); else 0 ("所有", or the report's first branch).
int preselectedBranchIndex(BranchListUse use, const BranchDirectory& branches, int32_t employeeBranch);

// The index a new document's editor selects in its combo of branches
// without "所有": the employee's own branch when the directory has it; else
// the list's choice (listBranchIndex in its combo with "所有" first), or 0
// when the list shows "所有".
int editorBranchIndex(const BranchDirectory& branches, int32_t employeeBranch, int listBranchIndex);

}  // namespace varnel
