#include "client/forms/stock_list_form.h"

#include "client/forms/client_globals.h"
#include "client/forms/document_picker.h"
#include "client/forms/help_pages.h"
#include "client/forms/stock_form.h"
#include "client/preview/print_preview_form.h"
#include "client/requests/get_request.h"
#include "client/requests/insert_request.h"
#include "platform/big5_text.h"
#include "platform/forms/desktop.h"
#include "platform/forms/dialog_helpers.h"
#include "protocol/record_kinds.h"
#include "protocol/record_layouts.h"

namespace varnel {

namespace {
constexpr int kProductNameCol = 4;
}

TStockListForm::TStockListForm(QWidget* owner) : TDocumentListForm(owner) {
  setCaption(big5("庫存調整列表"));
  kind = kinds::kStock;
  helpPage = help_page::setting;
  voidColumn = 5;
  lastLeftColumn = 5;
  deleteAction->setCaption(big5("注銷 F4"));
  updateButton->setVisible(true);

  fromDateLabel->setCaption(big5("採購日期由"));
  addBranchFilter("分店:");
  addTextFilter("貨品編號", true);
  addCancelFilter();
  setColumns({{"ID", 1}, {"日期", 80}, {"倉庫", 100}, {"貨品編號", 80}, {"貨品名稱", 340}, {"注銷", 50}, {"數量", 50}},
             false);
  grid->setColumnAlignment(6, Qt::AlignRight);

  DateRange range = yearBackRange(forms::currentTime());
  fromDate->setValue(range.from);
  toDate->setValue(range.to);
}

std::string TStockListForm::pageCondition() {
  return documentCondition(documentFilter(BranchClause::branch, "product.id"));
}

void TStockListForm::insertActionExecute() {
  TStockForm editor(this);
  editor.employee->setText(currentEmployeeName);
  editor.connection = connection;
  int index = copyBranchesInto(*editor.branch);
  editor.branch->setEnabled(false);
  editor.branch->setItemIndex(index);
  const int32_t branchOid = editorBranchOid(index);
  pointPickerAt(branchOid, true);

  while (editor.showModal() == 1) {
    Stock stock = editor.toRecord();
    stock.employee = dbReference<Employee>(currentEmployee.oid);
    stock.branch = dbReference<Branch>(branchOid);
    stock.cancel = false;
    PayloadWriter body;
    writeRecord(stock, body);
    InsertAnswer answer = requestInsert(*connection, kind, body);
    if (answer.accepted()) {
      addTopRow({std::to_string(answer.first), listDateText(stock.transDate.getStamp()), editor.branch->text(),
                 editor.productId->text(), editor.productName->text(), big5("否"), editor.quantity->text()});
      return;
    }
    ShowMessageBox(big5("無法加入."), this);
  }
}

void TStockListForm::updateActionExecute() {
  if (!actionPanel->visible() || !updateAction->enabled()) return;
  viewSelected();
}

void TStockListForm::viewRow(const RowRef& row) {
  if (!actionPanel->visible() || !updateAction->enabled()) return;
  TStockForm editor(this);
  editor.saveButton->setVisible(false);
  editor.connection = connection;
  std::optional<Received<Stock>> stock = getRecord<Stock>(*connection, kind, row.oid);
  if (!stock) {
    ShowMessageBox(big5("無法更改."), this);
    return;
  }
  editor.showRecord(stock->record);
  editor.productId->setText(row.cells[3]);
  editor.productName->setText(row.cells[kProductNameCol]);
  showBranchOf(*editor.branch, stock->record.branch.getOid());
  editor.showModal();
}

std::string TStockListForm::voidQuestion(const RowRef& row) {
  return big5("注銷 '") + row.cells[kProductNameCol] + "'?";
}

std::string TStockListForm::voidRefusal(const RowRef& row) {
  return big5("無法注銷 '") + row.cells[kProductNameCol] + "'";
}

void TStockListForm::printListHeader(TPrintPreviewForm& preview) { preview.printHeader(companyName, caption(), ""); }

}  // namespace varnel
