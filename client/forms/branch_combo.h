#pragma once
// A branch combo filled from a branch directory: "所有" first when withAll,
// then the branches in the directory's order, nothing chosen. The form keeps
// the directory it filled the combo from and asks it for the object id of
// the chosen item (BranchDirectory::oidAt).

#include "client/models/branch_directory.h"
#include "platform/forms/controls.h"

namespace varnel {

inline void fillBranchCombo(forms::ComboBox& combo, const BranchDirectory& branches, bool withAll) {
  combo.clearItems();
  for (const std::string& name : branches.names(withAll)) combo.addItem(name);
  combo.setItemIndex(-1);
}

}  // namespace varnel
