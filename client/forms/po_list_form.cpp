/*
 * Sets up the goods-in list on the shared document list: filters, columns and a default date range
 * in the constructor, then the row text, page condition, insert, read-only view and void texts the
 * base asks for. Insert runs a TPOForm through enterDocument and turns the stored answer into a
 * list row.
 */
#include "client/forms/po_list_form.h"

#include "client/forms/client_globals.h"
#include "client/forms/document_picker.h"
#include "client/forms/help_pages.h"
#include "client/requests/document_requests.h"
#include "client/forms/po_form.h"
#include "platform/big5_text.h"
#include "platform/forms/desktop.h"
#include "platform/forms/dialog_helpers.h"
#include "protocol/record_kinds.h"

namespace varnel {

TPOListForm::TPOListForm(QWidget* owner) : TDocumentListForm(owner) {
  setCaption(big5("入貨列表"));
  documentKind = DocumentKind::goodsIn;
  helpPage = help_page::po;
  lastLeftColumn = 4;
  hintLabel->setCaption(big5("說明: 入貨編號尋找請輸入最後數字"));

  addBranchFilter("倉庫:");
  addNumberFilter("入貨編號");
  addTextFilter("貨單號碼", true);
  addCancelFilter();
  setColumns({{"ID", 1}, {"日期", 120}, {"入貨編號", 100}, {"注銷", 100}, {"數量", 100}});
  // The number column's title follows idLabel's caption rather than the fixed text.
  grid->setCell(2, 0, idLabel->caption());
  grid->setSortable(true);

  // The date filter starts at yearBackRange of the current time.
  DateRange range = yearBackRange(forms::currentTime());
  fromDate->setValue(range.from);
  toDate->setValue(range.to);
}

std::vector<std::string> TPOListForm::rowCells(const DocumentListRow& d) const {
  // The cells follow setColumns: object id, date, number, void mark, amount.
  return {std::to_string(d.oid), listDateTimeText(d.transDate), d.number, markText(d.voided), d.amount};
}

std::string TPOListForm::pageCondition() {
  return documentCondition(documentFilter(BranchClause::branch, "remark"));
}

void TPOListForm::insertActionExecute() {
  TPOForm editor(this);
  editor.employee->setText(currentEmployeeName);
  editor.connection = connection;
  // The editor's combo gets the list's branches and is fixed at the returned index; branchOid is
  // taken from that same index.
  int index = copyBranchesInto(*editor.branch);
  editor.branch->setEnabled(false);
  editor.branch->setItemIndex(index);
  editor.branchOid = editorBranchOid(index);
  // Goods in asks for its branch's stock with the negative selector.
  pointPickerAt(-editor.branchOid, false);

  PO po;
  // Each try rebuilds po from the editor, so a retry sends the current text; employee, branch and
  // cancel are set here because toRecord leaves them.
  auto send = [&] {
    po = editor.toRecord();
    po.employee = dbReference<Employee>(currentEmployee.oid);
    po.branch = dbReference<Branch>(editor.branchOid);
    po.cancel = false;
    return insertGoodsIn(*connection, po, editor.documentItems());
  };
  // po is captured by reference, so the new row takes its date from the last record sent and its
  // number and oid from the server's answer.
  enterDocument(editor, send, [&](const InsertedDocument& stored) {
    DocumentListRow row;
    row.oid = stored.oid;
    row.transDate = po.transDate.getStamp();
    row.number = stored.number;
    row.amount = editor.totalText();
    return row;
  });
}

void TPOListForm::viewRow(const RowRef& row) {
  TPOForm editor(this);
  editor.setMode(EditorMode::view);
  editor.connection = connection;
  auto po = requestGoodsIn(*connection, row.document.oid);
  // A failed read shows the failure text, or the given fallback, and opens no editor.
  if (!po) {
    ShowMessageBox(failureText(po, big5("無法更改.")), this);
    return;
  }
  editor.showRecord(po->record);
  showBranchOf(*editor.branch, po->record.branch.getOid());
  // The document number comes from the list row, not from the fetched record.
  editor.id->setText(row.document.number);
  editor.loadLines(row.document.oid);
  editor.showModal();
}

std::string TPOListForm::voidQuestion(const RowRef& row) {
  return big5("注消") + idLabel->caption() + "'" + row.document.number + "'?";
}

std::string TPOListForm::voidRefusal(const RowRef& row) {
  return big5("無法注消") + idLabel->caption() + "'" + row.document.number + "'";
}

}  // namespace varnel
