/*
 * Builds the goods-in editor on the shared document editor and moves its header between the form
 * and a PO record: toRecord reads remark and date, showRecord writes them back. headerChecks and
 * applyKindMode are the hooks the base calls before saving and on a mode change.
 */
#include "client/forms/po_form.h"

#include "client/forms/client_globals.h"
#include "client/forms/document_picker.h"
#include "client/forms/help_pages.h"
#include "client/models/document_list_rules.h"
#include "platform/big5_text.h"
#include "platform/forms/dialog_helpers.h"
#include "protocol/text_bounds.h"
#include "protocol/record_kinds.h"

namespace varnel {

TPOForm::TPOForm(QWidget* owner) : TDocumentEditorForm(owner, LineEntryConfig::goodsIn(), 13) {
  setCaption(big5("入貨單"));
  documentKind = DocumentKind::goodsIn;
  helpPage = help_page::po;
  printLastLeftColumn = 3;
  addBranchAndRemark("入貨倉庫:", "貨單號碼:", true, text_bounds::kGoodsInRemark);
  finishGrid({"ID", "條碼", "編號", "貨品名稱", "數量"}, {1, 100, 100, 400, 80});

  insertProductButton = new forms::Button(this);
  insertProductButton->setBounds(490, 500, 110, 40);
  insertProductButton->setCaption(big5("加入貨品"));
  insertProductButton->onClick = [this] { insertProductButtonClick(); };
}

PO TPOForm::toRecord() {
  PO po;
  // The remark is copied into a member so po.remark still points at live text after return, until
  // the next toRecord.
  remarkText_ = remark->text();
  po.remark = remarkText_.c_str();
  po.transDate = documentDate(transDate->value());
  return po;
}

void TPOForm::showRecord(const PO& po) {
  // A null remark shows as empty.
  remark->setText(po.remark ? po.remark : "");
  transDate->setValue(po.transDate.asTime());
  showEmployee(static_cast<int32_t>(po.employee.getOid()));
}

bool TPOForm::headerChecks() {
  // A row count of 1 means only the title row, so there are no item lines yet.
  if (grid->rowCount() <= 1) {
    ShowMessageBox(big5("請先輸入貨品."), this);
    return false;
  }
  return branchChosen();
}

void TPOForm::applyKindMode(bool edit) {
  insertProductButton->setVisible(edit);
  remark->setEnabled(edit);
  // The combo is touched only while enabled, so a branch the list fixed stays disabled even in
  // edit mode.
  if (branch->enabled()) branch->setEnabled(edit);
  if (edit) barcode->setFocus();
}

void TPOForm::insertProductButtonClick() {
  insertProductThroughList(this);
}

}  // namespace varnel
