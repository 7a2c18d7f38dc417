/*
 * Lays out the employee editor by absolute coordinates, moves an Employee record into its controls
 * and back, and gates the save on input checks. The four rights check lists map to integer words
 * bit by bit through setCheckedBits and checkedBits. Branch selection depends on the directory
 * held in `branches`, which setBranches must fill before showRecord or toRecord index into it.
 * toRecord points the record's texts at the texts_ buffers, so a record it returns is valid only
 * until the next toRecord call or the end of the form.
 */
#include "client/forms/employee_form.h"

#include "client/forms/branch_combo.h"
#include "platform/big5_text.h"
#include "platform/number_format.h"
#include "protocol/text_bounds.h"

namespace varnel {

namespace {
// This is the top of the four rights check lists. Each caption sits 28 pixels above it, at 44.
constexpr int kRightsTop = 72;
}

TEmployeeForm::TEmployeeForm(QWidget* owner) : TMasterEditForm(owner, "員工資料", 760, 470) {
  constexpr int kLabel = 80;
  constexpr int kEdit = 220;
  id = addEdit("登入編號:", 16, kLabel, kEdit, true);
  name = addEdit("員工名稱:", 52, kLabel, kEdit);
  password = addEdit("登入密碼:", 88, kLabel, kEdit, true);
  password->setPasswordMask(true);
  email = addEdit("電郵:", 124, kLabel, kEdit);
  telephone = addEdit("聯絡電話:", 160, kLabel, kEdit);
  id->setByteBound(text_bounds::kEmployeeId);
  name->setByteBound(text_bounds::kEmployeeName);
  password->setByteBound(text_bounds::kEmployeePassword);
  email->setByteBound(text_bounds::kEmployeeEmail);
  telephone->setByteBound(text_bounds::kEmployeeTelephone);

  addLabel("倉庫:", 16, 196, kLabel);
  branch = new forms::ComboBox(this);
  branch->setBounds(104, 196, kEdit, 28);

  hdsn = addEdit("硬碟編號:", 232, kLabel, kEdit, true);
  // A new employee therefore starts unbound to any PC and passes the integer check without any
  // typing.
  hdsn->setText("0");

  addLabel("備註:", 16, 268, kLabel);
  remark = new forms::Memo(this);
  remark->setBounds(104, 268, kEdit, 72);
  remark->setByteBound(text_bounds::kEmployeeRemark);

  auto* note = new forms::Label(this);
  note->setBounds(16, 348, 728, 24);
  note->setCaption(big5("註: 硬碟編號是員工可以登入的硬碟編號, 0 代表任何電腦可以登入."));

  auto* rightsLabel = new forms::Label(this);
  rightsLabel->setBounds(350, 16, 100, 24);
  rightsLabel->setCaption(big5("權限:"));
  // Item order fixes the bit of each word. In the usage list 登入系統 is bit 0 and 進階管理 is bit 5. In
  // the insert list 入貨管理 is bit 0 and 貨品管理 is bit 3.
  permission = addRights("使用", 350, 100, 150, {"登入系統", "入貨管理", "出貨管理", "調貨管理", "貨品管理", "進階管理"});
  insertPermission = addRights("加入", 450, 96, 106, {"入貨管理", "出貨管理", "調貨管理", "貨品管理"});
  // The update list has a single item, so its height of 30 holds just one row.
  updatePermission = addRights("更改", 546, 96, 30, {"貨品管理"});
  deletePermission = addRights("刪除/注消", 642, 102, 106, {"入貨管理", "出貨管理", "調貨管理", "貨品管理"});
  for (forms::CheckListBox* list : {permission, insertPermission, updatePermission, deletePermission}) {
    // Every bit is set, so each item starts ticked. For a stored employee, showRecord overwrites
    // these words.
    list->setCheckedBits(~uint32_t(0));
  }

  placeButtons(200, 400);
  setTabOrder({id, name, password, email, telephone, branch, hdsn, remark, permission, insertPermission,
               updatePermission, deletePermission, saveButton, cancelButton, helpButton});
}

forms::CheckListBox* TEmployeeForm::addRights(const char* caption, int left, int width, int height,
                                              std::initializer_list<const char*> items) {
  auto* label = new forms::Label(this);
  label->setBounds(left, kRightsTop - 28, width, 24);
  label->setCaption(big5(caption));
  auto* list = new forms::CheckListBox(this);
  // Each list is 6 pixels narrower than its column and 6 pixels taller than the given height. For
  // example, the 使用 list at left 350 ends up 94 wide and 156 tall.
  list->setBounds(left, kRightsTop, width - 6, height + 6);
  for (const char* item : items) list->addItem(big5(item));
  return list;
}

void TEmployeeForm::setBranches(const BranchDirectory& directory) {
  branches = directory;
  fillBranchCombo(*branch, branches, true);
  // Item 0, the "所有" entry, is chosen so that no branch is selected until showRecord picks one.
  branch->setItemIndex(0);
}

void TEmployeeForm::showRecord(const Employee& record) {
  id->setText(record.id);
  name->setText(record.name);
  password->setText({});  // never shown; the server sends none
  remark->setText(record.remark);
  email->setText(record.email);
  telephone->setText(record.telephone);
  hdsn->setText(std::to_string(record.hdsn));
  const int32_t branchOid = int32_t(record.branch.getOid());
  // Branch oid 0 maps to item 0. An oid the directory lacks makes indexOf negative, and that also
  // falls back to item 0, the same as no branch.
  const int index = branchOid == 0 ? 0 : branches.indexOf(branchOid, true);
  branch->setItemIndex(index < 0 ? 0 : index);
  // The version is kept so that toRecord sends it back with the change.
  version = record.version;
  permission->setCheckedBits(uint32_t(record.permission));
  insertPermission->setCheckedBits(uint32_t(record.insertPermission));
  updatePermission->setCheckedBits(uint32_t(record.updatePermission));
  deletePermission->setCheckedBits(uint32_t(record.deletePermission));
}

Employee TEmployeeForm::toRecord() {
  Employee record;
  record.hdsn = parseDecimalInt(hdsn->text());  // first: a bad number leaves nothing half-made
  // The texts are held in members because the record keeps only c_str pointers, which would dangle
  // once toRecord returned if they pointed at locals.
  texts_[0] = id->text();
  texts_[1] = name->text();
  texts_[2] = password->text();
  texts_[3] = remark->text();
  texts_[4] = email->text();
  texts_[5] = telephone->text();
  record.id = texts_[0].c_str();
  record.name = texts_[1].c_str();
  record.password = texts_[2].c_str();
  record.remark = texts_[3].c_str();
  record.email = texts_[4].c_str();
  record.telephone = texts_[5].c_str();
  // The same flag as indexOf in showRecord is used here, so the chosen item maps back to the oid
  // that showRecord selected.
  record.branch = dbReference<Branch>(oid_t(branches.oidAt(branch->itemIndex(), true)));
  record.version = version;
  record.permission = int32_t(permission->checkedBits());
  record.insertPermission = int32_t(insertPermission->checkedBits());
  record.updatePermission = int32_t(updatePermission->checkedBits());
  record.deletePermission = int32_t(deletePermission->checkedBits());
  return record;
}

void TEmployeeForm::saveActionExecute() {
  if (!requireText(id, id->text(), master_text::enterId)) return;
  if (!requireText(name, name->text(), master_text::enterName)) return;
  if (mode == EditorMode::insert && !requireText(password, password->text(), master_text::enterPassword)) return;
  if (!requireInteger(hdsn)) return;
  // The editor closes as accepted only after all four checks pass. The caller's loop then builds
  // the record through toRecord.
  setModalResult(1);
}

}  // namespace varnel
