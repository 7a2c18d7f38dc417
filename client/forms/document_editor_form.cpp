/*
 * Builds the editor shared by every document kind: the header controls, the barcode row, the line
 * grid, the total and the bottom buttons, with keys bound to the save, cancel, print, insert-item
 * and help handlers. A kind's constructor then adds its own header controls and calls finishGrid.
 * The grid's line entry is built on first use, only once a connection and the product list exist.
 * It gets the form's controls, config and lines, plus callbacks that read the mode and branches
 * when called. On each show, FormShow sets what the mode shows, lets the kind adjust, and repacks
 * the bottom buttons.
 */
#include "client/forms/document_editor_form.h"

#include <algorithm>

#include "client/forms/client_globals.h"
#include "client/forms/figure_controls.h"
#include "client/models/document_lines.h"
#include "client/requests/document_requests.h"
#include "client/requests/product_requests.h"
#include "client/preview/print_preview_form.h"
#include "platform/big5_text.h"
#include "platform/convert_error.h"
#include "platform/forms/desktop.h"
#include "platform/forms/dialog_helpers.h"
#include "platform/number_format.h"

namespace varnel {

using forms::Button;
using forms::Label;

// `rows` counts the title row, so `lines` holds one fewer; with rows 21 the grid shows 20 lines in
// rows 1 to 20.
TDocumentEditorForm::TDocumentEditorForm(QWidget* owner, const LineEntryConfig& lineConfig, int rows)
    : Form(owner), config(lineConfig) {
  setClientSize(800, 560, true);
  setFontHeight(16);
  // Maximized only on an 800x600 screen; on any other screen size the form is centred.
  setPlacement(forms::screenSize() == QSize(800, 600) ? forms::Placement::maximized
                                                       : forms::Placement::screenCenter);

  auto& actions = actionList();
  saveAction = actions.add(big5("儲存 F2"), Qt::Key_F2, [this] { saveActionExecute(); });
  cancelAction = actions.add(big5("取消 Esc"), Qt::Key_Escape, [this] { cancelActionExecute(); });
  printAction = actions.add(big5("列印 F10"), Qt::Key_F10, [this] { printActionExecute(); });
  // Does nothing while lineEntry() is null, that is, before the connection and the product list
  // exist.
  insertItemAction = actions.add("Ctrl+A", QKeyCombination(Qt::ControlModifier, Qt::Key_A), [this] {
    if (LineEntry* entry = lineEntry()) entry->insertItemActionExecute();
  });
  helpAction = actions.add(big5("說明 F1"), Qt::Key_F1, [this] { openClientHelpPage(startupDir, helpPage); });

  // A header label is 90 wide by default, and its control starts 4 pixels after it: 10 + 90 + 4
  // gives the edit's x of 104.
  idLabel = addHeaderLabel("入貨編號:", 10, 12);
  id = new forms::Edit(this);
  id->setBounds(104, 12, 150, 28);
  id->setEnabled(false);
  transDateLabel = addHeaderLabel("入貨日期:", 270, 12);
  transDate = new forms::DateTimePicker(this);
  transDate->setBounds(364, 12, 160, 28);
  transDate->setDisplayFormat("yyyy/MM/dd HH:mm");
  transDate->setValue(forms::currentTime());
  transDate->setEnabled(false);
  // This label is 80 wide, so its edit starts at 534 + 80 + 4 = 618.
  employeeLabel = addHeaderLabel("負責員工:", 534, 12, 80);
  employee = new forms::Edit(this);
  employee->setBounds(618, 12, 166, 28);
  employee->setReadOnly(true);
  employee->setColor(0x00D8D8D8);

  barcodeLabel = addHeaderLabel("貨品條碼:", 10, 84);
  barcode = new forms::Edit(this);
  barcode->setBounds(104, 84, 150, 28);
  barcode->setUpperCase(true);
  readButton = new Button(this);
  readButton->setBounds(264, 84, 70, 28);
  readButton->setCaption(big5("載入"));
  readButton->onClick = [this] {
    if (LineEntry* entry = lineEntry()) entry->readButtonClick();
  };
  stockLeft = new Label(this);
  stockLeft->setBounds(350, 84, 300, 28);
  stockLeft->setCaption(big5("貨品庫存量:"));

  grid = new forms::StringGrid(this);
  grid->setBounds(10, 120, 780, 330);
  grid->setColCount(5);
  grid->setRowCount(rows);
  // Row 0 holds the titles, so grid row r shows lines[r - 1].
  lines = DocumentLines(static_cast<size_t>(rows) - 1);
  grid->setAlwaysShowEditor(true);
  grid->setColumnAlignment(config.quantityCol, Qt::AlignRight);

  totalLabel = new Label(this);
  totalLabel->setBounds(560, 458, 60, 28);
  totalLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  totalLabel->setCaption(big5("總數:"));
  totalQuantity = new Label(this);
  totalQuantity->setBounds(630, 458, 150, 28);
  totalQuantity->setMinimumWidth(150);  // wider, to the left, for a total that needs it
  totalQuantity->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  totalQuantity->setCaption("0");

  // Bottom-row buttons start at y 500, 110 wide and 120 apart; arrangeButtons later packs the
  // visible ones from the left.
  auto button = [this](forms::Action* action, int x) {
    auto* b = new Button(this);
    b->setBounds(x, 500, 110, 40);
    if (action) b->bindAction(action);
    return b;
  };
  saveButton = button(saveAction, 10);
  cancelButton = button(cancelAction, 130);
  printButton = button(printAction, 250);
  addItemButton = button(insertItemAction, 370);

  // FormShow runs on every show, so a mode set between two showModal calls takes effect on the
  // next one.
  onShow = [this] { FormShow(); };
}

TDocumentEditorForm::~TDocumentEditorForm() = default;

Label* TDocumentEditorForm::addHeaderLabel(const char* utf8Caption, int x, int y, int width) {
  auto* label = new Label(this);
  label->setBounds(x, y, width, 28);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setCaption(big5(utf8Caption));
  return label;
}

// Goods in and goods out put the branch combo and the remark edit on the second header row, y 48;
// a transfer never calls this, so these members stay null there.
void TDocumentEditorForm::addBranchAndRemark(const char* branchCaption, const char* remarkCaption,
                                             bool remarkUpperCase, size_t remarkBound) {
  branchLabel = addHeaderLabel(branchCaption, 10, 48);
  branch = new forms::ComboBox(this);
  branch->setBounds(104, 48, 150, 28);
  remarkLabel = addHeaderLabel(remarkCaption, 270, 48);
  remark = new forms::Edit(this);
  remark->setBounds(364, 48, 420, 28);
  remark->setUpperCase(remarkUpperCase);
  remark->setByteBound(remarkBound);
}

// An item index of -1 means no branch is chosen; the focus moves only to an enabled combo.
bool TDocumentEditorForm::branchChosen() {
  if (branch->itemIndex() >= 0) return true;
  ShowMessageBox(big5("未選擇分行."), this);
  if (branch->isEnabled()) branch->setFocus();
  return false;
}

// `titles` and `widths` are indexed for every grid column (five), so each needs at least that many
// entries.
void TDocumentEditorForm::finishGrid(const std::vector<const char*>& titles, const std::vector<int>& widths) {
  for (int c = 0; c < grid->colCount(); ++c) {
    grid->setCell(c, 0, big5(titles[c]));
    grid->setColWidth(c, widths[c]);
  }
  // The quantity column widens to its widest figure, the name column giving
  // the width back where the grid needs it (fitQuantityColumn).
  config.quantityWidth = widths[config.quantityCol];
  config.nameWidth = widths[config.nameCol];
  // A 13-digit (EAN-13) barcode shows whole in the grid's font, on screen and
  // on the printed slip: 122 pixels in the editors' font, and the columns
  // still fit the grid and an upright page.
  grid->setColWidth(kBarcodeCol, std::max(widths[kBarcodeCol], grid->widthToShow(std::string(13, '0'))));
  // The title row is fixed from the start, so no line can be put on it.
  grid->setFixedRows(1);
  // Runs after the widths and the fixed title row are set, because it starts from the widths kept
  // in config.
  fitQuantityColumn(*grid, lines, config);
}

// The entry is made once; later calls return the same object. Its callbacks call back into the
// form, so a later setMode or branch change reaches it.
LineEntry* TDocumentEditorForm::lineEntry() {
  if (!lineEntry_ && connection && ProductListForm) {
    LineEntryControls controls;
    controls.form = this;
    controls.grid = grid;
    controls.barcode = barcode;
    controls.stockLeft = stockLeft;
    controls.totalQuantity = totalQuantity;
    controls.totalLabel = totalLabel;
    controls.saveButton = saveButton;
    controls.addItemButton = addItemButton;
    // The kind adds its own controls, such as a transfer's source and destination combos, before
    // the entry is built.
    lineEntryControls(controls);
    lineEntry_ = std::make_unique<LineEntry>(config, controls, lines, *ProductListForm, *connection);
    lineEntry_->editMode = [this] { return editMode(); };
    lineEntry_->branchOid = [this] { return lookupBranch(); };
    lineEntry_->destinationOid = [this] { return destinationBranch(); };
    lineEntry_->startupDir = startupDir;
    // bind() comes last, after every callback and the startup folder are set.
    lineEntry_->bind();
  }
  return lineEntry_.get();
}

// ---- modes ----

void TDocumentEditorForm::setMode(EditorMode mode) {
  mode_ = mode;
  // Only the save button follows the mode here; everything else that depends on the mode is set in
  // FormShow.
  saveButton->setVisible(mode != EditorMode::view);
}

// Walks the children in creation order and skips the read button, anything above y 480 and hidden
// buttons. In view mode, save and add-item are hidden, so cancel lands at 10 and print at 10 + 110
// + 10 = 130.
void TDocumentEditorForm::arrangeButtons() {
  int x = 10;
  for (QObject* child : children()) {
    auto* b = dynamic_cast<Button*>(child);
    if (!b || b == readButton || b->y() < 480 || !b->visible()) continue;
    b->move(x, b->y());
    x += b->width() + 10;
  }
}

void TDocumentEditorForm::FormShow() {
  const bool edit = editMode();
  printButton->setVisible(!edit);
  addItemButton->setVisible(edit);
  if (!edit) cancelButton->setCaption(big5("退出"));
  barcodeLabel->setVisible(edit);
  barcode->setVisible(edit);
  readButton->setVisible(edit);
  // The cursor goes to the first line only when the grid has a row below the titles.
  if (grid->rowCount() > 1) grid->setSelectionCell(1, 1);
  grid->setEditing(edit);
  if (edit) grid->setEditorMode(false);
  if (LineEntry* entry = lineEntry()) entry->currentRow = 1;
  // The form holds the focus unless the kind gives it to a control: the
  // first control in the tab order is the read-only employee.
  setFocus();
  // The kind adjusts after the base settings so it can override them; the buttons are packed after
  // it so they follow its final visibility.
  applyKindMode(edit);
  arrangeButtons();
  grid->redraw();
}

// ---- lines ----

std::string TDocumentEditorForm::totalText() const { return documentTotalText(lines, config); }

// The total label is passed too so it can move left with a wider figure.
void TDocumentEditorForm::updateTotal() { showFigure(*totalQuantity, totalLabel, totalText()); }

void TDocumentEditorForm::showLines() { showDocumentLines(*grid, lines, config); }

void TDocumentEditorForm::showAsSent() {
  // The lines are made to match what was sent before they are redrawn and totalled, so a typed
  // "2.7" shows as 2.
  lines.keepAsSent();
  showLines();
  updateTotal();
}

bool TDocumentEditorForm::loadLines(int32_t oid) {
  // On failure `lines` and the grid are left as they were.
  auto stored = requestDocumentLines(*connection, documentKind, oid);
  if (!stored) {
    ShowMessageBox(failureText(stored), this);
    return false;
  }
  const bool any = !stored->empty();
  lines.assign(std::move(*stored));
  showLines();
  // The title row is fixed and the total recomputed only when at least one line arrived.
  if (any) {
    grid->setFixedRows(1);
    updateTotal();
  }
  return true;
}

void TDocumentEditorForm::showEmployee(int32_t employeeOid) {
  // Employee 0 stands for none: no request is sent and the edit keeps its text.
  if (employeeOid == 0) return;
  if (auto name = requestEmployeeName(*connection, employeeOid)) employee->setText(*name);
}

// ---- saving ----

void TDocumentEditorForm::saveActionExecute() {
  if (!editMode()) return;
  if (!headerChecks()) return;
  const int free = firstFreeRow();
  // A first free row of 1 means grid row 1 has no line, so there is nothing to save.
  if (free == 1) {
    ShowMessageBox(big5("請先輸入貨品."), this);
    return;
  }
  // Every quantity converts as the request will convert it, before anything
  // is sent: a bad cell keeps the editor open with the cursor on it.
  for (int r = 1; r < free; ++r) {
    // Only rows before the first free row are checked; they map to lines[r - 1].
    const std::string& quantity = lines[static_cast<size_t>(r) - 1].quantity;
    try {
      lineQuantity(quantity);
      if (!config.realTotalOverAllRows) ParseIntText(quantity);  // as the total reads it
    } catch (const ConvertError& error) {
      // Either conversion failing moves the grid cursor and the line entry to the bad quantity
      // cell before the message shows.
      grid->setSelectionCell(config.quantityCol, r);
      if (LineEntry* entry = lineEntry()) entry->currentRow = r;
      grid->setFocus();
      grid->redraw();
      ShowMessageBox(error.what(), this);
      return;
    }
  }
  grid->setEditorMode(false);
  // Lines after a gap are dropped. With lines in rows 1, 2 and 4 and row 3 free, the first free
  // row is 3 and row 4's line goes.
  lines.cutAtFirstFree();
  showLines();
  updateTotal();
  // Result 1 tells the opener to send the document; cancel gives 2.
  setModalResult(1);
}

// ---- printing ----

void TDocumentEditorForm::printActionExecute() {
  // In edit mode, printing works only for a kind that sets printInEditMode.
  if (!printInEditMode && editMode()) return;
  if (lineCount() == 0) {
    ShowMessageBox(big5("請先輸入貨品."), this);
    return;
  }
  TPrintPreviewForm preview(this);
  preview.lastLeftColumn = printLastLeftColumn;
  preview.printHeader(companyName, caption(), "");
  // The slip prints the form's own controls, offset to 30, 120 on the page.
  preview.printControls(this, 30, 120);
  preview.showModal();
}

}  // namespace varnel
