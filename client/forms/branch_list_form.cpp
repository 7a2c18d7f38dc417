/*
 * Lists every branch in one grid and drives the insert, change and delete dialogs through the
 * loops of TMasterListForm. Each row keeps the branch's object id, and the shown columns are id
 * and name. A change fetches the stored record first and refetches the whole list once it is
 * saved. F10 prints the grid in a preview, and gridDrawCell colours the title and selected rows.
 */
#include "client/forms/branch_list_form.h"

#include <QApplication>
#include <QPalette>

#include "client/forms/branch_form.h"
#include "client/forms/client_globals.h"
#include "client/preview/print_preview_form.h"
#include "client/requests/list_request.h"
#include "platform/big5_text.h"
#include "platform/forms/dialog_helpers.h"
#include "protocol/record_kinds.h"

namespace varnel {

TBranchListForm::TBranchListForm(QWidget* owner, ClientSession* connection)
    : TMasterListForm(owner, connection, "倉庫列表", 570, {{"ID", 1}, {"編號", 100}, {"名稱", 300, kName}}) {
  printAction = actionList().add(big5("列印 F10"), Qt::Key_F10, [this] { printActionExecute(); });
  printButton = addPanelButton(printAction);
  grid->onDrawCell = [this](int col, int row, bool selected, forms::CellStyle& style) {
    gridDrawCell(col, row, selected, style);
  };
}

void TBranchListForm::fetch() {
  auto entries = listBranches(*connection);
  // A refused list leaves the handling to fetchFailed and shows no rows.
  if (!entries) return fetchFailed(entries.refusal());
  std::vector<Row> rows;
  for (const ListEntry& entry : *entries) rows.push_back({entry.oid, {entry.id, entry.name}});
  showRows(rows);
}

void TBranchListForm::insertActionExecute() {
  TBranchForm editor(this);
  insertLoop(editor, [&] { return insertRecord(kinds::kBranch, editor.toRecord()); });
}

void TBranchListForm::updateActionExecute() {
  int row = requireSelectedRow();
  // 0 means no row was chosen; row 0 is the title row.
  if (row == 0) return;
  int32_t oid = rowOid(row);
  // Null when the record could not be fetched for a change; the editor is then never shown.
  auto stored = fetchForChange<Branch>(kinds::kBranch, oid);
  if (!stored) return;
  TBranchForm editor(this);
  editor.showRecord(stored->record);
  // The counters go as shown: a stale copy is refused (-3), never stored.
  updateLoop(
      editor, [&] { return updateRecord(*connection, kinds::kBranch, oid, editor.toRecord()); },
      [this] { fetch(); });
}

void TBranchListForm::deleteActionExecute() {
  int row = requireSelectedRow();
  if (row == 0) return;
  // Column 2 holds the branch name.
  const std::string name = rowText(row, 2);
  // The refusal as the system words it, without a closing quote.
  deleteLoop(row, askDeleteText(name), kinds::kBranch, big5("無法刪除 '") + name);
}

void TBranchListForm::printActionExecute() {
  if (grid->fixedRows() == 0) {  // no data row
    ShowMessageBox("No record.", this);
    return;
  }
  TPrintPreviewForm preview(this);
  int width = 0;
  // The total of all column widths decides the orientation: more than 701 prints landscape.
  for (int col = 0; col < grid->colCount(); ++col) width += grid->colWidth(col);
  if (width > 701) preview.GmPreview1->setOrientation(print::Orientation::landscape);
  preview.printHeader(companyName, caption(), "");
  preview.printGrid(50, 130, *grid, 2);
  preview.showModal();
}

void TBranchListForm::gridDrawCell(int col, int row, bool selected, forms::CellStyle& style) {
  (void)col;
  const QPalette palette = QApplication::palette();
  // With one fixed row, row 0 is the title row and is painted in button colours.
  if (row == 0 && grid->fixedRows() == 1) {
    style.background = palette.color(QPalette::Button);
    style.text = palette.color(QPalette::ButtonText);
  } else if (selected) {
    style.background = palette.color(QPalette::Highlight);
    style.text = Qt::white;
  }
  // Every cell is left-aligned, whatever its colours.
  style.alignment = Qt::AlignLeft | Qt::AlignVCenter;
}

}  // namespace varnel
