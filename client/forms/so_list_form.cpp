/*
 * Lists goods-out documents and hands new and stored ones to TSOForm. The constructor sets the
 * columns, a remark filter and a default range of today. pageCondition matches the single issuing
 * branch and the remark. insertActionExecute refuses to start when the branch filter holds no
 * branch; otherwise it fixes the editor's branch and gives enterDocument a sender and a row
 * builder that takes the server's date. viewRow fetches one document and shows it read-only.
 */
#include "client/forms/so_list_form.h"

#include "client/forms/client_globals.h"
#include "client/forms/document_picker.h"
#include "client/forms/help_pages.h"
#include "client/requests/document_requests.h"
#include "client/forms/so_form.h"
#include "platform/big5_text.h"
#include "platform/forms/desktop.h"
#include "platform/forms/dialog_helpers.h"
#include "protocol/record_kinds.h"

namespace varnel {

TSOListForm::TSOListForm(QWidget* owner) : TDocumentListForm(owner) {
  setCaption(big5("出貨列表"));
  documentKind = DocumentKind::goodsOut;
  helpPage = help_page::so;
  lastLeftColumn = 4;
  hintLabel->setCaption(big5("說明: 出貨編號尋找請輸入最後數字"));

  addBranchFilter("倉庫:");
  addNumberFilter("出貨編號");
  addTextFilter("備註:", false);
  addCancelFilter();
  setColumns({{"ID", 1}, {"日期", 120}, {"出貨編號", 100}, {"注銷", 100}, {"數量", 100}});
  // The number column's heading takes idLabel's caption, the same text the void prompts use.
  grid->setCell(2, 0, idLabel->caption());
  grid->setSortable(true);

  // Unlike the transfer list, the default range covers only the current day.
  DateRange range = todayRange(forms::currentTime());
  fromDate->setValue(range.from);
  toDate->setValue(range.to);
}

std::vector<std::string> TSOListForm::rowCells(const DocumentListRow& d) const {
  return {std::to_string(d.oid), listDateTimeText(d.transDate), d.number, markText(d.voided), d.amount};
}

std::string TSOListForm::pageCondition() {
  // The text filter searches the remark field.
  return documentCondition(documentFilter(BranchClause::branch, "remark"));
}

void TSOListForm::insertActionExecute() {
  // With one item or none, the branch filter holds no branch to issue from, so no editor is made.
  if (branch->itemCount() <= 1) {
    ShowMessageBox(big5("請先進入 [進階設定] 設定倉庫."), this);
    return;
  }
  TSOForm editor(this);
  hidePickerActions();
  editor.employee->setText(currentEmployeeName);
  editor.connection = connection;
  int index = copyBranchesInto(*editor.branch);
  editor.branch->setItemIndex(index);
  editor.branchOid = editorBranchOid(index);
  pointPickerAt(editor.branchOid, false);
  // The branch is locked after its index is set, so a new document always leaves from the list's
  // branch.
  editor.branch->setEnabled(false);

  auto send = [&] {
    SO so = editor.toRecord();
    so.employee = dbReference<Employee>(currentEmployee.oid);
    so.branch = dbReference<Branch>(editor.branchOid);
    so.cancel = false;
    return insertGoodsOut(*connection, so, editor.documentItems());
  };
  // Goods out shows the date the server gave the document.
  enterDocument(editor, send, [&](const InsertedDocument& stored) {
    DocumentListRow row;
    row.oid = stored.oid;
    // The row takes the date the server gave the document, so it can differ from the one shown in
    // the editor.
    row.transDate = stored.date;
    row.number = stored.number;
    row.amount = editor.totalText();
    return row;
  });
}

void TSOListForm::viewRow(const RowRef& row) {
  TSOForm editor(this);
  editor.setMode(EditorMode::view);
  editor.connection = connection;
  // On a failed fetch the message says the document cannot be viewed and no editor opens.
  auto so = requestGoodsOut(*connection, row.document.oid);
  if (!so) {
    ShowMessageBox(failureText(so, big5("無法檢視.")), this);
    return;
  }
  editor.showRecord(so->record);
  showBranchOf(*editor.branch, so->record.branch.getOid());
  editor.id->setText(row.document.number);
  editor.loadLines(row.document.oid);
  editor.showModal();
}

std::string TSOListForm::voidQuestion(const RowRef& row) {
  // The prompt reuses idLabel's caption, so it changes if that caption does.
  return big5("注消") + idLabel->caption() + "'" + row.document.number + "'?";
}

std::string TSOListForm::voidRefusal(const RowRef& row) {
  return big5("無法注消") + idLabel->caption() + "'" + row.document.number + "'";
}

}  // namespace varnel
