/*
 * Builds the stock-correction editor as a form with fixed positions, and moves one correction
 * between its controls and a Stock record. setMode must come before the show: FormShow reads the
 * mode, and in view mode it hides the product button, locks the date, quantity and branch and
 * shows printing. Saving checks the fields and closes with result 1, Esc closes with result 2, and
 * the list then reads the record through toRecord.
 */
#include "client/forms/stock_form.h"

#include "client/forms/client_globals.h"
#include "client/forms/figure_controls.h"
#include "client/forms/help_pages.h"
#include "client/models/document_list_rules.h"
#include "client/forms/document_picker.h"
#include "client/requests/document_requests.h"
#include "client/requests/product_requests.h"
#include "client/preview/print_preview_form.h"
#include "platform/big5_text.h"
#include "platform/convert_error.h"
#include "platform/forms/desktop.h"
#include "platform/forms/dialog_helpers.h"
#include "platform/number_format.h"

namespace varnel {

using forms::Label;

TStockForm::TStockForm(QWidget* owner) : Form(owner) {
  setCaption(big5("庫存調整"));
  setClientSize(560, 330, true);
  setFontHeight(16);
  // On an 800x600 screen the form fills it; elsewhere it is centred.
  setPlacement(forms::screenSize() == QSize(800, 600) ? forms::Placement::maximized
                                                       : forms::Placement::screenCenter);

  auto& actions = actionList();
  saveAction = actions.add(big5("儲存 F2"), Qt::Key_F2, [this] { saveActionExecute(); });
  // Result 2 is what the list's loop treats as leaving without saving.
  cancelAction = actions.add(big5("取消 Esc"), Qt::Key_Escape, [this] { setModalResult(2); });
  printAction = actions.add(big5("列印 F10"), Qt::Key_F10, [this] { printActionExecute(); });
  helpAction = actions.add(big5("說明 F1"), Qt::Key_F1, [] { openClientHelpPage(startupDir, help_page::setting); });

  // Captions sit right-aligned from x 10 to 110; every field starts at x 116.
  auto label = [this](const char* caption, int y) {
    auto* l = new Label(this);
    l->setBounds(10, y, 100, 28);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setCaption(big5(caption));
    return l;
  };
  branchLabel = label("分店:", 16);
  branch = new forms::ComboBox(this);
  branch->setBounds(116, 16, 180, 28);
  productIdLabel = label("貨品編號:", 54);
  productId = new forms::Edit(this);
  productId->setBounds(116, 54, 180, 28);
  productId->setReadOnly(true);
  productId->setUpperCase(true);
  selectProductButton = new forms::Button(this);
  selectProductButton->setBounds(306, 54, 110, 28);
  selectProductButton->setCaption(big5("選擇貨品"));
  selectProductButton->onClick = [this] { selectProductButtonClick(); };
  productNameLabel = label("貨品名稱:", 92);
  productName = new forms::Edit(this);
  productName->setBounds(116, 92, 420, 28);
  productName->setReadOnly(true);
  quantityLabel = label("調整數量:", 130);
  quantity = new forms::Edit(this);
  quantity->setBounds(116, 130, 120, 28);
  quantity->setMinimumWidth(120);  // wider for a longer figure, the hint moving along
  quantity->setUpperCase(true);
  quantityHint = new Label(this);
  quantityHint->setBounds(246, 130, 200, 28);
  quantityHint->setCaption(big5("(正數增加, 負數減少)"));
  // A new correction starts at -1, and the edit is fitted to that figure at once.
  showQuantity("-1");
  // The edit is refitted on every change, so the hint follows the edit's right edge.
  quantity->onChange = [this] { fitEditToFigure(*quantity, quantityHint); };
  transDateLabel = label("日期:", 168);
  transDate = new forms::DateTimePicker(this);
  transDate->setBounds(116, 168, 150, 28);
  // The date starts at the current time; showRecord replaces it for a stored correction.
  transDate->setValue(forms::currentTime());
  employeeLabel = label("負責員工:", 206);
  employee = new forms::Edit(this);
  employee->setBounds(116, 206, 180, 28);
  employee->setReadOnly(true);

  auto button = [this](forms::Action* action, int x) {
    auto* b = new forms::Button(this);
    b->setBounds(x, 266, 120, 44);
    b->bindAction(action);
    return b;
  };
  saveButton = button(saveAction, 20);
  cancelButton = button(cancelAction, 150);
  printButton = button(printAction, 280);

  onShow = [this] { FormShow(); };
}

void TStockForm::setMode(EditorMode mode) {
  mode_ = mode;
  saveButton->setVisible(mode != EditorMode::view);
}

void TStockForm::FormShow() {
  const bool edit = editMode();
  selectProductButton->setVisible(edit);
  transDate->setEnabled(edit);
  quantity->setEnabled(edit);
  // A stored correction shows its branch; nothing about it may change.
  if (!edit) branch->setEnabled(false);
  printButton->setVisible(!edit);
}

void TStockForm::showQuantity(const std::string& text) {
  quantity->setText(text);
  fitEditToFigure(*quantity, quantityHint);
}

void TStockForm::focusQuantity() {
  quantity->setFocus();
  quantity->selectAll();
}

Stock TStockForm::toRecord() const {
  Stock stock;
  stock.transDate = documentDate(transDate->value());
  stock.product = dbReference<Product>(product.oid);
  // ParseIntText throws ConvertError on text it cannot read; saveActionExecute catches that, which
  // is why this may only run after a save was accepted.
  stock.quantity = ParseIntText(quantity->text());
  return stock;
}

void TStockForm::showRecord(const Stock& stock) {
  transDate->setValue(stock.transDate.asTime());
  // The stored quantity is shown with separators, and showQuantity widens the edit to fit it.
  showQuantity(FormatAmount(stock.quantity));
  // With no employee on the record, the employee edit keeps its current text.
  if (stock.employee.isNull()) return;
  // If the name cannot be fetched, the employee edit is left unchanged.
  if (auto name = requestEmployeeName(*connection, static_cast<int32_t>(stock.employee.getOid()))) {
    employee->setText(*name);
  }
}

void TStockForm::selectProductButtonClick() {
  // The picker shows what its last fetch left.
  std::optional<ProductListRow> picked = pickProductShown();
  // Closing the picker without a choice keeps the previous product.
  if (!picked) return;
  product = *picked;
  productId->setText(product.id);
  productName->setText(product.name);
  focusQuantity();
}

void TStockForm::saveActionExecute() {
  // F2 stays bound in view mode, so the guard is what stops a save there.
  if (!editMode()) return;
  if (product.oid == 0) {
    ShowMessageBox(big5("未選擇貨品."), this);
    selectProductButton->setFocus();
    return;
  }
  if (branch->itemIndex() < 0) {
    ShowMessageBox(big5("未選擇分行."), this);
    branch->setFocus();
    return;
  }
  // Text that cannot be read and a zero quantity both end as 0: "abc" throws and becomes 0, "0"
  // reads as 0, and both get the same message, while "-3" passes.
  int32_t value = 0;
  try {
    value = ParseIntText(quantity->text());
  } catch (const ConvertError&) {
    value = 0;
  }
  if (value == 0) {
    ShowMessageBox(big5("數量錯誤."), this);
    focusQuantity();
    return;
  }
  // Result 1 tells the list to read and send the correction.
  setModalResult(1);
}

void TStockForm::printActionExecute() {
  // Printing works only on a stored correction, in view mode.
  if (editMode()) return;
  TPrintPreviewForm preview(this);
  preview.lastLeftColumn = 2;
  preview.printHeader(companyName, caption(), "");
  preview.printControls(this, 30, 120);
  preview.showModal();
}

}  // namespace varnel
