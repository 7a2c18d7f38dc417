/*
 * Runs the employee list. On each show it reloads the branch filter from the global branch
 * directory and fetches. Each change of the filter fetches again, with a branch condition, or with
 * none for item 0. Insert, change and delete go through the base's insertLoop, updateLoop and
 * deleteLoop, each with a TEmployeeForm editor. The editor's branch combo is built from the
 * filter's own directory, so the editor's indexes line up with branches_.
 */
#include "client/forms/employee_list_form.h"

#include <algorithm>

#include "client/forms/branch_combo.h"
#include "client/forms/client_globals.h"
#include "client/forms/employee_form.h"
#include "client/forms/main_form.h"
#include "client/requests/employee_list_request.h"
#include "platform/big5_text.h"
#include "platform/forms/dialog_helpers.h"
#include "protocol/record_kinds.h"

namespace varnel {

TEmployeeListForm::TEmployeeListForm(QWidget* owner, ClientSession* connection)
    : TMasterListForm(owner, connection, "員工資料列表", 670,
                      {{"ID", 1}, {"編號", 100}, {"倉庫", 100, kName}, {"名稱", 300, kName}}) {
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
  branches_ = branchDirectory;
  fillBranchCombo(*branch, branches_, true);
  branch->setItemIndex(0);
  fetch();
}

void TEmployeeListForm::fetch() {
  std::string condition;
  // Item 0 yields oid 0, which leaves the condition empty and lists every employee. A branch with
  // oid 7 sends "branch=7".
  if (int32_t oid = branches_.oidAt(branch->itemIndex(), true)) condition = "branch=" + std::to_string(oid);
  auto employees = listEmployees(*connection, condition);
  // A refusal goes to fetchFailed with its text, and showRows is skipped.
  if (!employees) return fetchFailed(employees.refusal());
  std::vector<Row> rows;
  for (const EmployeeEntry& e : *employees) rows.push_back({e.oid, {e.id, e.branchName, e.name}});
  showRows(rows);
}

std::optional<TEmployeeListForm::Chosen> TEmployeeListForm::selectedEmployee() const {
  int row = selectedDataRow();
  if (row == 0) return std::nullopt;
  // The chosen values come from the grid's texts as shown, with no new request.
  return Chosen{rowOid(row), rowText(row, 1), rowText(row, 2), rowText(row, 3)};
}

void TEmployeeListForm::fillEditorBranches(TEmployeeForm& editor, int32_t branchOid,
                                           const std::string& branchName) const {
  std::vector<BranchDirectory::Entry> entries = branches_.entries();
  // When the employee's branch is missing from the filter, it is appended under the name shown in
  // the grid row. showRecord then finds it, and toRecord sends the same oid back. Oid 0 (no
  // branch) needs no entry.
  if (branchOid != 0 && branches_.indexOf(branchOid, true) < 0) entries.push_back({branchOid, branchName});
  editor.setBranches(BranchDirectory(std::move(entries)));
}

void TEmployeeListForm::insertActionExecute() {
  TEmployeeForm editor(this);
  editor.mode = EditorMode::insert;
  fillEditorBranches(editor, 0, {});
  // The lambda reads the editor each time the loop sends, so each retry uses the texts as they
  // were last edited.
  insertLoop(editor, [&] { return insertRecord(kinds::kEmployee, editor.toRecord()); });
}

void TEmployeeListForm::updateActionExecute() {
  int row = requireSelectedRow();
  if (row == 0) return;
  int32_t oid = rowOid(row);
  // The record is fetched anew for the change, so the editor starts from the server's current
  // fields and version rather than from the grid's texts.
  auto stored = fetchForChange<Employee>(kinds::kEmployee, oid);
  if (!stored) return;
  TEmployeeForm editor(this);
  fillEditorBranches(editor, int32_t(stored->record.branch.getOid()), rowText(row, 2));
  editor.showRecord(stored->record);
  updateLoop(
      editor, [&] { return updateRecord(*connection, kinds::kEmployee, oid, editor.toRecord()); },
      [&] {  // patched in place
        // The branch column takes the combo's shown text, which may be "所有" when no branch is
        // chosen.
        changeRow(row, {editor.id->text(), editor.branch->text(), editor.name->text()});
      });
}

void TEmployeeListForm::deleteActionExecute() {
  int row = requireSelectedRow();
  if (row == 0) return;
  const std::string id = rowText(row, 1);
  deleteLoop(row, big5("刪除資料編號 '") + id + big5("' 嗎?"), kinds::kEmployee,
             big5("無法刪除編號 '") + id + "'");
}

}  // namespace varnel
