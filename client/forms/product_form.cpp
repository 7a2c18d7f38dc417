/*
 * Builds and runs the product editor: constructor layout, record transfer in showRecord and
 * toRecord, and the branch grid of stock lines. branchRows_ holds each line with its minimum as
 * typed. Grid edits and the title-click bulk set write into it, and branchLines converts it.
 * saveActionExecute runs the checks in order and sets result 1. A connection is used only to fetch
 * the last changer's name.
 */
#include "client/forms/product_form.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "client/forms/help_pages.h"
#include "client/preview/print_preview_form.h"
#include "platform/big5_text.h"
#include "platform/convert_error.h"
#include "platform/forms/desktop.h"
#include "platform/forms/dialog_helpers.h"
#include "platform/forms/qt_text.h"
#include "platform/number_format.h"
#include "protocol/text_bounds.h"

namespace varnel {
namespace {

using forms::Button;
using forms::Edit;
using forms::Label;

// Given in BGR order for forms::colorFromBgr.
constexpr uint32_t kWhite = 0x00FFFFFF;

// Labels are 26 high and right-aligned, with their UTF-8 caption converted to Big5.
Label* addLabel(QWidget* parent, int left, int top, int width, const char* utf8Caption) {
  auto* label = new Label(parent);
  label->setBounds(left, top, width, 26);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setCaption(big5(utf8Caption));
  return label;
}

Edit* addEdit(QWidget* parent, int left, int top, int width, bool upperCase, bool readOnly = false) {
  auto* edit = new Edit(parent);
  edit->setBounds(left, top, width, 26);
  edit->setUpperCase(upperCase);
  edit->setReadOnly(readOnly);
  return edit;
}

}  // namespace

// A negative stamp, or a localtime_r failure, keeps "00:00"; otherwise a stamp at 09:05 local time
// gives a time part of "09:05" after the date text.
std::string lastUpdateText(int32_t stamp) {
  std::string time = "00:00";
  if (stamp >= 0) {
    time_t seconds = stamp;
    struct tm local {};
    if (localtime_r(&seconds, &local)) {
      char text[8];
      std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
      time = text;
    }
  }
  return forms::dateText(stamp) + " " + time;
}

TProductForm::TProductForm(QWidget* owner) : Form(owner) {
  setCaption(big5("貨品表格"));
  setClientSize(640, 600, true);
  setFontHeight(15);
  setPlacement(forms::Placement::screenCenter);

  auto* productLabel = new Label(this);
  productLabel->setBounds(16, 8, 200, 24);
  productLabel->setCaption(big5("貨品資料:"));
  productLabel->setBold(true);

  addLabel(this, 16, 40, 100, "類別:");
  category = new forms::ComboBox(this);
  category->setBounds(124, 40, 220, 26);
  // Enter in the category combo moves to the next control instead of being handled by the combo.
  category->onKeyPress = [this](int& key) {
    if (key == Qt::Key_Return) {
      key = 0;
      focusNextControl();
    }
  };
  addLabel(this, 16, 72, 100, "條碼:");
  barcode = addEdit(this, 124, 72, 220, true);
  addLabel(this, 16, 104, 100, "名稱:");
  name = addEdit(this, 124, 104, 460, true);
  addLabel(this, 16, 136, 100, "編號:");
  id = addEdit(this, 124, 136, 220, true);
  addLabel(this, 16, 168, 100, "摘要一:");
  description1 = addEdit(this, 124, 168, 460, false);
  addLabel(this, 16, 200, 100, "摘要二:");
  description2 = addEdit(this, 124, 200, 460, false);
  barcode->setByteBound(text_bounds::kProductBarcode);
  name->setByteBound(text_bounds::kProductName);
  id->setByteBound(text_bounds::kProductId);
  description1->setByteBound(text_bounds::kProductDescription1);
  description2->setByteBound(text_bounds::kProductDescription2);

  addLabel(this, 16, 240, 100, "最近更改員工:");
  employee = addEdit(this, 124, 240, 160, true, true);
  addLabel(this, 300, 240, 110, "最近更改時間:");
  lastUpdate = addEdit(this, 418, 240, 166, true, true);
  addLabel(this, 16, 272, 100, "總庫存量:");
  quantity = addEdit(this, 124, 272, 160, false, true);
  // A new product shows 0 until showRecord sets the stored total; the edit is read-only.
  quantity->setText("0");
  quantity->setAlignment(Qt::AlignRight);

  auto* branchLabel = new Label(this);
  branchLabel->setBounds(16, 310, 90, 24);
  branchLabel->setCaption(big5("倉庫資料:"));
  branchLabel->setBold(true);
  auto* hint = new Label(this);
  hint->setBounds(110, 310, 500, 24);
  hint->setCaption(big5("(按 [最低庫存] 標題可以一次更改所有分店的資料.)"));
  hint->setTextColor(0x00800000);

  grid = new forms::StringGrid(this);
  grid->setBounds(16, 338, 608, 190);
  grid->setRowCount(1);
  // The stock figures show whole on screen, typed or stored; the branch's
  // name gives way.
  grid->setColumns({{"ID", 1}, {"名稱", 300, forms::ColumnFit::name}, {"庫存量", 100}, {"最低存量", 100}});
  grid->setColumnAlignment(kStockCol, Qt::AlignRight);
  grid->setColumnAlignment(kBoundCol, Qt::AlignRight);
  // With three fixed columns, only the minimum stock column can be edited.
  grid->setFixedCols(3);
  grid->setEditing(true);
  grid->setAlwaysShowEditor(true);
  grid->onMouseDown = [this](int col, int row) { gridMouseDown(col, row); };
  // Typed minimums go straight into branchRows_, because branchLines and showBranchRow read from
  // there, not from the grid; the range test ignores the title row and any row past the data.
  grid->onCellEdited = [this](int col, int row) {
    if (col == kBoundCol && row >= 1 && static_cast<size_t>(row) <= branchRows_.size()) {
      branchRows_[static_cast<size_t>(row) - 1].boundText = grid->cell(col, row);
    }
  };
  grid->onDrawCell = [this](int col, int row, bool selected, forms::CellStyle& style) {
    gridDrawCell(col, row, selected, style);
  };

  auto& actions = actionList();
  saveAction = actions.add(big5("儲存 F2"), Qt::Key_F2, [this] { saveActionExecute(); });
  cancelAction = actions.add(big5("取消 Esc"), Qt::Key_Escape, [this] { setModalResult(2); });
  printAction = actions.add(big5("列印 F10"), Qt::Key_F10, [this] { printActionExecute(); });
  helpAction = actions.add(big5("說明 F1"), Qt::Key_F1,
                           [this] { openClientHelpPage(startupDir, help_page::product); });
  // F3 and F4 act only while their buttons are visible, so hiding a button also disables its key.
  prevAction = actions.add(big5("上行 F3"), Qt::Key_F3, [this] {
    if (previousButton->visible()) setModalResult(6);
  });
  nextAction = actions.add(big5("下行 F4"), Qt::Key_F4, [this] {
    if (nextButton->visible()) setModalResult(7);
  });

  auto addButton = [this](int left, forms::Action* action) {
    auto* button = new Button(this);
    button->setBounds(left, 544, 112, 40);
    button->bindAction(action);
    return button;
  };
  saveButton = addButton(16, saveAction);
  cancelButton = addButton(136, cancelAction);
  printButton = addButton(256, printAction);
  previousButton = addButton(392, prevAction);
  nextButton = addButton(512, nextAction);

  // The id edit comes last in the tab order, after the buttons.
  setTabOrder({category, barcode, name, description1, description2, saveButton, cancelButton, printButton, id});
}

void TProductForm::showRecord(const Product& product) {
  id->setText(product.id);
  barcode->setText(product.barcode);
  name->setText(product.name);
  description1->setText(product.description1);
  description2->setText(product.description2);
  quantity->setText(std::to_string(product.quantity));
  version = product.version;
  mode = EditorMode::edit;
  const int32_t changer = static_cast<int32_t>(product.employee.getOid());
  const int32_t stamp = product.lastUpdate.getStamp();
  // The product's texts may point into the receive buffer: all copied above.
  if (connection != nullptr) {
    if (auto who = requestEmployeeName(*connection, changer)) employee->setText(*who);
  }
  lastUpdate->setText(lastUpdateText(stamp));
}

void TProductForm::toRecord(Product& product) {
  // Resetting buf ends the validity of the texts of any record built earlier.
  buf.reset();
  // The combo's index stands in for the category oid; the caller maps it.
  product.category = dbReference<ProductCategory>(static_cast<oid_t>(category->itemIndex()));
  product.id = buf.put(id->text().c_str());
  product.barcode = buf.put(barcode->text().c_str());
  product.name = buf.put(name->text().c_str());
  product.description1 = buf.put(description1->text().c_str());
  product.description2 = buf.put(description2->text().c_str());
  product.employee = dbReference<Employee>(static_cast<oid_t>(currentEmployeeOid));
  // The stamp is 32 bits; the engine's clamping is not linked into the client.
  product.lastUpdate.stamp = static_cast<int32_t>(std::clamp<time_t>(forms::currentTime(), 0, INT32_MAX));
  product.version = version;
}

void TProductForm::setBranchLines(const std::vector<ProductLine>& lines) {
  branchRows_.clear();
  // Each minimum starts as the decimal text of the stored bound.
  for (const ProductLine& line : lines) branchRows_.push_back({line, std::to_string(line.bound)});
  // n lines give n + 1 grid rows; the title row is made fixed only when at least one data row
  // exists.
  grid->setRowCount(static_cast<int>(branchRows_.size()) + 1);
  for (size_t i = 0; i < branchRows_.size(); ++i) showBranchRow(i);
  if (!branchRows_.empty()) grid->setFixedRows(1);
}

void TProductForm::showBranchRow(size_t i) {
  const BranchRow& row = branchRows_[i];
  const int r = static_cast<int>(i) + 1;
  grid->setCell(kIdCol, r, std::to_string(row.line.branch));
  grid->setCell(kNameCol, r, row.line.branchName);
  grid->setCell(kStockCol, r, std::to_string(row.line.quantity));
  grid->setCell(kBoundCol, r, row.boundText);
}

std::vector<ProductLine> TProductForm::branchLines() {
  std::vector<ProductLine> lines;
  for (size_t i = 0; i < branchRows_.size(); ++i) {
    ProductLine line = branchRows_[i].line;
    try {
      // For example, "12a" in the second line makes parseDecimalInt throw; the cursor moves to
      // column 3, row 2 and the error goes on to the caller.
      line.bound = parseDecimalInt(branchRows_[i].boundText);
    } catch (const ConvertError&) {
      grid->setCursorCell(kBoundCol, static_cast<int>(i) + 1);
      throw;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

void TProductForm::saveActionExecute() {
  if (category->itemIndex() < 0) {
    ShowMessageBox(big5("請選擇類別."), this);
    category->setFocus();
    return;
  }
  if (trimBlanks(name->text()).empty()) {
    ShowMessageBox(big5("名稱錯誤"), this);
    name->setFocus();
    return;
  }
  if (trimBlanks(barcode->text()).empty()) {
    ShowMessageBox(big5("必須輸入條碼"), this);
    barcode->setFocus();
    return;
  }
  // The server makes an id only for a new product.
  if (mode == EditorMode::edit && trimBlanks(id->text()).empty()) {
    ShowMessageBox(big5("請輸入編號."), this);
    id->setFocus();
    return;
  }
  try {
    // The lines are discarded; the call only proves that every minimum converts.
    branchLines();
  } catch (const ConvertError& error) {
    ShowMessageBox(error.what(), this);
    grid->setFocus();
    return;
  }
  // The trimmed id, barcode and name are written back so a toRecord after result 1 sends them
  // trimmed; the descriptions stay as typed.
  id->setText(trimBlanks(id->text()));
  barcode->setText(trimBlanks(barcode->text()));
  name->setText(trimBlanks(name->text()));
  setModalResult(1);
}

void TProductForm::printActionExecute() {
  TPrintPreviewForm preview(this);
  preview.printControls(this, 50, 50);
  preview.showModal();
}

void TProductForm::gridMouseDown(int col, int row) {
  // Only a click on the minimum column's title counts, and only while the title row is fixed, that
  // is, while data rows exist.
  if (row != 0 || col != kBoundCol || grid->fixedRows() != 1) return;
  std::string text;
  // A cancelled input changes nothing; the text is not checked here but by branchLines at save
  // time.
  if (!InputText(big5("請輸入所有分行的") + grid->cell(kBoundCol, 0) + ":", text, this)) return;
  for (size_t i = 0; i < branchRows_.size(); ++i) {
    branchRows_[i].boundText = text;
    showBranchRow(i);
  }
}

void TProductForm::gridDrawCell(int col, int row, bool, forms::CellStyle& style) {
  // Cells outside the fixed rows and columns, the editable minimums, are drawn black on white
  // whether or not they are selected.
  if (row >= grid->fixedRows() && col >= grid->fixedCols()) {
    style.background = forms::colorFromBgr(kWhite);
    style.text = Qt::black;
  }
}

}  // namespace varnel
