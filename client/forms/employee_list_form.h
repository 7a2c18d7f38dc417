#pragma once
// The employee list ("員工資料列表"): the employees of the branch chosen in
// the filter ("所有": everybody) in one reply, kept with the modal
// TEmployeeForm. A change patches its row; an insert or a delete fetches the
// list anew.
//
// Every show reloads the filter from the main window's branches, selects
// "所有" and fetches, so an opener only sets the connection and shows it.
//
// Picker mode, as the staff-message editor uses it to choose an addressee:
// setMode(ListMode::picker) (the filter hides with the panel), showModal(); result 1 means a
// row was chosen, and selectedEmployee() returns it.

#include <optional>
#include <string>

#include "client/forms/master_forms.h"
#include "client/models/branch_directory.h"

namespace varnel {

class TEmployeeListForm : public TMasterListForm {
 public:
  // connection: borrowed, the main window's.
  TEmployeeListForm(QWidget* owner, ClientSession* connection);

  forms::Label* branchLabel;  // "分店:"
  forms::ComboBox* branch;    // "所有", then the main window's branches

  void fetch() override;

  struct Chosen {
    int32_t oid = 0;
    std::string id;          // login id
    std::string branchName;  // or "所有"
    std::string name;
  };
  // The row at the top of the selection; none when no data row is selected.
  std::optional<Chosen> selectedEmployee() const;

 protected:
  void insertActionExecute() override;
  void updateActionExecute() override;
  void deleteActionExecute() override;

 private:
  void FormShow();
  void branchChange() { fetch(); }
  // The editor's branch combo: the filter's items, and the employee's own
  // branch when the filter lacks it (added elsewhere since the main window
  // loaded its branches), so that saving never drops it.
  void fillEditorBranches(class TEmployeeForm& editor, int32_t branchOid, const std::string& branchName) const;

  BranchDirectory branches_;  // what the filter shows after "所有"
};

}  // namespace varnel
