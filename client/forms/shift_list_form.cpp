/*
 * Lists transfers and hands new and stored ones to TShiftForm. The constructor sets the columns,
 * the filters and a default range reaching three days back, and pageCondition turns the filters
 * into a query whose branch clause matches either end of a transfer. insertActionExecute fills a
 * new editor from the list's own branch table and gives enterDocument a sender and a row builder.
 * viewRow fetches one transfer and shows it read-only.
 */
#include "client/forms/shift_list_form.h"

#include "client/forms/client_globals.h"
#include "client/forms/document_picker.h"
#include "client/forms/help_pages.h"
#include "client/requests/document_requests.h"
#include "client/forms/shift_form.h"
#include "platform/big5_text.h"
#include "platform/forms/desktop.h"
#include "platform/forms/dialog_helpers.h"
#include "protocol/record_kinds.h"

namespace varnel {

TShiftListForm::TShiftListForm(QWidget* owner) : TDocumentListForm(owner) {
  setCaption(big5("調貨列表"));
  documentKind = DocumentKind::transfer;
  helpPage = help_page::shift;
  lastLeftColumn = 5;
  updateButton->setVisible(true);

  fromDateLabel->setCaption(big5("調貨日期由"));
  addBranchFilter("倉庫:");
  addNumberFilter("調貨編號 (輸入最後數字)");
  addCancelFilter();
  setColumns({{"ID", 1}, {"日期", 80}, {"調貨編號", 70}, {"由倉庫", 100, kName}, {"至倉庫", 100, kName}, {"注銷", 50},
              {"數量", 100}});
  // Columns count from 0 with the one-pixel ID first, so 5 is the void mark and 6 the quantity.
  grid->setColumnAlignment(5, Qt::AlignRight);
  grid->setColumnAlignment(6, Qt::AlignRight);
  // The cells keep the server's separators; the grid reads them as numbers.
  grid->setColumnSortKind(6, forms::SortKind::numeric);
  grid->setSortable(true);

  // The range is computed from the clock when the list is built, not when a page is fetched.
  DateRange range = threeDaysBackRange(forms::currentTime());
  fromDate->setValue(range.from);
  toDate->setValue(range.to);
}

// The cells must follow the order given to setColumns in the constructor.
std::vector<std::string> TShiftListForm::rowCells(const DocumentListRow& d) const {
  return {std::to_string(d.oid), listDateText(d.transDate), d.number, d.fromName, d.toName, markText(d.voided),
          d.amount};
}

std::string TShiftListForm::pageCondition() {
  // Transfers have no text filter, hence the null field name.
  return documentCondition(documentFilter(BranchClause::fromOrTo, nullptr));
}

void TShiftListForm::insertActionExecute() {
  TShiftForm editor(this);
  // The editor's sourceOid and destinationOid index this copy with the combos' item indexes, so it
  // must be the same table the combos are filled from.
  editor.branches = branches;
  editor.employee->setText(currentEmployeeName);
  editor.connection = connection;
  int index = copyBranchesInto(*editor.from);
  // The destination combo gets the source combo's items in the same order, so one index means the
  // same branch in both combos and in `branches`.
  for (int i = 0; i < editor.from->itemCount(); ++i) editor.to->addItem(editor.from->itemText(i));
  editor.from->setEnabled(false);
  editor.from->setItemIndex(index);
  // No destination is chosen yet; destinationOid gives 0 until the user picks one.
  editor.to->setItemIndex(-1);
  editor.branchOid = editorBranchOid(index);
  pointPickerAt(editor.branchOid, true);

  Shift shift;
  // `shift` is captured by reference, so the row builder below reads the record this sender last
  // built.
  auto send = [&] {
    shift = editor.toRecord();
    shift.employee = dbReference<Employee>(currentEmployee.oid);
    shift.from = dbReference<Branch>(editor.sourceOid());
    shift.to = dbReference<Branch>(editor.destinationOid());
    shift.cancel = false;
    return insertTransfer(*connection, shift, editor.documentItems());
  };
  enterDocument(editor, send, [&](const InsertedDocument& stored) {
    DocumentListRow row;
    row.oid = stored.oid;
    // The new row shows the date typed in the editor, not a date from the server.
    row.transDate = shift.transDate.getStamp();
    row.number = stored.number;
    row.fromName = branches.nameOf(editor.sourceOid());
    row.toName = branches.nameOf(editor.destinationOid());
    row.amount = editor.totalText();
    return row;
  });
}

void TShiftListForm::viewRow(const RowRef& row) {
  TShiftForm editor(this);
  editor.setMode(EditorMode::view);
  editor.connection = connection;
  // When the fetch fails, a message is shown and no editor is opened.
  auto shift = requestTransfer(*connection, row.document.oid);
  if (!shift) {
    ShowMessageBox(failureText(shift, big5("無法更改.")), this);
    return;
  }
  editor.showRecord(shift->record);
  showBranchOf(*editor.from, shift->record.from.getOid());
  showBranchOf(*editor.to, shift->record.to.getOid());
  // The number comes from the list row, not from the fetched record.
  editor.id->setText(row.document.number);
  editor.loadLines(row.document.oid);
  editor.showModal();
}

std::string TShiftListForm::voidQuestion(const RowRef& row) {
  return big5("注消調貨編號 '") + row.document.number + "'?";
}

std::string TShiftListForm::voidRefusal(const RowRef& row) {
  return big5("無法注消調貨編號 '") + row.document.number + "'";
}

}  // namespace varnel
