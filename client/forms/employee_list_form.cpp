#include "client/forms/employee_list_form.h"

#include <algorithm>

#include "client/forms/client_globals.h"
#include "client/forms/employee_form.h"
#include "client/forms/main_form.h"
#include "client/requests/employee_list_request.h"
#include "platform/big5_text.h"
#include "platform/forms/dialog_helpers.h"
#include "protocol/record_kinds.h"

namespace varnel {

TEmployeeListForm::TEmployeeListForm(QWidget* owner, ClientSession* connection)
    : TMasterListForm(owner, connection, "員工資料列表", 670, {{"ID", 1}, {"編號", 100}, {"倉庫", 100}, {"名稱", 300}}) {
  branchLabel = new forms::Label(actionPanel);
  branchLabel->setCaption(big5("分店:"));
  branchLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  placeAfterButtons(branchLabel, 44);
  branch = new forms::ComboBox(actionPanel);
  placeAfterButtons(branch, 130);
  branch->onChange = [this] { branchChange(); };
  onShow = [this] { FormShow(); };
}

void TEmployeeListForm::FormShow() {
  branch->clearItems();
  branch->addItem(big5(master_text::allBranches));
  branchOids_.clear();
  if (MainForm != nullptr) {
    // Item i of the main window's combo is branch branchOids[i].
    size_t count = std::min(static_cast<size_t>(MainForm->branch->itemCount()), branchOids.size());
    for (size_t i = 0; i < count; ++i) {
      branch->addItem(MainForm->branch->itemText(static_cast<int>(i)));
      branchOids_.push_back(branchOids[i]);
    }
  }
  branch->setItemIndex(0);
  fetch();
}

void TEmployeeListForm::fetch() {
  std::string condition;
  int index = branch->itemIndex();
  if (index > 0 && static_cast<size_t>(index) <= branchOids_.size()) {
    condition = "branch=" + std::to_string(branchOids_[static_cast<size_t>(index) - 1]);
  }
  std::optional<std::vector<EmployeeEntry>> employees = listEmployees(*connection, condition);
  if (!employees) return showFetched(std::nullopt);
  std::vector<Row> rows;
  for (const EmployeeEntry& e : *employees) rows.push_back({e.oid, {e.id, e.branchName, e.name}});
  showFetched(rows);
}

std::optional<TEmployeeListForm::Chosen> TEmployeeListForm::selectedEmployee() const {
  int row = selectedDataRow();
  if (row == 0) return std::nullopt;
  return Chosen{rowOid(row), grid->cell(1, row), grid->cell(2, row), grid->cell(3, row)};
}

void TEmployeeListForm::fillEditorBranches(TEmployeeForm& editor, int32_t branchOid,
                                           const std::string& branchName) const {
  editor.branch->clearItems();
  editor.branchChoices.clear();
  for (int i = 0; i < branch->itemCount(); ++i) {
    editor.branch->addItem(branch->itemText(i));
    editor.branchChoices.push_back(i == 0 ? 0 : branchOids_[static_cast<size_t>(i) - 1]);
  }
  bool known = branchOid == 0;
  for (int32_t oid : branchOids_) known = known || oid == branchOid;
  if (!known) {
    editor.branch->addItem(branchName);
    editor.branchChoices.push_back(branchOid);
  }
  editor.branch->setItemIndex(0);
}

void TEmployeeListForm::insertActionExecute() {
  TEmployeeForm editor(this);
  editor.newEmployee = true;
  fillEditorBranches(editor, 0, {});
  insertLoop(editor, [&] { return insertRecord(kinds::kEmployee, editor.toRecord()); });
}

void TEmployeeListForm::updateActionExecute() {
  int row = requireSelectedRow();
  if (row == 0) return;
  int32_t oid = rowOid(row);
  auto stored = fetchForChange<Employee>(kinds::kEmployee, oid);
  if (!stored) return;
  TEmployeeForm editor(this);
  fillEditorBranches(editor, int32_t(stored->record.branch.getOid()), grid->cell(2, row));
  editor.showRecord(stored->record);
  updateLoop(
      editor, [&] { return updateRecord(*connection, kinds::kEmployee, oid, editor.toRecord()); },
      [&] {  // patched in place
        grid->setCell(1, row, editor.id->text());
        grid->setCell(2, row, editor.branch->text());
        grid->setCell(3, row, editor.name->text());
      });
}

void TEmployeeListForm::deleteActionExecute() {
  int row = requireSelectedRow();
  if (row == 0) return;
  const std::string id = grid->cell(1, row);
  deleteLoop(row, big5("刪除資料編號 '") + id + big5("' 嗎?"), kinds::kEmployee,
             big5("無法刪除編號 '") + id + "'");
}

}  // namespace varnel
