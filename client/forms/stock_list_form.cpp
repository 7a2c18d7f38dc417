/*
 * Lists stock corrections and opens TStockForm to add one or to show a stored one. The constructor
 * relabels the delete action as a void, sets the columns and filters and a default range reaching
 * a year back. insertActionExecute reopens the same editor until an insert succeeds or the user
 * leaves, then puts the new row on top. The update action and a row's view both do nothing in
 * picker mode or while the update action is disabled.
 */
#include "client/forms/stock_list_form.h"

#include "client/forms/client_globals.h"
#include "client/forms/document_picker.h"
#include "client/forms/help_pages.h"
#include "client/forms/stock_form.h"
#include "client/preview/print_preview_form.h"
#include "platform/big5_text.h"
#include "platform/forms/desktop.h"
#include "platform/forms/dialog_helpers.h"
#include "protocol/record_kinds.h"
#include "protocol/record_layouts.h"

namespace varnel {

TStockListForm::TStockListForm(QWidget* owner) : TDocumentListForm(owner) {
  setCaption(big5("庫存調整列表"));
  documentKind = DocumentKind::correction;
  helpPage = help_page::setting;
  lastLeftColumn = 5;
  // Removing a correction voids it rather than deleting it, so the delete action is captioned as a
  // void.
  deleteAction->setCaption(big5("注銷 F4"));
  updateButton->setVisible(true);

  fromDateLabel->setCaption(big5("採購日期由"));
  addBranchFilter("分店:");
  addTextFilter("貨品編號", true);
  addCancelFilter();
  setColumns({{"ID", 1}, {"日期", 80}, {"倉庫", 100, kName}, {"貨品編號", 80}, {"貨品名稱", 340, kName}, {"注銷", 50},
              {"數量", 50}});
  grid->setColumnAlignment(6, Qt::AlignRight);

  // Corrections open on a year back, a wider range than the document lists use.
  DateRange range = yearBackRange(forms::currentTime());
  fromDate->setValue(range.from);
  toDate->setValue(range.to);
}

std::vector<std::string> TStockListForm::rowCells(const DocumentListRow& d) const {
  return {std::to_string(d.oid), listDateText(d.transDate), d.branchName, d.productId, d.productName,
          markText(d.voided), d.amount};
}

std::string TStockListForm::pageCondition() {
  // The text filter matches the product's id.
  return documentCondition(documentFilter(BranchClause::branch, "product.id"));
}

void TStockListForm::insertActionExecute() {
  TStockForm editor(this);
  editor.employee->setText(currentEmployeeName);
  editor.connection = connection;
  int index = copyBranchesInto(*editor.branch);
  editor.branch->setEnabled(false);
  editor.branch->setItemIndex(index);
  // The branch is fixed here from the list's current index and is used for every attempt below.
  const int32_t branchOid = editorBranchOid(index);
  pointPickerAt(branchOid, true);

  // After a failed insert the same editor is shown again, still holding what was typed; any result
  // other than 1 ends the loop with nothing added.
  while (editor.showModal() == 1) {
    Stock stock = editor.toRecord();
    stock.employee = dbReference<Employee>(currentEmployee.oid);
    stock.branch = dbReference<Branch>(branchOid);
    stock.cancel = false;
    if (std::optional<int32_t> oid = insertCorrection(*connection, stock)) {
      DocumentListRow row;
      row.oid = *oid;
      row.transDate = stock.transDate.getStamp();
      row.branchName = branches.nameOf(branchOid);
      row.productId = editor.product.id;
      row.productName = editor.product.name;
      // The quantity column shows the edit's text as typed, not a reformatted figure.
      row.amount = editor.quantity->text();
      addTopRow(std::move(row));
      // Return after the first successful insert, so the editor is not shown again.
      return;
    }
    ShowMessageBox(big5("無法加入."), this);
  }
}

void TStockListForm::updateActionExecute() {
  // In picker mode or with the update action disabled, F3 does nothing.
  if (mode() == ListMode::picker || !updateAction->enabled()) return;
  viewSelected();
}

void TStockListForm::viewRow(const RowRef& row) {
  // The same guard as updateActionExecute, so a double-click cannot get round it.
  if (mode() == ListMode::picker || !updateAction->enabled()) return;
  TStockForm editor(this);
  editor.setMode(EditorMode::view);
  editor.connection = connection;
  auto stock = requestCorrection(*connection, row.document.oid);
  if (!stock) {
    // On a failed fetch a message is shown and no editor opens.
    ShowMessageBox(failureText(stock, big5("無法更改.")), this);
    return;
  }
  editor.showRecord(stock->record);
  // The product's id and name come from the list row, not from the fetched record.
  editor.productId->setText(row.document.productId);
  editor.productName->setText(row.document.productName);
  showBranchOf(*editor.branch, stock->record.branch.getOid());
  editor.showModal();
}

std::string TStockListForm::voidQuestion(const RowRef& row) {
  return big5("注銷 '") + row.document.productName + "'?";
}

std::string TStockListForm::voidRefusal(const RowRef& row) {
  return big5("無法注銷 '") + row.document.productName + "'";
}

// The printed header carries the company name and this list's caption, with an empty third field.
void TStockListForm::printListHeader(TPrintPreviewForm& preview) { preview.printHeader(companyName, caption(), ""); }

}  // namespace varnel
