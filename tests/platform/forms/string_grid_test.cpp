// The string grid's rules in its list and editor roles, on small forms driven
// offscreen.
#include "platform/forms/string_grid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/big5_text.h"
#include "platform/forms/exception_guard.h"
#include "platform/forms/form.h"
#include "platform/forms/qt_text.h"
#include "platform/forms/test_support.h"
#include "platform/print/grid_snapshot.h"
#include "support/temp_dir.h"

namespace varnel::forms {
namespace {

// A product-list-like grid: five columns, titles in row 0, some data rows.
struct ListForm {
  explicit ListForm(int dataRows) {
    form.setClientSize(760, 400);
    grid = new StringGrid(&form, "TAdvStringGrid");
    grid->setBounds(0, 0, 760, 400);
    grid->setColCount(5);
    const char* titles[] = {"ID", "條碼", "編號", "名稱", "數量"};
    const int widths[] = {1, 100, 100, 400, 80};
    for (int c = 0; c < 5; ++c) {
      grid->setCell(c, 0, big5(titles[c]));
      grid->setColWidth(c, widths[c]);
    }
    grid->setRowSelect(true);
    grid->setMultiRowSelect(true);
    grid->setColumnAlignment(4, Qt::AlignRight);
    for (int r = 1; r <= dataRows; ++r) {
      grid->appendRow();
      grid->setCell(0, r, std::to_string(100 + r));
      grid->setCell(1, r, "47100" + std::to_string(r));
      grid->setCell(2, r, "P" + std::to_string(r));
      grid->setCell(3, r, big5("貨品") + std::to_string(r));
      grid->setCell(4, r, std::to_string(r * 300));
    }
    if (dataRows > 0) grid->setFixedRows(1);
    form.show();
  }
  Form form;
  StringGrid* grid;
};

class StringGridTest : public testing::Test {
 protected:
  void SetUp() override {
    setExceptionDisplay([this](const std::string& message) { messages.push_back(message); });
  }
  void TearDown() override { setExceptionDisplay({}); }

  test::TempDir dir;
  std::vector<std::string> messages;
};

TEST_F(StringGridTest, TitleRowIsRowZeroAndSurvivesCuttingToIt) {
  ListForm list(3);
  StringGrid& grid = *list.grid;
  EXPECT_EQ(grid.rowCount(), 4);
  EXPECT_EQ(grid.fixedRows(), 1);
  EXPECT_EQ(grid.cell(3, 0), big5("名稱"));
  EXPECT_TRUE(grid.horizontalHeader()->isVisible());
  EXPECT_EQ(grid.horizontalHeader()->model()->headerData(3, Qt::Horizontal).toString(),
            QString::fromUtf8("名稱"));
  EXPECT_EQ(grid.colWidth(0), 1) << "the hidden id column stays a real one-pixel column";

  grid.setRowCount(1);  // cut to the title row
  EXPECT_EQ(grid.rowCount(), 1);
  EXPECT_EQ(grid.fixedRows(), 0);
  EXPECT_EQ(grid.cell(3, 0), big5("名稱"));
  EXPECT_FALSE(grid.horizontalHeader()->isVisible()) << "the title row is an ordinary row now";
  grid.setFixedRows(1);
  EXPECT_EQ(grid.fixedRows(), 0) << "one fixed row needs a data row";
  grid.setRowCount(0);
  EXPECT_EQ(grid.rowCount(), 1) << "the title row always stays";
  grid.appendRow();
  EXPECT_EQ(grid.cell(1, 1), "") << "a new row is empty";
  grid.setFixedRows(1);
  EXPECT_EQ(grid.fixedRows(), 1);
  EXPECT_THROW(grid.cell(5, 0), std::out_of_range);
}

TEST_F(StringGridTest, DeletingARowMovesTheRowsBelowUp) {
  ListForm list(3);
  list.grid->deleteRow(2);
  EXPECT_EQ(list.grid->rowCount(), 3);
  EXPECT_EQ(list.grid->cell(2, 1), "P1");
  EXPECT_EQ(list.grid->cell(2, 2), "P3");
}

// A form finds the typed row a grid row shows by its tag, so the tag must go
// wherever its row goes.
TEST_F(StringGridTest, RowTagsMoveWithTheirRows) {
  ListForm list(3);  // P1, P2, P3
  StringGrid& grid = *list.grid;
  for (int r = 1; r <= 3; ++r) grid.setRowTag(r, 10 * r);
  grid.setSortable(true);
  clickGridCell(grid, 2, 0);
  clickGridCell(grid, 2, 0);  // descending: P3, P2, P1
  ASSERT_EQ(grid.cell(2, 1), "P3");
  EXPECT_EQ(grid.rowTag(1), 30);
  EXPECT_EQ(grid.rowTag(3), 10);
  grid.insertRow(1);
  EXPECT_EQ(grid.cell(2, 1), "");
  EXPECT_EQ(grid.rowTag(1), -1) << "a new row has no tag";
  EXPECT_EQ(grid.rowTag(2), 30);
  grid.deleteRow(3);  // P2
  EXPECT_EQ(grid.cell(2, 3), "P1");
  EXPECT_EQ(grid.rowTag(3), 10);
  grid.appendRow();
  EXPECT_EQ(grid.rowTag(4), -1);
  grid.setRows({{"ID"}, {"1"}});
  EXPECT_EQ(grid.rowTag(1), -1) << "new rows, new tags";
  EXPECT_THROW(grid.rowTag(2), std::out_of_range);
}

TEST_F(StringGridTest, RowsAreSelectedByClicksAndByCode) {
  ListForm list(5);
  StringGrid& grid = *list.grid;
  clickGridCell(grid, 2, 2);
  EXPECT_EQ(grid.selectionTop(), 2);
  EXPECT_EQ(grid.selectedRowCount(), 1);
  clickGridCell(grid, 2, 4, Qt::ControlModifier);
  EXPECT_EQ(grid.selectedRowCount(), 2) << "Ctrl+click adds a row";
  EXPECT_TRUE(grid.rowSelected(2));
  EXPECT_TRUE(grid.rowSelected(4));
  EXPECT_EQ(grid.selectionTop(), 4);
  grid.clearRowSelection();
  EXPECT_EQ(grid.selectedRowCount(), 0);
  grid.setRowSelected(1, true);
  EXPECT_EQ(grid.selectedRowCount(), 1);
  EXPECT_TRUE(grid.rowSelected(1));
  grid.setRowSelected(0, true);
  EXPECT_FALSE(grid.rowSelected(0)) << "the fixed title row is never selected";
}

TEST_F(StringGridTest, DoubleClickKnowsTheCellUnderTheMouse) {
  ListForm list(3);
  std::pair<int, int> clicked{-1, -1};
  list.grid->onDblClick = [&] { clicked = list.grid->cellUnderMouse(); };
  doubleClickGridCell(*list.grid, 3, 2);
  EXPECT_EQ(clicked, (std::pair<int, int>(3, 2)));
}

TEST_F(StringGridTest, EnterInTheGridGoesToOnKeyDownAndActionKeysComeFirst) {
  ListForm list(3);
  int enters = 0, inserts = 0;
  list.grid->onKeyDown = [&](int& key) {
    if (key == Qt::Key_Return) {
      ++enters;
      key = 0;
    }
  };
  list.form.actionList().add(big5("加入 F2"), Qt::Key_F2, [&] { ++inserts; });
  list.grid->setFocus();
  list.grid->setCursorCell(1, 1);
  pressKey(list.grid, Qt::Key_Return);
  pressKey(list.grid, Qt::Key_F2);
  EXPECT_EQ(enters, 1);
  EXPECT_EQ(inserts, 1);
  EXPECT_FALSE(list.grid->editorMode());
}

// A product-editor-like grid: columns 0 to 2 fixed, only column 3 editable,
// refused entirely in view mode.
struct EditorForm {
  EditorForm() {
    form.setClientSize(600, 300);
    grid = new StringGrid(&form);
    grid->setBounds(0, 0, 600, 300);
    grid->setColCount(4);
    grid->setRowCount(4);
    const char* titles[] = {"ID", "名稱", "庫存量", "最低存量"};
    for (int c = 0; c < 4; ++c) grid->setCell(c, 0, big5(titles[c]));
    for (int r = 1; r < 4; ++r) {
      grid->setCell(1, r, big5("分店") + std::to_string(r));
      grid->setCell(2, r, "0");
      grid->setCell(3, r, "0");
    }
    grid->setFixedRows(1);
    grid->setFixedCols(3);
    grid->setEditing(true);
    grid->setAlwaysShowEditor(true);
    grid->onSelectCell = [this](int col, int row, bool& canSelect) {
      asked.emplace_back(col, row);
      if (viewMode) canSelect = false;
    };
    form.show();
  }
  Form form;
  StringGrid* grid;
  bool viewMode = false;
  std::vector<std::pair<int, int>> asked;
};

TEST_F(StringGridTest, EveryCursorMoveFromCodeOrUserPassesTheVeto) {
  EditorForm e;
  StringGrid& grid = *e.grid;
  EXPECT_TRUE(grid.setCursorCell(3, 1));
  EXPECT_EQ(e.asked, (std::vector<std::pair<int, int>>{{3, 1}}));
  EXPECT_FALSE(grid.setCursorCell(2, 2)) << "fixed columns are never selected";
  grid.setRow(2);
  EXPECT_EQ(grid.row(), 2);
  e.viewMode = true;
  grid.setRow(3);
  EXPECT_EQ(grid.row(), 2) << "the veto holds for code";
  grid.setEditorMode(false);
  grid.setFocus();
  pressKey(&grid, Qt::Key_Down);
  EXPECT_EQ(grid.row(), 2) << "the veto holds for the keyboard";
  clickGridCell(grid, 3, 1);
  EXPECT_EQ(grid.row(), 2) << "the veto holds for the mouse";
  size_t askedBefore = e.asked.size();
  grid.setSelectionCell(3, 3);
  EXPECT_EQ(grid.row(), 3) << "setting the selection directly does not ask";
  EXPECT_EQ(e.asked.size(), askedBefore);
}

TEST_F(StringGridTest, TypedTextIsInTheCellAtOnceAndEnterReachesOnKeyDown) {
  EditorForm e;
  StringGrid& grid = *e.grid;
  std::vector<std::string> cellAtEnter;
  bool swallowEnter = true;
  grid.onKeyDown = [&](int& key) {
    if (key != Qt::Key_Return) return;
    cellAtEnter.push_back(grid.cell(3, grid.row()));
    if (swallowEnter) key = 0;
  };
  grid.setFocus();
  ASSERT_TRUE(grid.setCursorCell(3, 2));
  ASSERT_TRUE(grid.editorMode()) << "the editor is always shown while editing";
  grid.selectEditorText();
  QWidget* editor = grid.inPlaceEditor();
  ASSERT_NE(editor, nullptr);
  typeText(editor, "15");
  EXPECT_EQ(grid.cell(3, 2), "15") << "no need to close the editor first";
  typeText(editor, "한");
  EXPECT_EQ(grid.cell(3, 2), "15") << "a character without Big5 form is refused";
  pressKey(editor, Qt::Key_Return);
  EXPECT_EQ(cellAtEnter, std::vector<std::string>{"15"});
  EXPECT_TRUE(grid.editorMode()) << "a swallowed Enter leaves the editor open";
  swallowEnter = false;
  pressKey(editor, Qt::Key_Return);
  EXPECT_EQ(cellAtEnter.size(), 2u);
  EXPECT_FALSE(grid.editorMode()) << "an Enter the form leaves closes the editor";
  grid.setEditorMode(true);
  EXPECT_TRUE(grid.editorMode());
  grid.setEditorMode(false);
  EXPECT_FALSE(grid.editorMode());
  EXPECT_EQ(grid.cell(3, 2), "15");
  grid.setEditing(false);
  EXPECT_FALSE(grid.model()->flags(grid.model()->index(2, 3)) & Qt::ItemIsEditable);
  QApplication::processEvents();
  EXPECT_EQ(messages.size(), 1u);
}

TEST_F(StringGridTest, AClickOnATitleCellReachesOnMouseDownWithRowZero) {
  EditorForm e;
  std::vector<std::pair<int, int>> downs;
  e.grid->onMouseDown = [&](int col, int row) { downs.emplace_back(col, row); };
  clickGridCell(*e.grid, 3, 0);
  clickGridCell(*e.grid, 3, 2);
  EXPECT_EQ(downs, (std::vector<std::pair<int, int>>{{3, 0}, {3, 2}}));
}

TEST_F(StringGridTest, TitleClickSortsTheDataRowsWithHooksBeforeAndAfter) {
  ListForm list(0);
  StringGrid& grid = *list.grid;
  const char* quantities[] = {"1,200", "900", "30", "abc"};
  for (int r = 1; r <= 4; ++r) {
    grid.appendRow();
    grid.setCell(2, r, std::string(1, char('A' + (r * 3) % 4)));
    grid.setCell(4, r, quantities[r - 1]);
  }
  grid.setFixedRows(1);
  grid.setSortable(true);
  grid.setColumnSortKind(4, SortKind::numeric);
  std::vector<std::string> hooks;
  bool refuse = false;
  grid.onCanSort = [&](int col, bool& canSort) {
    hooks.push_back("before " + std::to_string(col));
    canSort = !refuse;
  };
  grid.onClickSort = [&](int col) { hooks.push_back("after " + std::to_string(col)); };
  auto column = [&](int col) {
    std::vector<std::string> out;
    for (int r = 1; r < grid.rowCount(); ++r) out.push_back(grid.cell(col, r));
    return out;
  };

  clickGridCell(grid, 4, 0);
  EXPECT_EQ(column(4), (std::vector<std::string>{"abc", "30", "900", "1,200"})) << "900 before 1,200";
  clickGridCell(grid, 4, 0);
  EXPECT_EQ(column(4), (std::vector<std::string>{"1,200", "900", "30", "abc"})) << "a second click reverses";
  clickGridCell(grid, 2, 0);
  EXPECT_EQ(column(2), (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(grid.cell(2, 0), big5("編號")) << "the title row does not move";
  refuse = true;
  clickGridCell(grid, 4, 0);
  EXPECT_EQ(column(2), (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(hooks, (std::vector<std::string>{"before 4", "after 4", "before 4", "after 4", "before 2",
                                             "after 2", "before 4"}));
}

// Refilled rows show in the order they are given: the arrow of an earlier
// title click goes, and the next click sorts ascending again.
TEST_F(StringGridTest, RefillingTheRowsTakesTheSortArrowAway) {
  struct Case {
    const char* name;
    std::function<void(StringGrid&)> refill;
  };
  const std::vector<Case> cases = {
      {"cut to the title row and filled again",
       [](StringGrid& grid) {
         grid.setRowCount(1);
         grid.setRowCount(3);
         grid.setCell(4, 1, "5");
         grid.setCell(4, 2, "7");
         grid.setFixedRows(1);
       }},
      {"every row replaced",
       [](StringGrid& grid) { grid.setRows({{"ID", "", "", "", "Q"}, {"", "", "", "", "5"}, {"", "", "", "", "7"}}); }},
  };
  for (const Case& c : cases) {
    ListForm list(3);
    StringGrid& grid = *list.grid;
    grid.setSortable(true);
    grid.setColumnSortKind(4, SortKind::numeric);
    QHeaderView& header = *grid.horizontalHeader();
    clickGridCell(grid, 4, 0);
    clickGridCell(grid, 4, 0);
    ASSERT_TRUE(header.isSortIndicatorShown()) << c.name;
    ASSERT_EQ(grid.sortColumn(), 4) << c.name;
    c.refill(grid);
    EXPECT_FALSE(header.isSortIndicatorShown()) << c.name;
    EXPECT_EQ(grid.sortColumn(), -1) << c.name;
    clickGridCell(grid, 4, 0);
    EXPECT_EQ(header.sortIndicatorOrder(), Qt::AscendingOrder) << c.name;
    EXPECT_EQ(grid.cell(4, 1), "5") << c.name;
  }
}

// Rows of a source of its own: the two words of a row, the last row kept last
// by its sort, as a report keeps its totals row.
class WordRows : public GridRowSource {
 public:
  explicit WordRows(std::vector<std::vector<std::string>> rows) : rows_(std::move(rows)) {}
  int rowCount() const override { return static_cast<int>(rows_.size()); }
  int colCount() const override { return 2; }
  std::string cell(int col, int row) const override { return rows_.at(row).at(col); }
  void sortBy(int col, bool ascending) override {
    sorts.push_back(ascending ? "up" : "down");
    std::stable_sort(rows_.begin() + 1, rows_.end() - 1, [&](const auto& x, const auto& y) {
      return ascending ? x[col] < y[col] : y[col] < x[col];
    });
  }
  std::shared_ptr<const GridCells> frozen() const override { return std::make_shared<CellTable>(rows_, 2); }
  std::vector<std::string> sorts;

 private:
  std::vector<std::vector<std::string>> rows_;
};

TEST_F(StringGridTest, ARowSourceIsShownSortedAndCopiedWithoutCellsOfTheGrid) {
  Form form;
  form.setClientSize(400, 300);
  auto* grid = new StringGrid(&form, "TAdvStringGrid");
  grid->setBounds(0, 0, 400, 300);
  grid->setSortable(true);
  form.show();
  auto rows = std::make_shared<WordRows>(std::vector<std::vector<std::string>>{
      {big5("名稱"), "N"}, {"pear", "3"}, {"apple", "1"}, {"fig", "2"}, {big5("總數"), "6"}});
  grid->setRowSource(rows);
  grid->setFixedRows(1);
  EXPECT_EQ(grid->rowSource(), rows.get());
  EXPECT_EQ(grid->rowCount(), 5);
  EXPECT_EQ(grid->colCount(), 2);
  EXPECT_EQ(grid->cell(0, 2), "apple");
  EXPECT_EQ(grid->model()->data(grid->model()->index(1, 0)).toString(), "pear");
  EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), QString::fromUtf8("名稱"));
  EXPECT_EQ(grid->rowTag(1), -1);

  std::vector<std::string> hooks;
  grid->onCanSort = [&](int col, bool& canSort) { hooks.push_back("before " + std::to_string(col)); canSort = true; };
  grid->onClickSort = [&](int col) { hooks.push_back("after " + std::to_string(col)); };
  clickGridCell(*grid, 0, 0);
  EXPECT_EQ(grid->cell(0, 1), "apple");
  EXPECT_EQ(grid->cell(0, 4), big5("總數"));
  EXPECT_EQ(grid->model()->data(grid->model()->index(1, 0)).toString(), "apple");
  EXPECT_TRUE(grid->horizontalHeader()->isSortIndicatorShown());

  // A printout's copy keeps the rows as they were when it was made.
  print::GridSnapshot copy = print::GridSnapshot::of(*grid);
  clickGridCell(*grid, 0, 0);
  EXPECT_EQ(grid->cell(0, 1), "pear");
  EXPECT_EQ(copy.rowCount(), 5);
  EXPECT_EQ(copy.cell(0, 1), "apple");
  EXPECT_EQ(rows->sorts, (std::vector<std::string>{"up", "down"}));
  EXPECT_EQ(hooks, (std::vector<std::string>{"before 0", "after 0", "before 0", "after 0"}));

  // Another source: shown as given, no arrow.
  grid->setRowSource(std::make_shared<WordRows>(std::vector<std::vector<std::string>>{{"A", "B"}, {"x", "y"}, {"", ""}}));
  EXPECT_EQ(grid->rowCount(), 3);
  EXPECT_EQ(grid->fixedRows(), 1);
  EXPECT_FALSE(grid->horizontalHeader()->isSortIndicatorShown());

  // A cell set from code: the grid keeps its own cells again, from the title row.
  grid->setRowCount(2);
  grid->setCell(0, 1, "own");
  EXPECT_EQ(grid->rowSource(), nullptr);
  EXPECT_EQ(grid->rowCount(), 2);
  EXPECT_EQ(grid->cell(0, 0), "A");
  EXPECT_EQ(grid->cell(0, 1), "own");
  EXPECT_TRUE(messages.empty());
}

TEST_F(StringGridTest, CellStylesComeFromTheGridAndTheDrawHandler) {
  EditorForm e;
  StringGrid& grid = *e.grid;
  grid.setColumnAlignment(3, Qt::AlignRight);
  EXPECT_EQ(grid.styleFor(1, 1, false).background, grid.styleFor(0, 0, false).background)
      << "fixed cells share the fixed colour";
  CellStyle plain = grid.styleFor(3, 1, false);
  EXPECT_EQ(plain.background, QColor(Qt::white));
  EXPECT_EQ(plain.text, QColor(Qt::black));
  EXPECT_EQ(plain.alignment, Qt::AlignRight);
  EXPECT_EQ(grid.styleFor(3, 1, true).text, QColor(Qt::white));
  grid.setCursorCell(3, 2);
  grid.onDrawCell = [&](int, int row, bool, CellStyle& style) {
    if (row == grid.row()) style.background = colorFromBgr(0x00FFFF);  // the current line in yellow
  };
  EXPECT_EQ(grid.styleFor(3, 2, false).background, QColor(255, 255, 0));
  EXPECT_EQ(grid.styleFor(3, 1, false).background, QColor(Qt::white));
}

TEST_F(StringGridTest, TopRowAndVisibleRowsScrollTheLastRowIntoView) {
  ListForm list(60);
  StringGrid& grid = *list.grid;
  int visible = grid.visibleRowCount();
  ASSERT_GT(visible, 0);
  ASSERT_LT(visible, 60);
  EXPECT_EQ(grid.topRow(), 1);
  grid.setTopRow(grid.rowCount() - visible);
  EXPECT_EQ(grid.topRow(), grid.rowCount() - visible)
      << "visible " << visible << " row height " << grid.rowHeight(1) << " viewport "
      << grid.viewport()->height();
  QRect last = grid.visualRect(grid.model()->index(grid.rowCount() - 1, 1));
  EXPECT_TRUE(grid.viewport()->rect().contains(last)) << "the last row is shown whole";
}

// widthToShow is the narrowest width at which a cell paints its text whole:
// the text rectangle is the cell less its grid line, 1 pixel in from the
// left edge and 5 from the right. One pixel less cuts the text.
TEST_F(StringGridTest, WidthToShowIsTheNarrowestColumnThatPaintsTheTextWhole) {
  EditorForm e;
  StringGrid& grid = *e.grid;
  const QFontMetricsF metrics(grid.font());
  auto room = [&grid](int col) {
    return grid.visualRect(grid.model()->index(1, col)).adjusted(1, 0, -5, 0).width();
  };
  for (const char* text : {"2,147,483,647", "-2,147,483,648", "4710001000011", "分店一"}) {
    const std::string big5Text = big5(text);
    const double needed = metrics.horizontalAdvance(toQt(big5Text));
    for (bool gridLines : {true, false}) {
      grid.setShowGrid(gridLines);
      const int width = grid.widthToShow(big5Text);
      grid.setColWidth(2, width);
      EXPECT_LE(needed, room(2)) << text << " in " << width << " px, grid lines " << gridLines;
      grid.setColWidth(2, width - 1);
      EXPECT_GT(needed, room(2)) << text << " in " << width - 1 << " px, grid lines " << gridLines;
    }
  }
}

// A column widened while its in-place editor is open takes the editor with
// it at once, before the view's next layout pass: the text typed into a
// column that widens as it fills is never scrolled out of sight.
TEST_F(StringGridTest, AColumnWidenedUnderTheInPlaceEditorWidensTheEditorAtOnce) {
  EditorForm e;
  StringGrid& grid = *e.grid;
  ASSERT_TRUE(grid.setCursorCell(3, 1));
  QLineEdit* editor = grid.inPlaceEditor();
  ASSERT_NE(editor, nullptr);
  const int before = editor->width();
  grid.setColWidth(3, grid.colWidth(3) + 60);
  EXPECT_EQ(editor->width(), before + 60);
  EXPECT_EQ(editor->geometry(), grid.visualRect(grid.model()->index(1, 3)));
}

// columnsRoom: columns that fill it show without a sideways scroll bar,
// whether the vertical one shows or not; with the vertical one it is all the
// viewport.
TEST_F(StringGridTest, ColumnsThatFillTheRoomNeverScrollSideways) {
  for (int rows : {2, 60}) {
    ListForm list(rows);
    StringGrid& grid = *list.grid;
    int others = 0;
    for (int c = 0; c < 4; ++c) others += grid.colWidth(c);
    grid.setColWidth(4, grid.columnsRoom() - others);
    QApplication::processEvents();
    EXPECT_FALSE(grid.horizontalScrollBar()->isVisible()) << rows << " rows";
    ASSERT_EQ(grid.verticalScrollBar()->isVisible(), rows == 60);
    const int bar = rows == 60 ? 0 : grid.verticalScrollBar()->sizeHint().width();
    EXPECT_EQ(grid.columnsRoom(), grid.viewport()->width() - bar) << rows << " rows";
  }
}

TEST_F(StringGridTest, PopupItemsRunTheirHandlers) {
  EditorForm e;
  int deletes = 0;
  e.grid->addPopupItem(big5("刪除 (&D)"), [&] { ++deletes; });
  e.grid->runPopupItem(0);
  e.grid->runPopupItem(5);
  EXPECT_EQ(deletes, 1);
}

TEST_F(StringGridTest, ScreenshotOfAListGrid) {
  ListForm list(6);
  list.grid->setRowSelected(2, true);
  ASSERT_TRUE(renderToPng(list.form, "grid.png"));
  if (const char* shots = std::getenv("VARNEL_SCREENSHOT_DIR")) {
    QDir().mkpath(shots);
    renderToPng(list.form, std::string(shots) + "/grid.png");
  }
}


// ---- columns that fit their texts ----

// A list like the stock corrections': a date, a branch and product name that
// give way, a code, a mark and a 50-pixel quantity; shown in a form of the
// given width.
struct FittedList {
  explicit FittedList(int width) {
    form.setClientSize(width, 300);
    grid = new StringGrid(&form, "TAdvStringGrid");
    grid->setBounds(0, 0, width, 300);
    const ColumnFit name = ColumnFit::name;
    grid->setColumns({{"ID", 1}, {"日期", 80}, {"倉庫", 100, name}, {"貨品編號", 80}, {"貨品名稱", 340, name},
                      {"注銷", 50}, {"數量", 50}});
    form.show();
  }
  void show(const std::vector<std::vector<std::string>>& rows) {
    grid->setRowCount(1);
    grid->setRowCount(static_cast<int>(rows.size()) + 1);
    for (size_t r = 0; r < rows.size(); ++r) {
      for (size_t c = 0; c < rows[r].size(); ++c) {
        grid->setCell(static_cast<int>(c), static_cast<int>(r) + 1, rows[r][c]);
      }
    }
    grid->setFixedRows(1);
  }
  int shownTotal() const {
    int total = 0;
    for (int c = 0; c < grid->colCount(); ++c) total += grid->shownColWidth(c);
    return total;
  }
  Form form;
  StringGrid* grid;
};

std::vector<std::string> correction(const std::string& quantity, const std::string& name = "Pen") {
  return {"7", "2026/03/10", big5("門市"), "P1", name, big5("否"), quantity};
}

const int kSetWidths[] = {1, 80, 100, 80, 340, 50, 50};

// A whole column is as wide as its widest text, and only then wider than
// set; a name column keeps its width while the room allows. The widths set
// (what prints) never change.
TEST_F(StringGridTest, AWholeColumnWidensToItsWidestTextAndNoFurther) {
  struct Case {
    const char* name;
    std::vector<std::string> quantities;
    bool widens;
  };
  const std::vector<Case> cases = {
      {"small figures", {"7", "-5", "1,250"}, false},
      {"the largest stock", {"2,147,483,647", "7"}, true},
      {"the least", {"-2,147,483,648"}, true},
      {"a total of several", {"10,737,418,235", "-10,737,418,240"}, true},
  };
  FittedList list(1000);
  StringGrid& grid = *list.grid;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<std::string>> rows;
    int widest = 0;
    for (const std::string& q : c.quantities) {
      rows.push_back(correction(q));
      widest = std::max(widest, grid.widthToShow(q));
    }
    list.show(rows);
    EXPECT_EQ(grid.shownColWidth(6), c.widens ? widest : 50);
    for (int col = 0; col < 7; ++col) EXPECT_EQ(grid.colWidth(col), kSetWidths[col]) << col;
    EXPECT_EQ(grid.shownColWidth(2), 100);
    EXPECT_EQ(grid.shownColWidth(4), 340);
    for (int r = 1; r < grid.rowCount(); ++r) EXPECT_EQ(grid.shownText(6, r), toQt(grid.cell(6, r)));
  }
  // Cut to its title row, the grid shows its columns as set again.
  grid.setRowCount(1);
  EXPECT_EQ(grid.shownColWidth(6), 50);
}

// Where the widened columns would make the grid scroll sideways, the names
// give back what they take beyond the widths set, the most spare first; but
// a name that showed whole stays whole, and a figure never goes.
TEST_F(StringGridTest, NamesGiveWayOnlyWhereTheGridWouldScrollSideways) {
  struct Case {
    const char* name;
    int formWidth;
    std::string productName;
    bool productNameGives, branchGives;
  };
  const std::string longName = big5("不鏽鋼螺絲起子 6 吋 (二十支裝) 附收納盒與替換刀頭");
  const std::vector<Case> cases = {
      {"room enough", 1000, "Pen", false, false},
      {"narrow, short names", 760, "Pen", true, false},
      {"narrow, a product name that fills its column", 760, longName, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FittedList list(c.formWidth);
    StringGrid& grid = *list.grid;
    list.show({correction("-2,147,483,648", c.productName), correction("10,737,418,235")});
    QApplication::processEvents();
    const int quantity = grid.widthToShow("10,737,418,235");
    EXPECT_EQ(grid.shownColWidth(6), quantity);
    EXPECT_EQ(grid.shownColWidth(4) < 340, c.productNameGives);
    EXPECT_EQ(grid.shownColWidth(2) < 100, c.branchGives);
    if (c.productNameGives || c.branchGives) {
      // No more than the grid needs, and no less than the widths set.
      int set = 0;
      for (int width : kSetWidths) set += width;
      EXPECT_EQ(list.shownTotal(), std::max(grid.columnsRoom(), set));
      QApplication::processEvents();
      EXPECT_FALSE(grid.horizontalScrollBar()->isVisible());
    }
    EXPECT_GE(grid.shownColWidth(4), std::min(340, grid.widthToShow(c.productName)));
    EXPECT_EQ(grid.shownTitle(2), toQt(big5("倉庫"))) << "a title that showed whole stays whole";
    EXPECT_EQ(grid.shownText(2, 1), toQt(big5("門市")));
    // Wider again, the names take their widths back.
    list.form.setClientSize(1000, 300);
    grid.setBounds(0, 0, 1000, 300);
    QApplication::processEvents();
    EXPECT_EQ(grid.shownColWidth(4), 340);
  }
}

// A text too wide for its cell ends in "…" and shows whole as its tool tip;
// a title too wide for its column too. A whole column's title widens it up
// to kWidestTitle.
TEST_F(StringGridTest, TextsTooWideForTheirColumnsEndInAMark) {
  FittedList list(1000);
  StringGrid& grid = *list.grid;
  const std::string longName = big5("不鏽鋼螺絲起子 6 吋 (二十支裝) 附收納盒與替換刀頭 ") + std::string(80, 'W');
  list.show({correction("7", longName)});
  const QString shown = grid.shownText(4, 1);
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_TRUE(toQt(longName).startsWith(shown.chopped(1)));
  EXPECT_LE(QFontMetricsF(grid.font()).horizontalAdvance(shown), grid.shownColWidth(4) - 7);
  EXPECT_EQ(grid.model()->data(grid.model()->index(1, 4), Qt::DisplayRole).toString(), shown);
  EXPECT_EQ(grid.model()->data(grid.model()->index(1, 4), Qt::ToolTipRole).toString(), toQt(longName));
  EXPECT_FALSE(grid.model()->data(grid.model()->index(1, 3), Qt::ToolTipRole).isValid()) << "P1 shows whole";
  EXPECT_EQ(grid.cell(4, 1), longName) << "the cell keeps its whole text";

  // Titles: one that fits shows as it is; a whole column widens for a longer
  // one up to kWidestTitle; beyond that, and in a name column, it is cut with
  // its mark.
  const std::string branchTitle = big5("分店一號倉庫");
  const std::string longestTitle = branchTitle + std::string(40, 'M');
  grid.setCell(6, 0, branchTitle);
  EXPECT_EQ(grid.shownTitle(6), toQt(branchTitle));
  EXPECT_GT(grid.shownColWidth(6), 50);
  EXPECT_LE(QFontMetricsF(grid.horizontalHeader()->font()).horizontalAdvance(toQt(branchTitle)),
            grid.titleRoom(6, grid.shownColWidth(6)));
  grid.setCell(6, 0, longestTitle);
  EXPECT_EQ(grid.shownColWidth(6), StringGrid::kWidestTitle);
  EXPECT_TRUE(grid.shownTitle(6).endsWith(QChar(0x2026)));
  EXPECT_EQ(grid.model()->headerData(6, Qt::Horizontal, Qt::ToolTipRole).toString(), toQt(longestTitle));
  grid.setCell(2, 0, longestTitle);
  EXPECT_EQ(grid.shownColWidth(2), 100);
  EXPECT_TRUE(grid.shownTitle(2).endsWith(QChar(0x2026)));
  EXPECT_EQ(grid.model()->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), grid.shownTitle(2));
}

// A column the user drags takes that width as its own, and prints with it;
// a whole column goes no narrower than its widest figure on screen.
TEST_F(StringGridTest, AColumnDraggedNarrowerKeepsItsFiguresWhole) {
  FittedList list(1000);
  StringGrid& grid = *list.grid;
  list.show({correction("-2,147,483,648")});
  const int figure = grid.widthToShow("-2,147,483,648");
  ASSERT_EQ(grid.shownColWidth(6), figure);
  grid.horizontalHeader()->resizeSection(6, 30);  // as a drag does
  EXPECT_EQ(grid.colWidth(6), 30);
  EXPECT_EQ(grid.shownColWidth(6), figure);
  grid.horizontalHeader()->resizeSection(4, 200);
  EXPECT_EQ(grid.colWidth(4), 200);
  EXPECT_EQ(grid.shownColWidth(4), 200);
  grid.horizontalHeader()->resizeSection(6, figure + 40);
  EXPECT_EQ(grid.colWidth(6), figure + 40);
  EXPECT_EQ(grid.shownColWidth(6), figure + 40);
}

// The texts that may be a column's widest, found from an estimate of their
// widths: whatever the order they come in, the widest text measured is
// among them, and no more than the limit are kept.
TEST_F(StringGridTest, TheWidestTextsOfManyAreFoundWithoutMeasuringThemAll) {
  Form form;
  auto* grid = new StringGrid(&form);
  TextWidthEstimate estimate;
  {
    const QFontMetricsF metrics(grid->font());
    for (int c = 32; c < 127; ++c) estimate.ascii[c] = metrics.horizontalAdvance(QChar(c));
    estimate.doubleByte = metrics.horizontalAdvance(QChar(0x570B));
  }
  struct Case {
    const char* name;
    std::vector<std::string> texts;
  };
  std::vector<std::string> figures;
  for (int k = 0; k < 500; ++k) figures.push_back(std::to_string(k * 7919 % 100000));
  figures.push_back("-2,147,483,648");
  figures.push_back("2,147,483,647");
  std::vector<std::string> names = {big5("分店一號倉庫"), "WWWWWW", "iiiiiiiiiiii", big5("倉"), "P-2147483647"};
  for (int k = 0; k < 100; ++k) names.push_back("P" + std::to_string(k));
  const std::vector<Case> cases = {{"figures", figures}, {"names and codes", names}, {"one text", {"7"}}, {"none", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool reversed : {false, true}) {
      std::vector<std::string> texts = c.texts;
      if (reversed) std::reverse(texts.begin(), texts.end());
      WidestTexts widest(estimate, 4, 16);
      for (const std::string& t : texts) widest.offer(t);
      const std::vector<std::string> kept = widest.texts();
      EXPECT_LE(kept.size(), 16u);
      int measured = 0, keptMeasured = 0;
      for (const std::string& t : texts) measured = std::max(measured, grid->widthToShow(t));
      for (const std::string& t : kept) keptMeasured = std::max(keptMeasured, grid->widthToShow(t));
      EXPECT_EQ(keptMeasured, measured);
      EXPECT_EQ(kept.empty(), texts.empty());
    }
  }
}

// A grid over a row source fits its columns as the source says, to the
// source's widest texts.
TEST_F(StringGridTest, ARowSourceSaysHowItsColumnsFit) {
  class FittedRows : public WordRows {
   public:
    using WordRows::WordRows;
    ColumnFit columnFit(int col) const override { return col == 1 ? ColumnFit::whole : ColumnFit::name; }
  };
  Form form;
  form.setClientSize(600, 300);
  auto* grid = new StringGrid(&form, "TAdvStringGrid");
  grid->setBounds(0, 0, 600, 300);
  form.show();
  grid->setRowSource(std::make_shared<FittedRows>(std::vector<std::vector<std::string>>{
      {big5("名稱"), "N"}, {"pear", "2,147,483,647"}, {"apple", "1"}, {big5("總數"), "-10,737,418,240"}}));
  grid->setColWidths({100, 50});
  grid->setFixedRows(1);
  EXPECT_EQ(grid->columnFit(0), ColumnFit::name);
  EXPECT_EQ(grid->colWidth(1), 50);
  EXPECT_EQ(grid->shownColWidth(1), grid->widthToShow("-10,737,418,240"));
  EXPECT_EQ(grid->shownColWidth(0), 100);
}

}  // namespace
}  // namespace varnel::forms
