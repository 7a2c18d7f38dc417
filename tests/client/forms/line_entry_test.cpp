// Line entry on a small editor of its own, in the goods-in, goods-out and
// transfer configurations, against a real server: scans, picks, Enter moves,
// removal, the barcode reader's import and the transfer checks.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "client/forms/line_entry.h"
#include "platform/forms/exception_guard.h"
#include "product_forms_fixture.h"

namespace varnel::test {
namespace {

using forms::Form;
using forms::ScriptedResponder;

// What an editor gives its line entry.
class EntryForm : public Form {
 public:
  // Builds a 600 by 420 form around a 13-row grid: row 0 holds the titles and rows 1 to 12 the
  // lines. A transfer config swaps the last two titles, so 數量 sits in column 3 and 貨品名稱 in column
  // 4, the same quantityCol and nameCol the config table test expects.
  explicit EntryForm(const LineEntryConfig& config) {
    setClientSize(600, 420);
    grid = new forms::StringGrid(this);
    grid->setBounds(8, 80, 584, 300);
    grid->setColCount(5);
    grid->setRowCount(13);
    const bool transfer = config.lookup == LineEntryConfig::Lookup::transfer;
    const char* goodsTitles[] = {"ID", "條碼", "編號", "貨品名稱", "數量"};
    const char* transferTitles[] = {"ID", "條碼", "編號", "數量", "貨品名稱"};
    for (int c = 0; c < 5; ++c) grid->setCell(c, 0, big5(transfer ? transferTitles[c] : goodsTitles[c]));
    // Column 0 holds the product id (tests compare it with std::to_string of the oid), narrowed to
    // 1 pixel so it takes almost no room.
    grid->setColWidth(0, 1);
    grid->setEditing(true);
    grid->setAlwaysShowEditor(true);
    barcode = new forms::Edit(this);
    barcode->setBounds(8, 8, 200, 26);
    stockLeft = new forms::Label(this);
    stockLeft->setBounds(220, 8, 200, 26);
    totalQuantity = new forms::Label(this);
    totalQuantity->setBounds(440, 8, 100, 26);
    saveButton = new forms::Button(this);
    saveButton->setBounds(8, 384, 100, 30);
    addItemButton = new forms::Button(this);
    addItemButton->setBounds(120, 384, 100, 30);
    from = new forms::ComboBox(this);
    from->setBounds(8, 44, 150, 26);
    to = new forms::ComboBox(this);
    to->setBounds(170, 44, 150, 26);
  }

  // The line entry gets the form itself and each of its widgets; open() passes this to LineEntry
  // together with the form's lines.
  LineEntryControls controls() {
    return {this, grid, barcode, stockLeft, totalQuantity, saveButton, addItemButton, from, to};
  }

  DocumentLines lines{12};  // grid rows 1 to 12
  forms::StringGrid* grid;
  forms::Edit* barcode;
  forms::Label* stockLeft;
  forms::Label* totalQuantity;
  forms::Button* saveButton;
  forms::Button* addItemButton;
  forms::ComboBox* from;
  forms::ComboBox* to;
};

class LineEntryTest : public ProductFormsTest {
 protected:
  // Three products with different stock per branch: north holds 3 of A1, 5 of B2 and 9 of C3.
  // These are the figures the 貨品庫存量 captions show later, because from starts at index 0, which is
  // north.
  void SetUp() override {
    ProductFormsTest::SetUp();
    a1 = addProduct("PA1", tools, 10, {{north, 3, 0}, {south, 7, 0}}, "A1", "ITEM A1");
    b2 = addProduct("PB2", tools, 20, {{north, 5, 0}, {south, 15, 0}}, "B2", "ITEM B2");
    c3 = addProduct("PC3", food, 30, {{north, 9, 0}, {south, 21, 0}}, "C3", "ITEM C3");
    setUpProductList(*list, session(), employee());
    // As the document list leaves it: a picker showing the branch's stock.
    list->setMode(ListMode::picker);
    list->branchSelector = -north;
    list->fetchPage();
  }

  // Every test calls this first. It builds a fresh form and entry with two branches in each combo,
  // from on north and to on no choice (-1).
  void open(const LineEntryConfig& config) {
    form = std::make_unique<EntryForm>(config);
    form->from->addItem(big5("北倉"));
    form->from->addItem(big5("南倉"));
    form->to->addItem(big5("北倉"));
    form->to->addItem(big5("南倉"));
    form->from->setItemIndex(0);
    form->to->setItemIndex(-1);
    entry = std::make_unique<LineEntry>(config, form->controls(), form->lines, *list, session());
    // The array is captured by copy, so the lambdas stay valid after open returns. std::max turns
    // an unset index of -1 into 0, so indexing the two-element array stays in range.
    const int32_t oids[] = {north, south};
    entry->branchOid = [this, oids] { return oids[std::max(0, form->from->itemIndex())]; };
    entry->destinationOid = [this, oids] { return oids[std::max(0, form->to->itemIndex())]; };
    // The reader program and its working directory point into the test's temporary directory, so
    // the script from writeReader is what runs.
    entry->startupDir = dir.path();
    entry->readerProgram = dir.file("IR_Read");
    // Binding comes before the cursor is placed; the cursor starts on row 1 in the barcode column.
    entry->bind();
    form->grid->setCursorCell(1, 1);
  }

  void scan(const std::string& code) {
    form->barcode->setText(code);
    forms::pressKey(form->barcode, Qt::Key_Return);
  }

  // Enter in a grid cell, after typing its text.
  void enterAt(int col, int row, const std::string& text) {
    ASSERT_TRUE(forms::typeIntoCell(*form->grid, col, row, text));
    int key = Qt::Key_Return;
    form->grid->onKeyDown(key);
    EXPECT_EQ(key, 0);
  }

  // Writes the reading to a side file and a shell script named IR_Read that copies it to data.txt.
  // The script gets mode 0755 so it can run, which means data.txt only appears once the entry has
  // started the program.
  void writeReader(const std::string& bytes) {
    std::ofstream(dir.file("reading")) << bytes;
    std::ofstream script(dir.file("IR_Read"));
    script << "#!/bin/sh\ncp '" << dir.file("reading") << "' '" << dir.file("data.txt") << "'\n";
    script.close();
    chmod(dir.file("IR_Read").c_str(), 0755);
  }

  std::string g(int col, int row) const { return form->grid->cell(col, row); }

  int32_t a1 = 0, b2 = 0, c3 = 0;
  // entry is declared after form, so it is destroyed first and never outlives the widgets it was
  // given.
  std::unique_ptr<EntryForm> form;
  std::unique_ptr<LineEntry> entry;
};

// The surrounding spaces in " A1 " are trimmed before the lookup. Scanning the same code again
// adds 1 to row 1's quantity instead of using row 2: three scans give 3, total 3, and north's
// stock of 3.
TEST_F(LineEntryTest, ScansMergeIntoOneLine) {
  open(LineEntryConfig::goodsIn());
  ScriptedResponder r;
  scan(" A1 ");
  EXPECT_EQ(g(0, 1), std::to_string(a1));
  EXPECT_EQ(g(1, 1), "A1");
  EXPECT_EQ(g(2, 1), "PA1");
  EXPECT_EQ(g(3, 1), "ITEM A1");
  EXPECT_EQ(g(4, 1), "1");
  EXPECT_EQ(form->grid->fixedRows(), 1);
  scan("A1");
  EXPECT_EQ(g(4, 1), "2");
  scan("A1");
  EXPECT_EQ(g(4, 1), "3");
  EXPECT_EQ(g(0, 2), "");
  EXPECT_EQ(form->totalQuantity->caption(), "3");
  EXPECT_EQ(form->stockLeft->caption(), big5("貨品庫存量: 3"));
  EXPECT_EQ(form->barcode->text(), "");
  EXPECT_EQ(entry->currentRow, 1);

  // An unknown code shows exactly one message and leaves the grid at its 13 rows.
  r.answerWithResult(1);
  scan("ZZ");
  ASSERT_EQ(r.shown().size(), 1u);
  EXPECT_EQ(said(r.shown()[0]), big5("找不到條碼."));
  EXPECT_EQ(form->grid->rowCount(), 13);
}

// Row 1 comes from a scan. Typing A1 in row 2's barcode cell finds one product, takes it without a
// picker and moves to the quantity column. The total is then 1 + 1 = 2; typing 5 there makes it 1
// + 5 = 6 and moves to the barcode cell of row 3.
TEST_F(LineEntryTest, EnterTakesASingleMatchAndAPickAddsALine) {
  open(LineEntryConfig::goodsIn());
  ScriptedResponder r;
  scan("A1");
  enterAt(1, 2, "A1");  // one product: taken without the picker
  EXPECT_TRUE(r.shown().empty());
  EXPECT_EQ(g(0, 2), std::to_string(a1));
  EXPECT_EQ(g(4, 2), "1");
  EXPECT_EQ(g(4, 1), "1");  // picks do not merge
  EXPECT_EQ(form->grid->col(), 4);
  EXPECT_EQ(form->grid->row(), 2);
  EXPECT_EQ(form->stockLeft->caption(), big5("貨品庫存量: 3"));
  EXPECT_EQ(form->totalQuantity->caption(), "2");

  enterAt(4, 2, "5");
  EXPECT_EQ(form->grid->col(), 1);
  EXPECT_EQ(form->grid->row(), 3);
  EXPECT_EQ(form->totalQuantity->caption(), "6");
}

// With a single-line document the grid has 2 rows. Enter on that last quantity appends a third,
// empty row, puts the cursor in its barcode column and turns the editor back on.
TEST_F(LineEntryTest, EnterOnTheLastQuantityAppendsARow) {
  open(LineEntryConfig::goodsIn());
  form->grid->setEditorMode(false);
  form->lines = DocumentLines(1);
  entry->showLines();
  enterAt(1, 1, "B2");
  enterAt(4, 1, "2");
  EXPECT_EQ(form->grid->rowCount(), 3);
  EXPECT_EQ(form->grid->row(), 2);
  EXPECT_EQ(form->grid->col(), 1);
  EXPECT_EQ(g(0, 2), "");
  EXPECT_EQ(entry->currentRow, 2);
  EXPECT_TRUE(form->grid->editorMode());
}

// The A1 entry leaves A1 in the picker's barcode filter. An id typed in column 2 must still find
// PB2, and that lookup clears the filter.
TEST_F(LineEntryTest, TheTypedIdWinsOverABarcodeLeftFromAScan) {
  open(LineEntryConfig::goodsIn());
  enterAt(1, 1, "A1");
  EXPECT_EQ(list->barcode->text(), "A1");
  ScriptedResponder r;
  enterAt(2, 2, "PB2");
  EXPECT_TRUE(r.shown().empty());
  EXPECT_EQ(g(0, 2), std::to_string(b2));
  EXPECT_EQ(list->barcode->text(), "");
}

// One responder serves both cases, so the count of shown pickers grows by one each pass. With
// nothing picked, goods-in moves on to column 2 while goods-out stays in column 1, which matches
// emptyPickMovesToId.
TEST_F(LineEntryTest, NothingPickedMovesOnInGoodsInOnly) {
  struct Case {
    LineEntryConfig config;
    int col;
  };
  const Case cases[] = {{LineEntryConfig::goodsIn(), 2}, {LineEntryConfig::goodsOut(), 1}};
  ScriptedResponder r;
  size_t shown = 0;
  for (const Case& c : cases) {
    open(c.config);
    r.add([](Form& f) { forms::pressKey(&f, Qt::Key_Escape); });  // the empty picker
    enterAt(1, 1, "NOPE");
    EXPECT_EQ(r.shown().size(), ++shown);
    EXPECT_EQ(form->grid->col(), c.col);
    EXPECT_EQ(g(0, 1), "");
    list->barcode->setText("");
    QCoreApplication::processEvents();  // the responder's look at the closed picker
  }
}

// The picker's row 3 is C3. It goes to row 2 with quantity 1 and north's stock of 9, and the
// cursor goes to the quantity. When the add button is hidden, the same action adds nothing.
TEST_F(LineEntryTest, ThePickerShownPicksWithCtrlA) {
  open(LineEntryConfig::goodsIn());
  scan("A1");
  list->barcode->setText("");
  list->fetchPage();
  ScriptedResponder r;
  r.add([this](Form&) {
    list->grid->clearRowSelection();
    list->grid->setSelectionCell(1, 3);
    list->grid->setRowSelected(3, true);
    forms::pressKey(list->grid, Qt::Key_Return);
  });
  entry->insertItemActionExecute();
  EXPECT_EQ(r.shown().size(), 1u);
  EXPECT_EQ(g(0, 2), std::to_string(c3));
  EXPECT_EQ(g(4, 2), "1");
  EXPECT_EQ(form->stockLeft->caption(), big5("貨品庫存量: 9"));
  EXPECT_EQ(form->grid->col(), 4);

  form->addItemButton->setVisible(false);
  entry->insertItemActionExecute();
  EXPECT_EQ(g(0, 3), "");
}

// In goods-in, the id column and the name column (3) refuse the cursor, and Left from column 1
// stays put. Once editMode reports false, no cell takes the cursor or typing, and Return adds no
// line.
TEST_F(LineEntryTest, ColumnZeroAndTheNameTakeNoCursor) {
  open(LineEntryConfig::goodsIn());
  EXPECT_FALSE(form->grid->setCursorCell(0, 1));
  EXPECT_FALSE(form->grid->setCursorCell(3, 1));
  EXPECT_TRUE(form->grid->setCursorCell(4, 1));
  form->grid->setCursorCell(1, 1);
  forms::pressKey(form->grid, Qt::Key_Left);
  EXPECT_EQ(form->grid->col(), 1);

  entry->editMode = [] { return false; };  // view mode
  EXPECT_FALSE(form->grid->setCursorCell(2, 2));
  EXPECT_FALSE(forms::typeIntoCell(*form->grid, 1, 1, "A1"));
  int key = Qt::Key_Return;
  form->grid->onKeyDown(key);
  EXPECT_EQ(g(0, 1), "");
}

// Removing the only line asks for confirmation with the product's name. It then empties the row
// but keeps all 13 rows, and the total drops to 0.
TEST_F(LineEntryTest, RemovingTheOnlyLineLeavesFreeRows) {
  open(LineEntryConfig::goodsIn());
  scan("B2");
  ScriptedResponder r;
  r.answerWithResult(1);
  entry->currentRow = 1;
  form->grid->runPopupItem(0);
  ASSERT_EQ(r.shown().size(), 1u);
  EXPECT_EQ(said(r.shown()[0]), big5("刪除貨品 'ITEM B2' 嗎?"));
  EXPECT_EQ(g(0, 1), "");
  EXPECT_EQ(g(4, 1), "");
  EXPECT_EQ(form->grid->rowCount(), 13);
  EXPECT_EQ(form->totalQuantity->caption(), "0");
}

// The answer of 7 keeps B2 on row 2. The answer of 1 removes it, C3 moves up to row 2 and row 3
// empties, so the total is A1's 1 + C3's 1 = 2.
TEST_F(LineEntryTest, RemovalMovesTheRowsBelowUp) {
  open(LineEntryConfig::goodsIn());
  scan("A1");
  scan("B2");
  scan("C3");
  ScriptedResponder r;
  r.answerWithResult(7);  // no
  entry->currentRow = 2;
  entry->removeLineClick();
  EXPECT_EQ(g(1, 2), "B2");
  r.answerWithResult(1);
  entry->removeLineClick();
  EXPECT_EQ(g(1, 1), "A1");
  EXPECT_EQ(g(1, 2), "C3");
  EXPECT_EQ(g(1, 3), "");
  EXPECT_EQ(form->totalQuantity->caption(), "2");
}

// Readings end in CR or CRLF, and the last "C3,2" has no terminator, so only A1 (3) and B2 (1)
// arrive, total 4. In the second file ZZ is reported and skipped, and A1's 1 merges into row 1: 3
// + 1 = 4.
TEST_F(LineEntryTest, ReaderImportTakesCompleteReadings) {
  open(LineEntryConfig::goodsIn());
  writeReader("A1,3\r\nB2,1\r\nC3,2");
  ScriptedResponder r;
  entry->readButtonClick();
  EXPECT_TRUE(r.shown().empty());
  EXPECT_EQ(g(1, 1), "A1");
  EXPECT_EQ(g(4, 1), "3");
  EXPECT_EQ(g(1, 2), "B2");
  EXPECT_EQ(g(4, 2), "1");
  EXPECT_EQ(g(0, 3), "");
  EXPECT_EQ(form->totalQuantity->caption(), "4");

  // An unknown barcode is named and the import goes on.
  writeReader("ZZ,2\rA1,1\r");
  r.answerWithResult(1);
  entry->readButtonClick();
  ASSERT_EQ(r.shown().size(), 1u);
  EXPECT_EQ(said(r.shown()[0]), big5("找不到條碼 'ZZ'."));
  EXPECT_EQ(g(4, 1), "4");
}

// The cases run in turn on one form, so row 1 builds up: the first adds 2 and stops at "x". The
// second adds 2147483645 for 2147483647 and stops at the empty count. In the third, one more would
// make 2147483648, so the import stops with row 1 unchanged, and nothing is ever sent to the
// server.
TEST_F(LineEntryTest, ABadReadingStopsTheImportAndKeepsWhatCameBefore) {
  open(LineEntryConfig::goodsIn());
  struct Case {
    const char* file;
    const char* message;
    const char* firstQuantity;
  };
  const Case cases[] = {
      {"A1,2\rB2,x\rC3,1\r", "'x' is not a valid integer value", "2"},
      {"A1,2147483645\rB2,\r", "'' is not a valid integer value", "2147483647"},
      {"A1,1\rC3,1\r", "'2147483648' is not a valid integer value", "2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    writeReader(c.file);
    ScriptedResponder r;
    r.answerWithResult(1);
    forms::runGuarded([this] { entry->readButtonClick(); });
    ASSERT_EQ(r.shown().size(), 1u);
    EXPECT_EQ(said(r.shown()[0]), c.message);
    EXPECT_EQ(g(4, 1), c.firstQuantity);
    EXPECT_EQ(g(1, 2), "");
    EXPECT_EQ(session().connection().sendUsed, 0u);
  }
}

// data.txt already exists, but with the program missing it is not read: the message is shown and
// no line is added.
TEST_F(LineEntryTest, ReaderProgramMissing) {
  open(LineEntryConfig::goodsIn());
  entry->readerProgram = dir.file("none");
  std::ofstream(dir.file("data.txt")) << "A1,1\r";
  ScriptedResponder r;
  r.answerWithResult(1);
  entry->readButtonClick();
  ASSERT_EQ(r.shown().size(), 1u);
  EXPECT_EQ(said(r.shown()[0]), big5("找不到 IR_Read.exe 檔案."));
  EXPECT_EQ(g(0, 1), "");
}

// Transfers check the branches before taking a product. With no destination chosen the lookup is
// refused; with the destination equal to the source (both north) both typing and scanning are
// refused, and the scanned code stays in the edit.
TEST_F(LineEntryTest, TransferChecksTheBranchesAndLocksTheDestination) {
  open(LineEntryConfig::transfer());
  ScriptedResponder r;
  r.answerWithResult(1);
  enterAt(1, 1, "A1");
  r.answerWithResult(1);
  form->to->setItemIndex(0);
  enterAt(1, 1, "A1");
  r.answerWithResult(1);
  scan("A1");
  ASSERT_EQ(r.shown().size(), 3u);
  EXPECT_EQ(said(r.shown()[0]), big5("請先選擇調至倉庫"));
  EXPECT_EQ(said(r.shown()[1]), big5("分行不能相同."));
  EXPECT_EQ(said(r.shown()[2]), big5("分行不能相同."));
  EXPECT_EQ(form->barcode->text(), "A1");  // kept for another try
  EXPECT_EQ(g(0, 1), "");

  // With two different branches the line is taken and the destination combo locks. The quantity
  // lands in column 3 and the name in column 4.
  form->to->setItemIndex(1);
  enterAt(1, 1, "A1");
  EXPECT_FALSE(form->to->enabled());
  EXPECT_EQ(g(0, 1), std::to_string(a1));
  EXPECT_EQ(g(3, 1), "1");
  EXPECT_EQ(g(4, 1), "ITEM A1");
  EXPECT_EQ(form->grid->col(), 3);
  EXPECT_EQ(form->stockLeft->caption(), big5("貨品庫存量: 3"));

  // Two scans of B2 merge into row 2 with 2, so the total is 1 + 2 = 3, and the caption shows
  // north's stock of 5.
  scan("B2");
  scan("B2");
  EXPECT_EQ(g(3, 2), "2");
  EXPECT_EQ(g(4, 2), "ITEM B2");
  EXPECT_EQ(form->stockLeft->caption(), big5("貨品庫存量: 5"));
  EXPECT_EQ(form->totalQuantity->caption(), "3");
  EXPECT_FALSE(form->grid->setCursorCell(4, 1));  // the name column
  EXPECT_EQ(r.shown().size(), 3u);
}

// In goods-out, the id action from a quantity moves to the barcode column of the next row. The
// focus check accepts a window that never became active, as in a headless run.
TEST_F(LineEntryTest, GoodsOutKeys) {
  open(LineEntryConfig::goodsOut());
  scan("A1");
  form->grid->setCursorCell(4, 1);
  entry->idActionExecute();
  EXPECT_EQ(form->grid->row(), 2);
  EXPECT_EQ(form->grid->col(), 1);
  EXPECT_EQ(entry->currentRow, 2);
  form->show();
  entry->barcodeActionExecute();
  EXPECT_TRUE(form->barcode->hasFocus() || !form->isActiveWindow());
}

TEST(LineEntryConfigTable, EachEditorsDifferences) {
  const LineEntryConfig in = LineEntryConfig::goodsIn();
  const LineEntryConfig out = LineEntryConfig::goodsOut();
  const LineEntryConfig shift = LineEntryConfig::transfer();
  EXPECT_EQ(std::make_pair(in.quantityCol, in.nameCol), std::make_pair(4, 3));
  EXPECT_EQ(std::make_pair(out.quantityCol, out.nameCol), std::make_pair(4, 3));
  EXPECT_EQ(std::make_pair(shift.quantityCol, shift.nameCol), std::make_pair(3, 4));
  EXPECT_EQ((std::vector<bool>{in.trimPickerText, out.trimPickerText, shift.trimPickerText}),
            (std::vector<bool>{false, true, false}));
  EXPECT_EQ((std::vector<bool>{in.emptyPickMovesToId, out.emptyPickMovesToId, shift.emptyPickMovesToId}),
            (std::vector<bool>{true, false, false}));
  EXPECT_EQ((std::vector<bool>{in.scrollOnLookupAppend, out.scrollOnLookupAppend, shift.scrollOnLookupAppend}),
            (std::vector<bool>{false, true, false}));
  EXPECT_EQ((std::vector<bool>{in.realTotalOverAllRows, out.realTotalOverAllRows, shift.realTotalOverAllRows}),
            (std::vector<bool>{false, false, true}));
  EXPECT_EQ((std::vector<bool>{in.focusBarcodeOnShow, out.focusBarcodeOnShow, shift.focusBarcodeOnShow}),
            (std::vector<bool>{true, true, false}));
  EXPECT_EQ((std::vector<bool>{in.goodsOutKeys, out.goodsOutKeys, shift.goodsOutKeys}),
            (std::vector<bool>{false, true, false}));
  EXPECT_EQ((std::vector<bool>{in.transferChecks, out.transferChecks, shift.transferChecks}),
            (std::vector<bool>{false, false, true}));
}

// The current row is 2. The title row gets the fixed colour, and the current row wins over the
// name column, so (3, 2) is yellow. The name column is light grey and other cells white; only the
// quantity column is right-aligned, in both configs.
TEST(LineEntryDrawing, TitleCurrentRowNameColumnAndTheRest) {
  const QColor fixed(0xC0, 0xC0, 0xC0);
  struct Case {
    LineEntryConfig config;
    int col, row;
    QColor background;
    Qt::Alignment alignment;
  };
  const Case cases[] = {
      {LineEntryConfig::goodsIn(), 4, 0, fixed, Qt::AlignRight},
      {LineEntryConfig::goodsIn(), 3, 2, QColor(0xFF, 0xFF, 0x00), Qt::AlignLeft},   // current row
      {LineEntryConfig::goodsIn(), 3, 1, QColor(0xF0, 0xF0, 0xF0), Qt::AlignLeft},   // name column
      {LineEntryConfig::goodsIn(), 1, 1, QColor(0xFF, 0xFF, 0xFF), Qt::AlignLeft},
      {LineEntryConfig::transfer(), 4, 1, QColor(0xF0, 0xF0, 0xF0), Qt::AlignLeft},
      {LineEntryConfig::transfer(), 3, 1, QColor(0xFF, 0xFF, 0xFF), Qt::AlignRight},
  };
  for (const Case& c : cases) {
    forms::CellStyle style = lineEntryCellStyle(c.config, c.col, c.row, 2, fixed);
    EXPECT_EQ(style.background, c.background) << c.col << "," << c.row;
    EXPECT_EQ(style.text, QColor(Qt::black));
    EXPECT_EQ(style.alignment, c.alignment) << c.col << "," << c.row;
  }
}

TEST_F(LineEntryTest, Screenshot) {
  open(LineEntryConfig::goodsIn());
  scan("A1");
  scan("B2");
  scan("B2");
  form->show();
  // Shots go to the directory in VARNEL_SHOTS when it is set, else to the working directory.
  const char* dirName = std::getenv("VARNEL_SHOTS");
  EXPECT_TRUE(renderToPng(*form, (dirName ? std::string(dirName) + "/" : std::string()) + "line_entry.png"));
}

}  // namespace
}  // namespace varnel::test
