#pragma once
// The string grid in its two roles: the list grid (whole-row and multi-row
// selection, sorting on a title click, owner-drawn cells) and the editor grid
// (fixed columns, a cell cursor with a veto, in-place editing). It keeps the
// old grid's rules:
// - cells are addressed (col, row) and row 0 is the title row, part of the
//   cells: print and export read it as row 0. With one fixed row it is shown
//   as the column titles; with none it is an ordinary row;
// - cutting the grid to one row keeps that title row and lowers the fixed rows
//   to 0; one fixed row needs at least two rows;
// - every move of the cursor, by the user or by code (setCol, setRow,
//   setCursorCell), asks onSelectCell first; setSelectionCell does not. Fixed
//   cells are never selected;
// - text typed in the in-place editor is in the cell at once, and Enter there
//   reaches onKeyDown first, which may swallow it;
// - values set from code fire no event.
// Texts are Big5. The grid lives on the UI thread: worker threads hand their
// changes to it, they never touch it.
//
// The grid keeps its cells itself and shows them through a model of its own:
// a text is converted for Qt only when a cell is painted, so filling or
// sorting a grid of a hundred thousand rows costs no widget item per cell.
// Given a row source instead (setRowSource), it keeps no cell at all: the
// source's rows are shown, sorted by the source on a title click, printed
// and exported, and any change of rows or cells from code leaves the source
// (the grid then keeps its title row as its own).
//
// Refilling a grid (setRows, cutting it to its title row, a new row source)
// shows its rows in the order given, so the sort arrow of an earlier title
// click goes, and the next click sorts ascending.
//
// Widths. colWidth is the width the form set, or the user dragged: what a
// printout, its page's orientation and an export go by. On screen a column
// follows its ColumnFit (grid_row_source.h): a whole column is as wide as its
// widest text, so a figure or a code is never cut, however large; its title
// widens it too, up to kWidestTitle. A name column gives back what the whole
// columns take beyond the widths set, where the grid would otherwise scroll
// sideways. A text still too wide for its cell, and a title too wide for its
// column, ends in "…" and shows whole as a tool tip: nothing is cut without
// a mark. Columns of kIdColumnWidth pixels or less (the object ids) stay as
// set.

#include <QLineEdit>
#include <QPointer>
#include <QTableView>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/controls.h"
#include "platform/forms/grid_row_source.h"

class QStyledItemDelegate;

namespace varnel::forms {

// How one cell is painted; onDrawCell may change any field.
struct CellStyle {
  QColor background;
  QColor text;
  Qt::Alignment alignment;  // horizontal part: left (1-px margin) or right (5-px margin)
  bool bold = false;
};

enum class SortKind { text, numeric };

// A column as a form lays it out.
struct GridColumn {
  const char* title;  // UTF-8 literal
  int width;          // pixels, as set (colWidth)
  ColumnFit fit = ColumnFit::whole;
};

class StringGrid : public Control<QTableView> {
 public:
  explicit StringGrid(QWidget* parent, const char* className = "TStringGrid");
  ~StringGrid() override;

  // ---- shape ----
  int colCount() const { return colCount_; }
  int columnCount() const { return colCount_; }
  void setColCount(int count);
  int rowCount() const { return source_ ? source_->rowCount() : static_cast<int>(cells_.size()); }
  // At least 1 (the title row). Rows beyond the end are dropped with their
  // cells; new rows are empty. Lowers fixedRows when it would be >= count.
  void setRowCount(int count);
  void appendRow() { setRowCount(rowCount() + 1); }
  // Removes a data row; the rows below move up.
  void deleteRow(int row);
  // Puts an empty row at `row` (1 .. rowCount()); the rows from there move down.
  void insertRow(int row);
  int fixedRows() const { return fixedRows_; }
  // 0 or 1; 1 is refused (stays 0) while the grid has only the title row.
  void setFixedRows(int count);
  int fixedCols() const { return fixedCols_; }
  void setFixedCols(int count);
  // The width set (0 for a hidden column); see Widths above.
  int colWidth(int col) const;
  // An open in-place editor takes the new width at once, so what is typed
  // into a column that widens as it fills is never scrolled out of sight.
  void setColWidth(int col, int pixels);
  // Every column's width set at once: widths[c] for c below colCount().
  void setColWidths(const std::vector<int>& widths);
  // As many columns as given, each with its title (row 0), width and fit.
  void setColumns(const std::vector<GridColumn>& columns);
  // The width the column has on screen.
  int shownColWidth(int col) const { return columnWidth(col); }
  // asSet for every column until a form says otherwise; a row source says
  // for its columns (GridRowSource::columnFit).
  void setColumnFit(int col, ColumnFit fit);
  ColumnFit columnFit(int col) const;
  // A cell's text as the grid shows it: whole, or cut to its column with
  // "…" at the end (the model's display text; cell() is the whole text).
  QString shownText(int col, int row) const;
  // The column's title as the title row shows it: whole, or cut to its
  // column with "…" at the end.
  QString shownTitle(int col) const;
  // The room a column of this width gives its title, as the title row lays
  // it out (its margins and, on the sorted column, the sort arrow taken off).
  int titleRoom(int col, int width) const;
  // The narrowest column width that shows the text whole in the grid's font:
  // the cell margins and the grid line included.
  int widthToShow(const std::string& big5Text) const;
  // The width the columns may take together without a sideways scroll bar,
  // with room for the vertical one whether it shows or not.
  int columnsRoom() const;

  // ---- cells ----
  std::string cell(int col, int row) const;
  void setCell(int col, int row, const std::string& big5Text);
  // Replaces every row, the title row included: rows[r][c] for r below
  // rows.size() (at least 1) and c below colCount(); missing cells are empty.
  // The fixed rows stay as they are when there are enough rows.
  void setRows(std::vector<std::vector<std::string>> rows);

  // ---- row source ----
  // Shows the source's rows and columns from now on, keeping no cell; the
  // fixed rows stay as they are when there are enough rows.
  void setRowSource(std::shared_ptr<GridRowSource> source);
  // The source shown; null while the grid keeps its own cells.
  const GridRowSource* rowSource() const { return source_.get(); }
  // The sort arrow's column, -1 when the rows show in the order given.
  int sortColumn() const { return sortColumn_; }

  // ---- row tags ----
  // A number a form keeps with a row, never shown: the index of the typed
  // row it shows. A tag moves with its row when the grid sorts, inserts or
  // deletes; a row that code or the user added has the tag -1, and so has
  // every row of a row source (it knows its own rows).
  int rowTag(int row) const;
  void setRowTag(int row, int tag);

  // ---- cursor and selection ----
  int col() const;
  int row() const;
  void setCol(int col) { setCursorCell(col, row() < 0 ? fixedRows_ : row()); }
  void setRow(int row) { setCursorCell(col() < 0 ? fixedCols_ : col(), row); }
  // Moves the cursor when onSelectCell allows it; returns whether it moved.
  bool setCursorCell(int col, int row);
  // Moves the cursor without asking onSelectCell (the old Selection property).
  void setSelectionCell(int col, int row);
  void setRowSelect(bool wholeRows);     // whole-row selection
  void setMultiRowSelect(bool disjunct); // Ctrl+click selects several rows
  bool rowSelected(int row) const;
  void setRowSelected(int row, bool selected);
  int selectedRowCount() const;
  void clearRowSelection();
  // The focused row (the old Selection.Top); -1 for none.
  int selectionTop() const { return row(); }

  // ---- editing ----
  void setEditing(bool editing);
  bool editing() const { return editing_; }
  // The in-place editor stays open on the current cell while editing is on.
  void setAlwaysShowEditor(bool always);
  void setEditorMode(bool open);
  bool editorMode() const;
  void selectEditorText();
  // The open in-place editor, or null.
  QLineEdit* inPlaceEditor() const { return editorMode() ? editor_.data() : nullptr; }

  // ---- scrolling ----
  // The first data row shown whole; setTopRow scrolls as far as the rows allow.
  int topRow() const;
  void setTopRow(int row);
  int visibleRowCount() const;

  // ---- drawing and sorting ----
  void setColumnAlignment(int col, Qt::Alignment alignment);
  // Paints every cell again (after the state onDrawCell reads has changed).
  void redraw() { viewport()->update(); }
  void setFixedColor(const QColor& color) { fixedColor_ = color; }
  void setSortable(bool sortable) { sortable_ = sortable; }
  void setColumnSortKind(int col, SortKind kind);
  // The cell (col, row) under a point of the viewport (row 0 is the title row
  // when shown as titles); {-1, -1} when none.
  std::pair<int, int> cellAt(QPoint viewportPoint) const;
  // The cell under the mouse at the last mouse event (the old MouseToCell).
  std::pair<int, int> cellUnderMouse() const { return lastMouseCell_; }
  // Items of the grid's pop-up menu, shown on a right click.
  void addPopupItem(const std::string& big5Caption, std::function<void()> handler);
  void runPopupItem(int index);  // as if chosen from the menu

  // ---- events (all run inside the exception guard) ----
  std::function<void(int col, int row, bool& canSelect)> onSelectCell;
  // The user changed the cell's text in the in-place editor (never for a
  // value set from code): a form keeps what was typed in its own rows.
  std::function<void(int col, int row)> onCellEdited;
  std::function<void(int col, int row)> onMouseDown;  // row 0 for a title click
  std::function<void()> onDblClick;
  KeyHook onKeyDown;  // keys in the grid and Enter in its in-place editor
  std::function<void(int col, int row, bool selected, CellStyle& style)> onDrawCell;
  std::function<void(int col, bool& canSort)> onCanSort;  // before sorting
  std::function<void(int col)> onClickSort;                // after sorting

  // For the delegate.
  void editorCreated(QLineEdit* editor) { editor_ = editor; }
  void editorTextEdited(int col, int row, const QString& text);
  bool editorKey(int& key);
  CellStyle styleFor(int col, int row, bool selected) const;

  static constexpr int kIdColumnWidth = 5;  // this narrow or narrower: an object-id column, never fitted
  static constexpr int kWidestTitle = 160;  // a whole column widens for its title up to this

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  bool allowed(int col, int row);
  bool isFixedCell(int col, int row) const;
  void refreshItemFlags();
  void refreshTitles();
  void titleClicked(int col);
  void sortRows(int col);
  void sortCells(int col);  // the grid's own cells, from the first row after the fixed ones
  std::string textAt(int col, int row) const;  // REQUIRES: the cell is inside the grid
  void checkCell(int col, int row) const;
  void cellsChanged(int fromRow, int toRow);  // rows [fromRow, toRow) repainted
  // Keeps the cells itself again, beginning with the source's title row.
  void leaveRowSource();
  // The rows show in the order given: no column is sorted.
  void forgetSort();

  // ---- fitting the columns to their texts ----
  // What the data texts of a column need, widthToShow of each.
  struct TextExtent {
    int widest = 0;        // the widest text
    int widestFigure = 0;  // the widest figure (isFigureText)
  };
  bool fitted(int col) const;
  // A data text now in the column; widens it when it needs more.
  void noteText(int col, const std::string& text);
  // The grid was refilled: nothing measured yet.
  void forgetTexts();
  // Measures every data text again (a new font, a new fit, a row source).
  void measureTexts();
  // The width the column's title needs, as the title row lays it out.
  int titleWidth(int col) const;
  // Sets every column's width on screen from the widths set, the fits, the
  // texts measured and the room the grid gives them.
  void applyWidths();
  TextWidthEstimate widthEstimate() const;

  class Model;
  friend class Model;
  Model* model_;                                 // owned as QObject child
  std::shared_ptr<GridRowSource> source_;        // the rows shown when set; then cells_ and rowTags_ are empty
  std::vector<std::vector<std::string>> cells_;  // [row][col], always rowCount x colCount without a source
  std::vector<int> rowTags_;                     // [row], always rowCount without a source
  int colCount_ = 0;
  int fixedRows_ = 0;                            // 0 or 1; 1 only with rowCount >= 2
  int fixedCols_ = 0;
  bool editing_ = false;
  bool alwaysShowEditor_ = false;
  bool sortable_ = false;
  int sortColumn_ = -1;           // the column of the last sort, -1 since the rows were refilled
  bool sortAscending_ = true;
  QPointer<QLineEdit> editor_;   // the in-place editor while one is open
  QColor fixedColor_;
  std::vector<int> setWidths_;                   // [col] the width the form set or the user dragged
  std::vector<ColumnFit> fits_;                  // [col]
  std::vector<TextExtent> extents_;              // [col] of the data texts since the grid was refilled
  mutable std::vector<int> titleWidths_;         // [col] titleWidth, -1 until measured for the title and font
  bool applyingWidths_ = false;                  // the section resizes are the grid's own, not the user's
  std::vector<Qt::Alignment> columnAlignment_;
  std::vector<SortKind> sortKinds_;
  std::pair<int, int> lastMouseCell_{-1, -1};
  std::vector<std::pair<std::string, std::function<void()>>> popupItems_;
  QStyledItemDelegate* delegate_;  // owned as QObject child
};

}  // namespace varnel::forms
