/*
 * Implements line entry for the goods-in, goods-out and transfer editors. Three preset configs
 * differ in the look-up kind, the column layout and a few switches, and free functions paint, fill
 * and size the grid from a DocumentLines. LineEntry hooks the grid and the barcode edit in bind().
 * Each handler then changes the lines first and redraws them through showDocumentLine or
 * showLines, and updateTotal refreshes the total label. Enter walks the cursor from barcode or id
 * to quantity, then to the next row's barcode, running the product picker on the barcode and id
 * columns. The barcode edit and the reader import both go through lookupBarcode, which asks the
 * server for stock and merges the code into the lines.
 */
#include "client/forms/line_entry.h"

#include <QCoreApplication>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "client/forms/client_globals.h"
#include "client/forms/figure_controls.h"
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

// Caption for the stock label after a look-up or a goods-in or goods-out pick; the count is plain
// decimal, while a transfer pick formats it with FormatAmount instead.
std::string stockText(int64_t stock) { return big5("貨品庫存量: ") + std::to_string(stock); }

}  // namespace

// Goods in keeps every default of LineEntryConfig: the goods-in look-up, quantity in column 4 and
// name in column 3.
LineEntryConfig LineEntryConfig::goodsIn() { return LineEntryConfig{}; }

// Same columns as goods in; only the look-up kind, trimmed picker text, an empty pick staying in
// column 1, scrolling to lines a look-up appends and the F5/F7 keys differ.
LineEntryConfig LineEntryConfig::goodsOut() {
  LineEntryConfig c;
  c.lookup = Lookup::goodsOut;
  c.trimPickerText = true;
  c.emptyPickMovesToId = false;
  c.scrollOnLookupAppend = true;
  c.goodsOutKeys = true;
  return c;
}

// Swaps the quantity and name columns (quantity 3, name 4) and adds the source/destination checks;
// the total sums reals over every row.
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

// The title row wins over the current row, which wins over the name column: with nameCol 3 and
// currentRow 2, cell (3, 2) is yellow and cell (3, 5) light grey.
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

namespace {

// Writes line i into grid row i + 1 and touches no width. Column 0 gets the product object id only
// for a real line (isLine), so a free row shows it empty.
void setLineCells(forms::StringGrid& grid, const DocumentLines& lines, const LineEntryConfig& config, size_t i) {
  const DocumentLine& line = lines[i];
  const int r = static_cast<int>(i) + 1;
  grid.setCell(0, r, line.isLine() ? std::to_string(line.productOid) : std::string());
  grid.setCell(kBarcodeCol, r, line.barcode);
  grid.setCell(kIdCol, r, line.productId);
  grid.setCell(config.nameCol, r, line.productName);
  grid.setCell(config.quantityCol, r, line.quantity);
}

}  // namespace

void showDocumentLine(forms::StringGrid& grid, const DocumentLines& lines, const LineEntryConfig& config, size_t i) {
  setLineCells(grid, lines, config, i);
  // Only a line its columns cut makes them fit again: a scan measures one
  // line, not every line of the document.
  const int nameWidth = grid.colWidth(config.nameCol);
  // A quantity wider than its column always refits. A name refits only when the name column was
  // shrunk below config.nameWidth and this name no longer fits, because fitQuantityColumn never
  // makes the name column wider than config.nameWidth.
  if (grid.widthToShow(lines[i].quantity) > grid.colWidth(config.quantityCol) ||
      (nameWidth < config.nameWidth && grid.widthToShow(lines[i].productName) > nameWidth)) {
    fitQuantityColumn(grid, lines, config);
  }
}

// One grid row per line plus the title row; the columns are fitted once for all lines rather than
// once per line.
void showDocumentLines(forms::StringGrid& grid, const DocumentLines& lines, const LineEntryConfig& config) {
  grid.setRowCount(static_cast<int>(lines.size()) + 1);
  for (size_t i = 0; i < lines.size(); ++i) setLineCells(grid, lines, config, i);
  fitQuantityColumn(grid, lines, config);
}

void fitQuantityColumn(forms::StringGrid& grid, const DocumentLines& lines, const LineEntryConfig& config) {
  // Starts from the configured width or the title's width, whichever is wider, then takes the
  // widest quantity text of any line.
  int quantity = std::max(config.quantityWidth, grid.widthToShow(grid.cell(config.quantityCol, 0)));
  for (size_t i = 0; i < lines.size(); ++i) quantity = std::max(quantity, grid.widthToShow(lines[i].quantity));
  // Every column except quantity and name keeps its width and counts against the room.
  int others = 0;
  for (int c = 0; c < grid.colCount(); ++c) {
    if (c != config.quantityCol && c != config.nameCol) others += grid.colWidth(c);
  }
  // The columns keep the width they had together, so the grid still prints
  // on an upright slip, and never pass the grid.
  const int room = std::min(grid.columnsRoom(), others + config.quantityWidth + config.nameWidth);
  int name = config.nameWidth;
  // With others 300, the default widths and columnsRoom 900, room is min(900, 780) = 780. A
  // quantity needing 120 gives excess 300 + 120 + 400 - 780 = 40. If the widest name needs 350,
  // the name column gets max(350, 360) = 360. If it needs 390, the column gets 390 and the grid
  // scrolls.
  const int excess = others + quantity + name - room;
  if (excess > 0) {
    int widestName = grid.widthToShow(grid.cell(config.nameCol, 0));
    for (size_t i = 0; i < lines.size(); ++i) widestName = std::max(widestName, grid.widthToShow(lines[i].productName));
    name = std::max(std::min(widestName, config.nameWidth), name - excess);
  }
  grid.setColWidth(config.quantityCol, quantity);
  grid.setColWidth(config.nameCol, name);
}

std::string documentTotalText(const DocumentLines& lines, const LineEntryConfig& config) {
  return FormatAmount(lines.total(config.realTotalOverAllRows), true, -1);
}

// Copies config and the controls struct and borrows lines, picker and connection; nothing is
// hooked until bind(). The editor must set branchOid, and for transfers destinationOid, before any
// look-up, since calling an empty std::function throws std::bad_function_call.
LineEntry::LineEntry(const LineEntryConfig& config, const LineEntryControls& controls, DocumentLines& lines,
                     TProductListForm& picker, ClientSession& connection)
    : startupDir(varnel::startupDir),
      readerProgram((QCoreApplication::applicationDirPath() + "/IR_Read").toStdString()),
      config(config),
      ui(controls),
      lines(lines),
      picker(picker),
      connection(connection) {}

// Run once, after construction and before the editor is used: it replaces the grid's and the
// barcode edit's handlers and shows the lines. The title colour is read from the palette here,
// once, and captured by the draw handler.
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
  grid.onCellEdited = [this](int col, int row) { cellEdited(col, row); };
  ui.barcode->onKeyPress = [this](int& key) { barcodeKeyPress(key); };
  showLines();
}

// Copies typed text back into its line at once. Rows outside the lines (the title, any grid row
// past lines.size()) are ignored, and columns other than barcode, id and quantity change nothing.
void LineEntry::cellEdited(int col, int row) {
  if (row < 1 || static_cast<size_t>(row) > lines.size()) return;
  DocumentLine& line = lines[static_cast<size_t>(row) - 1];
  const std::string& text = ui.grid->cell(col, row);
  if (col == kBarcodeCol) {
    line.barcode = text;
  } else if (col == kIdCol) {
    line.productId = text;
  } else if (col == config.quantityCol) {
    line.quantity = text;
    // Widens the column, and the open editor with it, as the figure grows.
    fitQuantityColumn(*ui.grid, lines, config);
  }
}

// lines.appendFree gives the new free line's index; the grid gains one row at its end so that grid
// row i + 1 still shows line i.
int LineEntry::appendRow() {
  const size_t i = lines.appendFree();
  ui.grid->appendRow();
  showDocumentLine(*ui.grid, lines, config, i);
  return static_cast<int>(i) + 1;
}

// Puts the last grid row at the bottom of the view: 30 rows with 10 visible sets the top row to
// 20.
void LineEntry::scrollToLastRow() {
  forms::StringGrid& grid = *ui.grid;
  grid.setTopRow(grid.rowCount() - grid.visibleRowCount());
}

void LineEntry::focusCell(int col, int row, bool selectText) {
  forms::StringGrid& grid = *ui.grid;
  grid.setCursorCell(col, row);
  // When the grid has no current row (0 or below), the requested row is highlighted instead.
  currentRow = grid.row() > 0 ? grid.row() : row;
  // The grid first, then its in-place editor: what is typed next goes into
  // the cell, replacing its text when selectText (a pick through the shown
  // picker leaves "1" there to be typed over).
  grid.setFocus();
  grid.setEditorMode(true);
  if (QLineEdit* editor = grid.inPlaceEditor()) editor->setFocus();
  grid.redraw();
  if (selectText) grid.selectEditorText();
}

// Other kinds always pass, and so does a transfer whose destination is already locked. Otherwise
// equal selections are refused first, then a missing destination, and a passing check disables the
// destination so later lines skip the checks.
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

// Return is swallowed (key 0) even in view mode, so the grid never handles it itself; only edit
// mode takes the Enter step.
void LineEntry::gridKeyDown(int& key) {
  if (key != Qt::Key_Return) return;
  key = 0;
  if (!editMode()) return;
  enterCell();
}

// One step of Enter. In the barcode or id column it runs the picker on the cell's text and moves
// to the quantity after a pick. In the quantity column it moves to the next row's barcode. Any
// other column moves one to the right. A refused transfer or failed fetch returns early without
// touching total or cursor.
void LineEntry::enterCell() {
  forms::StringGrid& grid = *ui.grid;
  if (!transferLineAllowed()) return;
  const int c = grid.col();
  const int r = grid.row();
  if (c < 0 || r < 1) return;
  int newCol = c;
  int newRow = r;
  bool pickerShown = false;
  const size_t i = static_cast<size_t>(r) - 1;
  if (c == kBarcodeCol || c == kIdCol) {
    std::string text = c == kBarcodeCol ? lines[i].barcode : lines[i].productId;
    if (config.trimPickerText) text = trimBlanks(text);
    if (c == kBarcodeCol) {
      picker.barcode->setText(text);
    } else {
      // A barcode left from an earlier scan would win over the typed id.
      picker.barcode->setText("");
      picker.id->setText(text);
    }
    // Only a non-empty search text resets the picker's startOffset to 0; an empty one leaves the
    // picker where it was.
    if (!text.empty()) picker.startOffset = 0;
    if (!picker.fetchPage()) return;
    bool shown = false;
    auto picked = picker.pick(&shown);
    if (picked) {
      // A pick replaces the whole line, whatever was typed, with the picked product and quantity
      // "1".
      lines[i] = DocumentLine{picked->oid, picked->barcode, picked->id, picked->name, "1"};
      showDocumentLine(grid, lines, config, i);
      if (config.lookup == LineEntryConfig::Lookup::transfer) {
        requestProductShift(connection, picked->oid, branchOid(), destinationOid());
        ui.stockLeft->setCaption(big5("貨品庫存量: ") + FormatAmount(picked->stock, true, -1));
      } else {
        ui.stockLeft->setCaption(stockText(picked->stock));
      }
      newCol = config.quantityCol;
      pickerShown = shown;
    } else if (c == kBarcodeCol && config.emptyPickMovesToId) {
      newCol = kIdCol;
    }
  } else if (c == config.quantityCol) {
    newCol = kBarcodeCol;
    newRow = r + 1;
    // Enter on the quantity of the last grid row appends a free row, so the cursor always has a
    // next row.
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
  // Column 0 and the name column never take the cursor, and in view mode no cell does; a refused
  // selection leaves currentRow as it was.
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

// Ctrl+A: the barcode cell of the first free line, appended when none is free, then one Enter step
// there, which runs the picker on that cell's text. Stops when the grid refuses the cell.
void LineEntry::insertItemActionExecute() {
  if (!ui.addItemButton->visible()) return;
  int r = static_cast<int>(lines.firstFree()) + 1;
  if (lines.firstFree() == lines.size()) {
    r = appendRow();
    scrollToLastRow();
  }
  if (!ui.grid->setCursorCell(kBarcodeCol, r)) return;
  currentRow = r;
  enterCell();
}

// Acts only in edit mode, only on a row with a real line and only after the user confirms. The
// in-place editor is closed while the lines are removed and reshown, and is reopened only if it
// was open.
void LineEntry::removeLineClick() {
  forms::StringGrid& grid = *ui.grid;
  if (!editMode() || currentRow <= 0 || static_cast<size_t>(currentRow) > lines.size()) return;
  const size_t i = static_cast<size_t>(currentRow) - 1;
  if (!lines[i].isLine()) return;
  if (!AskYesNo(big5("刪除貨品 '") + lines[i].productName + big5("' 嗎?"), ui.form)) return;
  const bool editorOpen = grid.editorMode();
  grid.setEditorMode(false);
  lines.remove(i);
  showLines();
  updateTotal();
  if (editorOpen) grid.setEditorMode(true);
  grid.redraw();
}

// An empty code sends the focus to the save button. Otherwise one of the product is looked up and
// merged, and its row highlighted. The edit is cleared whether or not the code was found, but
// keeps the trimmed code when a transfer check refuses.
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
  const ReadAnswer<int> row = lookupBarcode(code, 1);
  if (row) {
    updateTotal();
    currentRow = *row;
    ui.grid->redraw();
  } else {
    ShowMessageBox(failureText(row, big5("找不到條碼.")), ui.form);
  }
  ui.barcode->setText("");
}

// Goods in asks with the goods-in kind, the other two with stock-out, always for branchOid(). For
// transfers, a product on no line yet is asked again with requestProductShift; its answer replaces
// the stock only when it comes. lines.add merges n into the product's line or places a new one,
// and the grid gains a row only when a line was appended.
ReadAnswer<int> LineEntry::lookupBarcode(const std::string& barcode, int32_t n) {
  forms::StringGrid& grid = *ui.grid;
  const auto kind = config.lookup == LineEntryConfig::Lookup::goodsIn ? BarcodeLookupKind::goodsIn
                                                                      : BarcodeLookupKind::stockOut;
  auto stock = requestBarcodeStock(connection, kind, branchOid(), barcode);
  if (!stock) return ReadAnswer<int>::failureOf(stock);
  bool known = false;
  for (size_t i = 0; i < lines.size(); ++i) known = known || lines[i].productOid == stock->oid;
  if (!known && config.lookup == LineEntryConfig::Lookup::transfer) {
    if (auto shifted = requestProductShift(connection, stock->oid, branchOid(), destinationOid())) stock = shifted;
  }
  const DocumentLines::Placed placed = lines.add(stock->oid, barcode, stock->id, stock->name, n);
  if (placed.appended) grid.appendRow();
  showDocumentLine(grid, lines, config, placed.index);
  if (!placed.merged) {
    grid.setFixedRows(1);
    if (placed.appended && config.scrollOnLookupAppend) scrollToLastRow();
  }
  // For transfers this is the second answer's quantity when that answer came.
  ui.stockLeft->setCaption(stockText(stock->quantity));
  return static_cast<int>(placed.index) + 1;
}

void LineEntry::updateTotal() { showFigure(*ui.totalQuantity, ui.totalLabel, documentTotalText(lines, config)); }

// Imports a barcode reader. A missing program stops before anything is deleted; otherwise any old
// data.txt is removed first so a stale file is never read, and the reader is run and waited for.
// Each reading is then looked up with its quantity. An unknown barcode is reported and the import
// goes on, while a refusal stops it.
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
        const ReadAnswer<int> row = lookupBarcode(reading.barcode, n);
        if (row) continue;
        if (!row.refusal().empty()) {
          // The server refuses every look-up for the same reason: told once.
          ShowMessageBox(row.refusal(), ui.form);
          break;
        }
        ShowMessageBox(big5("找不到條碼 '") + reading.barcode + "'.", ui.form);
      }
    } catch (const ConvertError&) {
      // The readings taken before stay, and the total says so.
      updateTotal();
      throw;
    }
  }
  // Also runs when the reader left no data.txt.
  updateTotal();
}

void LineEntry::barcodeActionExecute() {
  if (ui.barcode->visible()) ui.barcode->setFocus();
}

// F7: the barcode cell of the first free line, appended when none is free. Unlike Ctrl+A it checks
// edit mode instead of the button, opens no picker and selects no text.
void LineEntry::idActionExecute() {
  if (!editMode()) return;
  int r = static_cast<int>(lines.firstFree()) + 1;
  if (lines.firstFree() == lines.size()) {
    r = appendRow();
    ui.grid->setFixedRows(1);
    scrollToLastRow();
  }
  focusCell(kBarcodeCol, r, false);
}

}  // namespace varnel
