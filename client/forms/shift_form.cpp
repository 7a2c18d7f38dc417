/*
 * Sets up the transfer document editor on the shared document editor with the transfer line-entry
 * setup, adding from and to branch combos under the header. toRecord and showRecord move the
 * number, the date and the employee between the header and a Shift. lineEntryControls hands both
 * combos to the line entry. headerChecks refuses a save without lines, with a missing branch or
 * with the same branch twice, and applyKindMode locks the combos.
 */
#include "client/forms/shift_form.h"

#include "client/forms/client_globals.h"
#include "client/forms/help_pages.h"
#include "client/models/document_list_rules.h"
#include "platform/big5_text.h"
#include "platform/forms/dialog_helpers.h"
#include "platform/number_format.h"
#include "protocol/record_kinds.h"

namespace varnel {

TShiftForm::TShiftForm(QWidget* owner) : TDocumentEditorForm(owner, LineEntryConfig::transfer(), 15) {
  setCaption(big5("調貨單"));
  documentKind = DocumentKind::transfer;
  helpPage = help_page::shift;
  printLastLeftColumn = -1;
  printInEditMode = true;
  idLabel->setCaption(big5("調貨編號:"));
  transDateLabel->setCaption(big5("調貨日期:"));
  fromLabel = addHeaderLabel("由倉庫:", 10, 48);
  from = new forms::ComboBox(this);
  from->setBounds(104, 48, 150, 28);
  toLabel = addHeaderLabel("調至倉庫:", 270, 48);
  to = new forms::ComboBox(this);
  to->setBounds(364, 48, 150, 28);
  finishGrid({"ID", "條碼", "編號", "數量", "貨品名稱"}, {1, 100, 100, 80, 400});
}

Shift TShiftForm::toRecord() {
  Shift shift;
  std::string number = trimBlanks(id->text());
  // A blank number becomes 0.
  shift.id = number.empty() ? 0 : parseDecimalInt(number);
  shift.transDate = documentDate(transDate->value());
  return shift;
}

void TShiftForm::showRecord(const Shift& shift) {
  transDate->setValue(shift.transDate.asTime());
  id->setText(std::to_string(shift.id));
  showEmployee(static_cast<int32_t>(shift.employee.getOid()));
}

void TShiftForm::lineEntryControls(LineEntryControls& controls) {
  controls.from = from;
  controls.to = to;
}

bool TShiftForm::headerChecks() {
  const char* refusal = nullptr;
  forms::ComboBox* focus = nullptr;
  // Only the title row is present, so no product line was entered.
  if (grid->rowCount() <= 1) {
    refusal = "請先輸入貨品.";
  } else if (from->itemIndex() < 0) {
    refusal = "未選擇由分行.";
    focus = from;
  } else if (to->itemIndex() < 0) {
    refusal = "未選擇調至分行.";
    focus = to;
  } else if (from->itemIndex() == to->itemIndex()) {
    // Equal indexes mean the same branch, as both combos are compared by position.
    refusal = "分行不能相同.";
  }
  if (!refusal) return true;
  ShowMessageBox(big5(refusal), this);
  // Focus moves only to an enabled combo, since applyKindMode may have locked it.
  if (focus && focus->isEnabled()) focus->setFocus();
  return false;
}

void TShiftForm::applyKindMode(bool edit) {
  // The source combo is only switched while enabled, so once disabled it stays disabled here.
  if (from->enabled()) from->setEnabled(edit);
  // Once a line is entered the destination stays locked, also when a refused
  // transfer comes back to the editor.
  to->setEnabled(edit && firstFreeRow() == 1);
}

}  // namespace varnel
