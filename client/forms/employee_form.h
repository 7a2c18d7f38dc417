#pragma once
// The employee editor ("員工資料"): login id, name, password, remark, e-mail,
// telephone, own branch, the PC binding (hdsn, 0 = any PC) and the four rights
// words as check lists, item i of a list being bit i of its word.
//
// No password is ever shown: the edit starts empty. What is typed is sent;
// an empty password on a change keeps the stored one, and a new employee
// needs one. A new editor has every right ticked.
//
// Save checks, in this order: id, name, the password of a new employee, and
// hdsn as a decimal integer; each failure shows its message with the focus on
// the control, before anything is sent.

#include <cstdint>
#include <string>
#include <vector>

#include "client/forms/master_forms.h"
#include "client/models/branch_directory.h"
#include "client/models/screen_modes.h"
#include "records/employee.h"

namespace varnel {

class TEmployeeForm : public TMasterEditForm {
 public:
  explicit TEmployeeForm(QWidget* owner);

  forms::Edit* id;
  forms::Edit* name;
  forms::Edit* password;
  forms::Memo* remark;
  forms::Edit* email;
  forms::Edit* telephone;
  forms::ComboBox* branch;  // "所有", then the branches of the list's filter
  forms::Edit* hdsn;
  forms::CheckListBox* permission;
  forms::CheckListBox* insertPermission;
  forms::CheckListBox* updatePermission;
  forms::CheckListBox* deletePermission;

  EditorMode mode = EditorMode::edit;  // insert: a password is then required
  // What the branch combo shows after "所有" (no branch), item for item.
  BranchDirectory branches;
  // The branch combo anew: "所有", then the directory's branches.
  void setBranches(const BranchDirectory& directory);

  // Shows the record, its password left empty, and keeps its version. The
  // branch combo is the caller's to fill first (setBranches).
  void showRecord(const Employee& record);
  // The edited record, its branch the chosen item's; its texts point into
  // this form until the next call. Throws ConvertError when hdsn is not a
  // decimal integer.
  Employee toRecord();

 protected:
  void saveActionExecute() override;

 private:
  forms::CheckListBox* addRights(const char* caption, int left, int width, int height,
                                 std::initializer_list<const char*> items);

  std::string texts_[6];  // id, name, password, remark, email, telephone
};

}  // namespace varnel
