/*
 * Builds the goods-out editor on TDocumentEditorForm's line entry and moves its header fields
 * between the controls and an SO record. The constructor lays out the captions, the branch and
 * remark fields and the item grid, binds F5 and F7 to the current line entry and adds the status
 * bar. toRecord keeps its own copy of the remark so the pointer in the returned record stays
 * valid.
 */
#include "client/forms/so_form.h"

#include "client/forms/help_pages.h"
#include "client/models/document_list_rules.h"
#include "platform/big5_text.h"
#include "platform/forms/dialog_helpers.h"
#include "protocol/text_bounds.h"
#include "protocol/record_kinds.h"

namespace varnel {

TSOForm::TSOForm(QWidget* owner) : TDocumentEditorForm(owner, LineEntryConfig::goodsOut(), 13) {
  setCaption(big5("出貨單"));
  setClientSize(800, 586, true);
  documentKind = DocumentKind::goodsOut;
  helpPage = help_page::so;
  printLastLeftColumn = 3;
  idLabel->setCaption(big5("出貨編號:"));
  transDateLabel->setCaption(big5("出貨日期:"));
  addBranchAndRemark("出貨倉庫:", "備註:", false, text_bounds::kGoodsOutRemark);
  finishGrid({"ID", "條碼", "編號", "貨品名稱", "數量"}, {1, 100, 100, 400, 80});

  // Both keys do nothing while lineEntry() returns null.
  barcodeAction = actionList().add({}, Qt::Key_F5, [this] { barcodeActionExecute(); });
  idAction = actionList().add({}, Qt::Key_F7, [this] {
    if (LineEntry* entry = lineEntry()) entry->idActionExecute();
  });

  StatusBar1 = new forms::StatusBar(this);
  StatusBar1->setAlign(forms::Align::bottom);
  StatusBar1->setFontHeight(12);  // the panels keep their widths
  for (auto [width, text] : {std::pair{50, "F1 說明"}, {70, "F2 儲存"}, {70, "F4 尋找客戶"}, {70, "F5 貨品條碼"},
                             {60, "F10 列印"}, {50, "Esc 離開"}}) {
    StatusBar1->addPanel(width, big5(text));
  }
}

SO TSOForm::toRecord() {
  SO so;
  // so.remark points into remarkText_, so the record is only good until the next toRecord call or
  // until the form is destroyed.
  remarkText_ = remark->text();
  so.remark = remarkText_.c_str();
  so.transDate = documentDate(transDate->value());
  return so;
}

void TSOForm::showRecord(const SO& so) {
  // A null remark is shown as an empty edit.
  remark->setText(so.remark ? so.remark : "");
  transDate->setValue(so.transDate.asTime());
  showEmployee(static_cast<int32_t>(so.employee.getOid()));
}

void TSOForm::barcodeActionExecute() {
  if (LineEntry* entry = lineEntry()) entry->barcodeActionExecute();
}

bool TSOForm::headerChecks() { return branchChosen(); }

void TSOForm::applyKindMode(bool edit) {
  // This only ever disables: a branch combo already disabled, as the list leaves it for a new
  // document, stays disabled in both modes.
  if (branch->enabled()) branch->setEnabled(edit);
  // The focus goes to the barcode edit only when that edit is visible.
  if (barcode->visible()) barcode->setFocus();
}

}  // namespace varnel
