#include "client/forms/line_entry.h"

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "client/forms/client_globals.h"
#include "client/models/barcode_reader_file.h"
#include "client/forms/product_list_form.h"
#include "client/requests/product_requests.h"
#include "platform/big5_text.h"
#include "platform/convert_error.h"
#include "platform/forms/dialog_helpers.h"
#include "platform/forms/qt_text.h"
#include "platform/forms/shell.h"
#include "platform/number_format.h"

namespace varnel {
namespace {

constexpr uint32_t kCurrentRowColor = 0x00FFFF;  // yellow
constexpr uint32_t kNameColor = 0xF0F0F0;        // light grey
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr int kBarcodeCol = 1;
constexpr int kIdCol = 2;

std::string stockText(int64_t stock) { return big5("貨品庫存量: ") + std::to_string(stock); }

}  // namespace

LineEntryConfig LineEntryConfig::goodsIn() { return LineEntryConfig{}; }

LineEntryConfig LineEntryConfig::goodsOut() {
  LineEntryConfig c;
  c.lookup = Lookup::goodsOut;
  c.trimPickerText = true;
  c.emptyPickMovesToId = false;
  c.scrollOnLookupAppend = true;
  c.goodsOutKeys = true;
  return c;
}

LineEntryConfig LineEntryConfig::transfer() {
  LineEntryConfig c;
  c.lookup = Lookup::transfer;
  c.quantityCol = 3;
  c.nameCol = 4;
  c.emptyPickMovesToId = false;
  c.realTotalOverAllRows = true;
  c.focusBarcodeOnShow = false;
  c.transferChecks = true;
  return c;
}

forms::CellStyle lineEntryCellStyle(const LineEntryConfig& config, int col, int row, int currentRow,
                                    const QColor& fixedColor) {
  forms::CellStyle style;
  if (row == 0) {
    style.background = fixedColor;
  } else if (row == currentRow) {
    style.background = forms::colorFromBgr(kCurrentRowColor);
  } else if (col == config.nameCol) {
    style.background = forms::colorFromBgr(kNameColor);
  } else {
    style.background = forms::colorFromBgr(kWhite);
  }
  style.text = Qt::black;
  style.alignment = col == config.quantityCol ? Qt::AlignRight : Qt::AlignLeft;
  return style;
}

LineEntry::LineEntry(const LineEntryConfig& config, const LineEntryControls& controls, TProductListForm& picker,
                     ClientSession& connection)
    : startupDir(varnel::startupDir),
      readerProgram((QCoreApplication::applicationDirPath() + "/IR_Read").toStdString()),
      config(config),
      ui(controls),
      picker(picker),
      connection(connection) {}

void LineEntry::bind() {
  forms::StringGrid& grid = *ui.grid;
  grid.onKeyDown = [this](int& key) { gridKeyDown(key); };
  grid.onSelectCell = [this](int col, int row, bool& canSelect) { gridSelectCell(col, row, canSelect); };
  grid.onMouseDown = [this](int col, int row) { gridMouseDown(col, row); };
  const QColor fixedColor = grid.palette().color(QPalette::Button);
  grid.onDrawCell = [this, fixedColor](int col, int row, bool, forms::CellStyle& style) {
    style = lineEntryCellStyle(config, col, row, currentRow, fixedColor);
  };
  grid.setColumnAlignment(config.quantityCol, Qt::AlignRight);
  grid.addPopupItem(big5("刪除 (&D)"), [this] { removeLineClick(); });
  ui.barcode->onKeyPress = [this](int& key) { barcodeKeyPress(key); };
}

bool LineEntry::editMode() const { return ui.saveButton->visible(); }

int LineEntry::firstFreeRow() const {
  for (int r = 1; r < ui.grid->rowCount(); ++r) {
    if (ui.grid->cell(0, r).empty()) return r;
  }
  return 0;
}

int LineEntry::appendRow() {
  forms::StringGrid& grid = *ui.grid;
  grid.appendRow();
  const int r = grid.rowCount() - 1;
  for (int c = 0; c < grid.colCount(); ++c) grid.setCell(c, r, "");
  return r;
}

void LineEntry::scrollToLastRow() {
  forms::StringGrid& grid = *ui.grid;
  grid.setTopRow(grid.rowCount() - grid.visibleRowCount());
}

void LineEntry::focusCell(int col, int row, bool selectText) {
  forms::StringGrid& grid = *ui.grid;
  grid.setCursorCell(col, row);
  currentRow = grid.row() > 0 ? grid.row() : row;
  grid.setEditorMode(true);
  grid.setFocus();
  grid.redraw();
  if (selectText) grid.selectEditorText();
}

bool LineEntry::transferLineAllowed() {
  if (!config.transferChecks || !ui.to->enabled()) return true;
  if (ui.from->itemIndex() == ui.to->itemIndex()) {
    ShowMessageBox(big5("分行不能相同."), ui.form);
    return false;
  }
  if (ui.to->itemIndex() < 0) {
    ui.to->setFocus();
    ShowMessageBox(big5("請先選擇調至倉庫"), ui.form);
    return false;
  }
  ui.to->setEnabled(false);
  return true;
}

void LineEntry::gridKeyDown(int& key) {
  if (key != Qt::Key_Return) return;
  key = 0;
  if (!editMode()) return;
  enterCell();
}

void LineEntry::enterCell() {
  forms::StringGrid& grid = *ui.grid;
  if (!transferLineAllowed()) return;
  const int c = grid.col();
  const int r = grid.row();
  if (c < 0 || r < 1) return;
  int newCol = c;
  int newRow = r;
  bool pickerShown = false;
  if (c == kBarcodeCol || c == kIdCol) {
    std::string text = grid.cell(c, r);
    if (config.trimPickerText) text = trimBlanks(text);
    if (c == kBarcodeCol) {
      picker.barcode->setText(text);
    } else {
      // A barcode left from an earlier scan would win over the typed id.
      picker.barcode->setText("");
      picker.id->setText(text);
    }
    if (!text.empty()) picker.startOffset = 0;
    if (!picker.fetchPage()) return;
    bool shown = false;
    auto picked = picker.pick(&shown);
    if (picked) {
      grid.setCell(0, r, picked->oid);
      grid.setCell(kBarcodeCol, r, picked->barcode);
      grid.setCell(kIdCol, r, picked->id);
      grid.setCell(config.nameCol, r, picked->name);
      grid.setCell(config.quantityCol, r, "1");
      if (config.lookup == LineEntryConfig::Lookup::transfer) {
        requestProductShift(connection, parseDecimalInt(picked->oid), branchOid(), destinationOid());
        ui.stockLeft->setCaption(big5("貨品庫存量: ") + FormatAmount(ParseRealText(picked->quantity), true, -1));
      } else {
        ui.stockLeft->setCaption(stockText(ParseIntText(picked->quantity)));
      }
      newCol = config.quantityCol;
      pickerShown = shown;
    } else if (c == kBarcodeCol && config.emptyPickMovesToId) {
      newCol = kIdCol;
    }
  } else if (c == config.quantityCol) {
    newCol = kBarcodeCol;
    newRow = r + 1;
    if (r == grid.rowCount() - 1) {
      appendRow();
      scrollToLastRow();
    }
  } else {
    newCol = c + 1;
  }
  updateTotal();
  focusCell(newCol, newRow, pickerShown);
}

void LineEntry::gridSelectCell(int col, int row, bool& canSelect) {
  canSelect = editMode() && col != 0 && col != config.nameCol;
  if (!canSelect) return;
  currentRow = row;
  ui.grid->redraw();
}

void LineEntry::gridMouseDown(int, int row) {
  if (row < 1) return;
  currentRow = row;
  ui.grid->redraw();
}

void LineEntry::insertItemActionExecute() {
  if (!ui.addItemButton->visible()) return;
  int r = firstFreeRow();
  if (r == 0) {
    r = appendRow();
    scrollToLastRow();
  }
  if (!ui.grid->setCursorCell(kBarcodeCol, r)) return;
  currentRow = r;
  enterCell();
}

void LineEntry::removeLineClick() {
  forms::StringGrid& grid = *ui.grid;
  if (!editMode() || currentRow <= 0 || currentRow >= grid.rowCount() || grid.cell(0, currentRow).empty()) return;
  if (!AskYesNo(big5("刪除貨品 '") + grid.cell(config.nameCol, currentRow) + big5("' 嗎?"), ui.form)) return;
  const bool editorOpen = grid.editorMode();
  grid.setEditorMode(false);
  const int last = grid.rowCount() - 1;
  for (int r = currentRow; r < last; ++r) {
    for (int c = 0; c < grid.colCount(); ++c) grid.setCell(c, r, grid.cell(c, r + 1));
  }
  for (int c = 0; c < grid.colCount(); ++c) grid.setCell(c, last, "");
  updateTotal();
  if (editorOpen) grid.setEditorMode(true);
  grid.redraw();
}

void LineEntry::barcodeKeyPress(int& key) {
  if (key != Qt::Key_Return) return;
  key = 0;
  const std::string code = trimBlanks(ui.barcode->text());
  ui.barcode->setText(code);
  if (code.empty()) {
    ui.saveButton->setFocus();
    return;
  }
  if (!transferLineAllowed()) return;
  const int row = lookupBarcode(code, 1);
  if (row != 0) {
    updateTotal();
    currentRow = row;
    ui.grid->redraw();
  } else {
    ShowMessageBox(big5("找不到條碼."), ui.form);
  }
  ui.barcode->setText("");
}

int LineEntry::lookupBarcode(const std::string& barcode, int32_t n) {
  forms::StringGrid& grid = *ui.grid;
  const auto kind = config.lookup == LineEntryConfig::Lookup::goodsIn ? BarcodeLookupKind::goodsIn
                                                                      : BarcodeLookupKind::stockOut;
  auto stock = requestBarcodeStock(connection, kind, branchOid(), barcode);
  if (!stock) return 0;
  int row = 0;
  for (int r = 1; r < grid.rowCount(); ++r) {
    const std::string& oid = grid.cell(0, r);
    if (!oid.empty() && ParseIntText(oid) == stock->oid) {
      const int64_t sum = int64_t{ParseIntText(grid.cell(config.quantityCol, r))} + n;
      if (sum > INT32_MAX || sum < INT32_MIN) throw ConvertError::notAnInteger(std::to_string(sum));
      grid.setCell(config.quantityCol, r, std::to_string(sum));
      row = r;
      break;
    }
  }
  if (row == 0) {
    if (config.lookup == LineEntryConfig::Lookup::transfer) {
      if (auto shifted = requestProductShift(connection, stock->oid, branchOid(), destinationOid())) {
        stock = shifted;
      }
    }
    row = firstFreeRow();
    const bool appended = row == 0;
    if (appended) row = appendRow();
    grid.setCell(0, row, std::to_string(stock->oid));
    grid.setCell(kBarcodeCol, row, barcode);
    grid.setCell(kIdCol, row, stock->id);
    grid.setCell(config.nameCol, row, stock->name);
    grid.setCell(config.quantityCol, row, std::to_string(n));
    grid.setFixedRows(1);
    if (appended && config.scrollOnLookupAppend) scrollToLastRow();
  }
  ui.stockLeft->setCaption(stockText(stock->quantity));
  return row;
}

void LineEntry::updateTotal() {
  forms::StringGrid& grid = *ui.grid;
  double total = 0;
  for (int r = 1; r < grid.rowCount(); ++r) {
    const std::string& quantity = grid.cell(config.quantityCol, r);
    if (config.realTotalOverAllRows) {
      total += ParseRealText(quantity);
    } else if (!grid.cell(0, r).empty()) {
      total += ParseIntText(quantity);
    }
  }
  ui.totalQuantity->setCaption(FormatAmount(total, true, -1));
}

void LineEntry::readButtonClick() {
  if (!transferLineAllowed()) return;
  namespace fs = std::filesystem;
  std::error_code ignored;
  if (!fs::exists(readerProgram, ignored)) {
    ShowMessageBox(big5("找不到 IR_Read.exe 檔案."), ui.form);
    return;
  }
  const fs::path dataFile = fs::path(startupDir) / "data.txt";
  fs::remove(dataFile, ignored);
  forms::runProgramAndWait(readerProgram);
  if (fs::exists(dataFile, ignored)) {
    std::ifstream in(dataFile, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
      for (const auto& reading : parseReaderFile(bytes)) {
        const int32_t n = parseDecimalInt(reading.quantity);
        if (lookupBarcode(reading.barcode, n) == 0) {
          ShowMessageBox(big5("找不到條碼 '") + reading.barcode + "'.", ui.form);
        }
      }
    } catch (const ConvertError&) {
      // The readings taken before stay, and the total says so.
      updateTotal();
      throw;
    }
  }
  updateTotal();
}

void LineEntry::barcodeActionExecute() {
  if (ui.barcode->visible()) ui.barcode->setFocus();
}

void LineEntry::idActionExecute() {
  if (!editMode()) return;
  int r = firstFreeRow();
  if (r == 0) {
    r = appendRow();
    ui.grid->setFixedRows(1);
    scrollToLastRow();
  }
  focusCell(kBarcodeCol, r, false);
}

}  // namespace varnel
