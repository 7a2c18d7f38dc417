/*
 * Maps between combo indexes and branch object ids: names builds the items, oidAt and indexOf
 * convert in each direction and shift by one when "所有" leads, and nameOf reuses indexOf. The free
 * functions choose the preselected index for a list and for a new document's editor.
 */
#include "client/models/branch_directory.h"

#include "platform/big5_text.h"

namespace varnel {

std::vector<std::string> BranchDirectory::names(bool withAll) const {
  std::vector<std::string> items;
  items.reserve(entries_.size() + 1);
  if (withAll) items.push_back(big5("所有"));
  for (const Entry& entry : entries_) items.push_back(entry.name);
  return items;
}

int32_t BranchDirectory::oidAt(int index, bool withAll) const {
  // With "所有" first, index 0 becomes -1 and so gives 0; index 3 becomes entry 2.
  if (withAll) --index;
  if (index < 0 || index >= static_cast<int>(entries_.size())) return 0;
  return entries_[static_cast<size_t>(index)].oid;
}

int BranchDirectory::indexOf(int32_t oid, bool withAll) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].oid == oid) return static_cast<int>(i) + (withAll ? 1 : 0);
  }
  return -1;
}

std::string BranchDirectory::nameOf(int32_t oid) const {
  const int index = indexOf(oid, false);
  // The lookup runs without "所有", so the index is the entry's own position.
  return index < 0 ? std::string() : entries_[static_cast<size_t>(index)].name;
}

int branchesNeeded(BranchListUse use) {
  switch (use) {
    case BranchListUse::goodsIn: return 1;
    case BranchListUse::goodsOut: return 0;
    case BranchListUse::transfer: return 2;
    case BranchListUse::branchReport: return 1;
  }
  return 0;
}

int preselectedBranchIndex(BranchListUse use, const BranchDirectory& branches, int32_t employeeBranch) {
  if (employeeBranch == 0) return 0;
  // A branch the directory lacks gives -1, which falls back to 0.
  const int index = branches.indexOf(employeeBranch, use != BranchListUse::branchReport);
  return index < 0 ? 0 : index;
}

int editorBranchIndex(const BranchDirectory& branches, int32_t employeeBranch, int listBranchIndex) {
  // Branch object ids are unique, so the first match is the only one.
  const int own = employeeBranch == 0 ? -1 : branches.indexOf(employeeBranch, false);
  if (own >= 0) return own;
  // Converts the list's index (with "所有" first) to the editor's (without it): list index 2 gives
  // editor index 1, and both 0 ("所有") and -1 give 0.
  return listBranchIndex < 1 ? 0 : listBranchIndex - 1;
}

}  // namespace varnel
