/*
 * A QTableView of Big5 texts whose cells live either in the grid itself (cells_ and rowTags_) or
 * in a GridRowSource it reads on demand. Model presents the cells to Qt, and GridDelegate paints
 * them and edits them in place. Every change to the grid's own cells first calls leaveRowSource,
 * and the model is told of a shape change around the change to the store. Shown column widths come
 * from the set widths plus measured text extents in applyWidths, which runs again when texts, the
 * font or the viewport width change. Sorting reorders the grid's own rows through an index
 * permutation, or asks the source to sort.
 */
#include "platform/forms/string_grid.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "platform/big5_text.h"
#include "platform/forms/exception_guard.h"
#include "platform/forms/qt_text.h"
#include "platform/number_format.h"

namespace varnel::forms {
namespace {

// These margins appear in paint, widthToShow and shownText alike, so the width measured for a text
// is the room it gets when painted.
const int kLeftMargin = 1;
const int kRightMargin = 5;
const int kDefaultColWidth = 64;
// A row source's texts measured for a column: those an estimate puts within
// a few pixels of its widest (kerning aside, the estimate is exact), and no
// more than a few of them.
const double kEstimateSlack = 4;
// Caps how many candidate texts per column a row source returns for exact measuring.
const size_t kMeasuredTexts = 16;

// Paints cells by the grid's styles and gives the in-place editor the old
// grid's behaviour: Big5 only, text in the cell as it is typed, keys to the
// grid's onKeyDown first.
class GridDelegate : public QStyledItemDelegate {
 public:
  // The delegate is parented to the grid, which owns it.
  explicit GridDelegate(StringGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // The colours, boldness and alignment all come from the grid's styleFor, so onDrawCell can
    // change any of them per cell.
    bool selected = option.state & QStyle::State_Selected;
    CellStyle style = grid_->styleFor(index.column(), index.row(), selected);
    painter->save();
    painter->fillRect(option.rect, style.background);
    QFont font = option.font;
    font.setBold(style.bold);
    painter->setFont(font);
    painter->setPen(style.text);
    QRect textRect = option.rect.adjusted(kLeftMargin, 0, -kRightMargin, 0);
    Qt::Alignment horizontal = style.alignment & Qt::AlignHorizontal_Mask;
    // A style with no horizontal alignment paints left-aligned.
    if (!horizontal) horizontal = Qt::AlignLeft;
    // As shown: a text too wide for its cell ends in "…".
    painter->drawText(textRect, horizontal | Qt::AlignVCenter | Qt::TextSingleLine,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
  }

  // A cell's size hint (a double click on a title's edge) is that of its
  // whole text, not of the text cut to the column.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // The display text is already cut by shownText, so the whole text is put back here for sizing.
    option->text = index.data(Qt::EditRole).toString();
  }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex& index) const override {
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    // The validator refuses characters with no Big5 form as they are typed, which fromQt in
    // editorTextEdited relies on.
    editor->setValidator(new Big5Validator(editor));
    int col = index.column();
    int row = index.row();
    grid_->editorCreated(editor);
    // Each keystroke writes straight into the cell, using the column and row captured when the
    // editor was made.
    QObject::connect(editor, &QLineEdit::textEdited, grid_,
                     [grid = grid_, col, row](const QString& text) { grid->editorTextEdited(col, row, text); });
    return editor;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    auto* line = static_cast<QLineEdit*>(editor);
    QString text = index.data(Qt::EditRole).toString();
    // The cell changes with every keystroke; resetting the editor then would
    // move its cursor to the end.
    if (line->text() != text) line->setText(text);
  }

  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    // Committing writes the editor's text through the same path as typing, and it stops early when
    // nothing changed.
    grid_->editorTextEdited(index.column(), index.row(), static_cast<QLineEdit*>(editor)->text());
  }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* editor = qobject_cast<QLineEdit*>(object);
    if (editor && event->type() == QEvent::KeyPress) {
      int key = static_cast<QKeyEvent*>(event)->key();
      // Enter goes to the grid's key handler first. Other keys the editor does
      // not use reach the grid as they propagate, so they are not sent here.
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // editorKey is true when onKeyDown consumed the key. Otherwise Enter commits and closes
        // the editor. Enter is swallowed either way, so the view never sees it.
        if (!grid_->editorKey(key)) {
          emit commitData(editor);
          emit closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
        return true;
      }
    }
    return QStyledItemDelegate::eventFilter(object, event);
  }

 private:
  StringGrid* grid_;  // owns this delegate
};

// The number in a cell for numeric sorting: commas dropped; a text that is no
// number sorts before every number.
double sortNumber(const std::string& text, bool& isNumber) {
  // Example: "1,234" gives 1234 as a number, and "+5" gives 5 because the plus sign is skipped
  // before from_chars. "", "+" and "12ab" are not numbers, since the parse must consume every byte
  // and at least one.
  std::string digits;
  for (char c : text) {
    if (c != ',') digits.push_back(c);
  }
  double value = 0;
  const char* first = digits.data();
  const char* last = digits.data() + digits.size();
  if (first != last && *first == '+') ++first;
  auto result = std::from_chars(first, last, value);
  isNumber = result.ec == std::errc() && result.ptr == last && first != last;
  return value;
}

}  // namespace

// The grid's cells as Qt sees them. Rows and columns are announced as the grid
// changes its shape; texts are converted when Qt asks for them.
class StringGrid::Model : public QAbstractTableModel {
 public:
  explicit Model(StringGrid* grid) : QAbstractTableModel(grid), grid_(grid) {}

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    // The model is a flat table, so any valid parent has no children.
    return parent.isValid() ? 0 : grid_->rowCount();
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : grid_->colCount_;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    if (role == Qt::ToolTipRole) {
      // The whole text of a cell that shows it cut.
      const std::string text = grid_->textAt(index.column(), index.row());
      // A tooltip appears only when the text needs more than the column's shown width, which means
      // it is painted cut.
      if (grid_->widthToShow(text) <= grid_->columnWidth(index.column())) return {};
      return toQt(text);
    }
    if (role == Qt::DisplayRole) return grid_->shownText(index.column(), index.row());
    if (role != Qt::EditRole) return {};
    return toQt(grid_->textAt(index.column(), index.row()));
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    // Only column titles in range come from row 0; anything else gets Qt's default.
    if (orientation == Qt::Horizontal && grid_->rowCount() > 0 && section < grid_->colCount_) {
      if (role == Qt::DisplayRole) return grid_->shownTitle(section);
      if (role == Qt::ToolTipRole) {
        QString title = toQt(grid_->textAt(section, 0));
        // The title tooltip appears only when shownTitle had to cut the title.
        return grid_->shownTitle(section) == title ? QVariant() : QVariant(title);
      }
    }
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    // Fixed cells are enabled but cannot be selected. Other cells become editable only while
    // editing is on.
    if (!grid_->isFixedCell(index.column(), index.row())) {
      flags |= Qt::ItemIsSelectable;
      if (grid_->editing_) flags |= Qt::ItemIsEditable;
    }
    return flags;
  }

  // A new store altogether (a row source, or the grid's own cells again).
  void beginReset() { beginResetModel(); }
  void endReset() { endResetModel(); }

  // The shape changes, announced around the change of the grid's store.
  void beginRows(int first, int last, bool inserting) {
    // first and last are inclusive row indices, as Qt expects.
    inserting ? beginInsertRows(QModelIndex(), first, last) : beginRemoveRows(QModelIndex(), first, last);
  }
  void endRows(bool inserting) { inserting ? endInsertRows() : endRemoveRows(); }
  void beginCols(int first, int last, bool inserting) {
    inserting ? beginInsertColumns(QModelIndex(), first, last) : beginRemoveColumns(QModelIndex(), first, last);
  }
  void endCols(bool inserting) { inserting ? endInsertColumns() : endRemoveColumns(); }
  void changed(int fromRow, int toRow) {
    // toRow is exclusive. An empty range, or a grid without columns, sends nothing.
    if (fromRow < toRow && grid_->colCount_ > 0) {
      emit dataChanged(index(fromRow, 0), index(toRow - 1, grid_->colCount_ - 1));
    }
  }
  void titlesChanged() {
    if (grid_->colCount_ > 0) emit headerDataChanged(Qt::Horizontal, 0, grid_->colCount_ - 1);
  }

 private:
  StringGrid* grid_;  // owns this model
};

StringGrid::StringGrid(QWidget* parent, const char* className)
    : Control(parent, className), model_(new Model(this)), delegate_(new GridDelegate(this)) {
  setModel(model_);
  setItemDelegate(delegate_);
  // Both headers start hidden; refreshTitles shows the horizontal one when row 0 is fixed.
  verticalHeader()->hide();
  horizontalHeader()->hide();
  horizontalHeader()->setMinimumSectionSize(1);
  horizontalHeader()->setDefaultSectionSize(kDefaultColWidth);
  // shownTitle cuts a title with its mark already; should the style lay a
  // title out narrower still, the header marks it too.
  horizontalHeader()->setTextElideMode(Qt::ElideRight);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->setSectionsClickable(true);
  horizontalHeader()->setHighlightSections(false);
  verticalHeader()->setDefaultSectionSize(24);
  setWordWrap(false);
  // Editing stays off until setEditing turns it on.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setTabKeyNavigation(false);
  // Per-item scrolling miscounts with the hidden title row; pixels do not.
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Fixed cells are painted in the palette's button colour.
  fixedColor_ = QApplication::palette().color(QPalette::Button);
  QObject::connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
                   [this](int col) { titleClicked(col); });
  // A column the user drags takes that width as its own; a column that
  // fits its texts does not go below what they need.
  QObject::connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int col, int, int size) {
    // applyWidths sets applyingWidths_ around its own resizes, so a computed width is never stored
    // as the set width. Hidden or out-of-range columns are ignored as well.
    if (applyingWidths_ || col < 0 || col >= colCount_ || isColumnHidden(col)) return;
    setWidths_[col] = size;
    applyWidths();
    model_->titlesChanged();
  });
  setColCount(5);
  setRowCount(1);
}

StringGrid::~StringGrid() = default;

// ---- shape ----

void StringGrid::setColCount(int count) {
  // Any change of shape drops the row source first, so it applies to the grid's own cells.
  leaveRowSource();
  count = std::max(count, 1);
  int old = colCount_;
  if (count == old) return;
  bool inserting = count > old;
  // Example: going from 5 to 7 columns announces the insertion of columns 5–6, and going from 5 to
  // 3 announces the removal of columns 3–4.
  model_->beginCols(inserting ? old : count, (inserting ? count : old) - 1, inserting);
  // Each stored row is padded or cut to the new count. The per-column vectors below keep the old
  // columns and give new ones their defaults.
  for (auto& r : cells_) r.resize(count);
  colCount_ = count;
  columnAlignment_.resize(count, Qt::AlignLeft);
  sortKinds_.resize(count, SortKind::text);
  setWidths_.resize(count, kDefaultColWidth);
  fits_.resize(count, ColumnFit::asSet);
  extents_.resize(count);
  titleWidths_.resize(count, -1);
  model_->endCols(inserting);
  // At least one column always stays non-fixed.
  if (fixedCols_ >= count) fixedCols_ = count - 1;
  refreshTitles();
}

void StringGrid::setRowCount(int count) {
  leaveRowSource();
  count = std::max(count, 1);
  // Cut to its title row: the grid is being refilled.
  if (count == 1) forgetSort();
  // The row count is read after leaveRowSource and forgetSort, so it counts the grid's own cells.
  int old = rowCount();
  if (count != old) {
    bool inserting = count > old;
    model_->beginRows(inserting ? old : count, (inserting ? count : old) - 1, inserting);
    // New rows come in empty, one text per column, with tag -1.
    cells_.resize(count, std::vector<std::string>(colCount_));
    rowTags_.resize(count, -1);
    model_->endRows(inserting);
  }
  // A title row cannot stay fixed once it is the only row. Example: cutting to 1 row with
  // fixedRows_ 1 sets it to 0.
  bool titlesDropped = fixedRows_ >= count;
  if (titlesDropped) {
    fixedRows_ = count - 1;
    refreshItemFlags();
  }
  if (titlesDropped || old == 0) refreshTitles();
  // Emptied of data, the column extents are reset and the widths go back toward the set ones.
  if (count == 1) forgetTexts();
}

void StringGrid::deleteRow(int row) {
  leaveRowSource();
  // Out-of-range rows do nothing, and the last remaining row is never deleted.
  if (row < 0 || row >= rowCount() || rowCount() == 1) return;
  model_->beginRows(row, row, false);
  cells_.erase(cells_.begin() + row);
  rowTags_.erase(rowTags_.begin() + row);
  model_->endRows(false);
  if (fixedRows_ >= rowCount()) fixedRows_ = rowCount() - 1;
  refreshTitles();
}

void StringGrid::insertRow(int row) {
  leaveRowSource();
  // A row is never inserted above row 1. Asking for rowCount() or more appends at the end.
  row = std::clamp(row, 1, rowCount());
  model_->beginRows(row, row, true);
  cells_.insert(cells_.begin() + row, std::vector<std::string>(colCount_));
  rowTags_.insert(rowTags_.begin() + row, -1);
  model_->endRows(true);
}

int StringGrid::rowTag(int row) const {
  checkCell(0, row);
  // Rows read from a source carry no tags, so they answer -1 and setting a tag is ignored.
  return source_ ? -1 : rowTags_[row];
}

void StringGrid::setRowTag(int row, int tag) {
  checkCell(0, row);
  if (!source_) rowTags_[row] = tag;
}

void StringGrid::setFixedRows(int count) {
  // At most one fixed row, and none when that row would be the only one.
  count = std::clamp(count, 0, 1);
  if (count >= rowCount()) count = 0;
  fixedRows_ = count;
  refreshItemFlags();
  refreshTitles();
}

void StringGrid::setFixedCols(int count) {
  // The clamp keeps at least one column selectable.
  fixedCols_ = std::clamp(count, 0, colCount_ - 1);
  refreshItemFlags();
}

bool StringGrid::isFixedCell(int col, int row) const { return row < fixedRows_ || col < fixedCols_; }

// The model computes the flags; the view learns that they changed.
void StringGrid::refreshItemFlags() { cellsChanged(0, rowCount()); }

void StringGrid::cellsChanged(int fromRow, int toRow) { model_->changed(fromRow, toRow); }

void StringGrid::refreshTitles() {
  // rowCount() is 0 only before the constructor's first setRowCount.
  if (rowCount() == 0) return;
  bool titles = fixedRows_ == 1;
  // A fixed title row is hidden as a row and shown as the horizontal header instead.
  setRowHidden(0, titles);
  if (titles) model_->titlesChanged();
  horizontalHeader()->setVisible(titles);
}

// ---- cells ----

void StringGrid::checkCell(int col, int row) const {
  if (col < 0 || row < 0 || col >= colCount_ || row >= rowCount()) {
    // An out-of-range cell throws std::out_of_range naming the column and row.
    throw std::out_of_range("grid cell (" + std::to_string(col) + ", " + std::to_string(row) +
                            ") is outside the grid");
  }
}

std::string StringGrid::cell(int col, int row) const {
  checkCell(col, row);
  return textAt(col, row);
}

std::string StringGrid::textAt(int col, int row) const {
  // No range check here: callers check first, or, like the model, pass only valid indices.
  return source_ ? source_->cell(col, row) : cells_[row][col];
}

void StringGrid::setCell(int col, int row, const std::string& big5Text) {
  leaveRowSource();
  checkCell(col, row);
  // An unchanged text sends no signal and triggers no measuring.
  if (cells_[row][col] == big5Text) return;
  cells_[row][col] = big5Text;
  QModelIndex index = model_->index(row, col);
  emit model_->dataChanged(index, index);
  // A new title invalidates its cached width, which a fitted column's shown width may depend on.
  if (row == 0) {
    titleWidths_[col] = -1;
    if (fitted(col)) applyWidths();
    if (fixedRows_ == 1) model_->titlesChanged();
  } else {
    // A data text can only widen a fitted column here. Narrowing waits for measureTexts.
    noteText(col, big5Text);
  }
}

void StringGrid::setRows(std::vector<std::vector<std::string>> rows) {
  leaveRowSource();
  forgetSort();
  // No rows means one empty title row, since the grid always has row 0.
  if (rows.empty()) rows.emplace_back();
  // Every row is padded or cut to the current column count.
  for (auto& r : rows) r.resize(colCount_);
  int count = static_cast<int>(rows.size());
  // Announce the new row count first, then take the cells in one move.
  setRowCount(count);
  // setRowCount above has already announced the new row count and resized cells_ to it, so the
  // model's counts match once the rows are moved in.
  cells_ = std::move(rows);
  rowTags_.assign(cells_.size(), -1);
  titleWidths_.assign(colCount_, -1);
  cellsChanged(0, count);
  if (fixedRows_ == 1) model_->titlesChanged();
  // The rows bypassed noteText, so every fitted column is measured afresh.
  measureTexts();
}

void StringGrid::editorTextEdited(int col, int row, const QString& text) {
  leaveRowSource();
  // The editor may outlive a shape change, so a cell now out of range is ignored silently.
  if (col < 0 || row < 0 || col >= colCount_ || row >= rowCount()) return;
  // The validator let only Big5 characters in.
  std::string big5Text = fromQt(text);
  // The Big5 text is compared before storing, so an unchanged edit sends no signal.
  if (cells_[row][col] == big5Text) return;
  cells_[row][col] = std::move(big5Text);
  QModelIndex index = model_->index(row, col);
  emit model_->dataChanged(index, index);
  // Only data rows feed the column extents.
  if (row > 0) noteText(col, cells_[row][col]);
  if (onCellEdited) runGuarded([&] { onCellEdited(col, row); });
}

// ---- row source ----

void StringGrid::setRowSource(std::shared_ptr<GridRowSource> source) {
  // A null source means going back to the grid's own cells.
  if (!source) return leaveRowSource();
  model_->beginReset();
  source_ = std::move(source);
  // The grid's own cells and tags are released, since a source's rows are never copied.
  cells_.clear();
  cells_.shrink_to_fit();
  rowTags_.clear();
  rowTags_.shrink_to_fit();
  // At least one column, even when the source reports none.
  colCount_ = std::max(source_->colCount(), 1);
  columnAlignment_.resize(colCount_, Qt::AlignLeft);
  sortKinds_.resize(colCount_, SortKind::text);
  setWidths_.resize(colCount_, kDefaultColWidth);
  fits_.resize(colCount_);
  // Each column's fit comes from the source, and a padding column past the source's own is asSet.
  for (int c = 0; c < colCount_; ++c) fits_[c] = c < source_->colCount() ? source_->columnFit(c) : ColumnFit::asSet;
  titleWidths_.assign(colCount_, -1);
  if (fixedCols_ >= colCount_) fixedCols_ = colCount_ - 1;
  // Fixed rows and columns are clamped to the source's shape, as setRowCount and setColCount do.
  if (fixedRows_ >= rowCount()) fixedRows_ = rowCount() - 1;
  model_->endReset();
  forgetSort();
  refreshTitles();
  // The extents come from the source's widestTexts rather than from every cell.
  measureTexts();
}

void StringGrid::leaveRowSource() {
  if (!source_) return;
  // The titles are copied while the source still exists. All data rows are dropped and only the
  // title row is kept.
  std::vector<std::string> titles(colCount_);
  for (int c = 0; c < colCount_; ++c) titles[c] = source_->cell(c, 0);
  model_->beginReset();
  source_.reset();
  cells_.assign(1, std::move(titles));
  rowTags_.assign(1, -1);
  // The kept title row is no longer fixed, so it shows as a plain row until setFixedRows is called
  // again.
  fixedRows_ = 0;
  model_->endReset();
  forgetSort();
  refreshTitles();
  forgetTexts();
}

void StringGrid::forgetSort() {
  sortColumn_ = -1;
  sortAscending_ = true;
  horizontalHeader()->setSortIndicatorShown(false);
}

// ---- cursor and selection ----

int StringGrid::col() const { return currentIndex().column(); }
int StringGrid::row() const { return currentIndex().row(); }

// Fixed cells are always refused. Otherwise onSelectCell may veto the cell through canSelect.
bool StringGrid::allowed(int col, int row) {
  if (isFixedCell(col, row)) return false;
  if (!onSelectCell) return true;
  bool canSelect = true;
  // threw stays true unless the handler returns normally, so a handler that throws refuses the
  // cell.
  bool threw = true;
  runGuarded([&] {
    onSelectCell(col, row, canSelect);
    threw = false;
  });
  return canSelect && !threw;
}

bool StringGrid::setCursorCell(int col, int row) {
  if (col < 0 || row < 0 || col >= colCount_ || row >= rowCount()) return false;
  if (!allowed(col, row)) return false;
  setSelectionCell(col, row);
  return true;
}

void StringGrid::setSelectionCell(int col, int row) {
  QModelIndex index = model_->index(row, col);
  // An invalid index leaves the cursor where it is.
  if (index.isValid()) setCurrentIndex(index);
}

void StringGrid::setRowSelect(bool wholeRows) {
  setSelectionBehavior(wholeRows ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

void StringGrid::setMultiRowSelect(bool disjunct) {
  setSelectionMode(disjunct ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

bool StringGrid::rowSelected(int row) const {
  return selectionModel()->isRowSelected(row, QModelIndex());
}

void StringGrid::setRowSelected(int row, bool selected) {
  // Fixed and out-of-range rows are never selected or deselected.
  if (row < fixedRows_ || row >= rowCount()) return;
  QItemSelection rowSelection(model()->index(row, 0), model()->index(row, colCount_ - 1));
  selectionModel()->select(rowSelection, selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

int StringGrid::selectedRowCount() const {
  int count = 0;
  // Only rows from fixedRows_ on are counted, so a fixed title row is never included.
  for (int r = fixedRows_; r < rowCount(); ++r) {
    if (rowSelected(r)) ++count;
  }
  return count;
}

void StringGrid::clearRowSelection() { selectionModel()->clearSelection(); }

QModelIndex StringGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  QModelIndex target = QTableView::moveCursor(action, modifiers);
  QModelIndex current = currentIndex();
  // A move onto a refused cell keeps the cursor in place rather than skipping past that cell.
  if (target.isValid() && target != current && !allowed(target.column(), target.row())) return current;
  return target;
}

void StringGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  // With the editor always shown, every new current cell that can be edited opens its editor at
  // once.
  if (alwaysShowEditor_ && editing_ && current.isValid() && !isFixedCell(current.column(), current.row())) {
    edit(current);
  }
}

// ---- mouse and keys ----

std::pair<int, int> StringGrid::cellAt(QPoint viewportPoint) const {
  QModelIndex index = indexAt(viewportPoint);
  if (!index.isValid()) return {-1, -1};
  return {index.column(), index.row()};
}

void StringGrid::mousePressEvent(QMouseEvent* event) {
  QModelIndex index = indexAt(event->position().toPoint());
  lastMouseCell_ = index.isValid() ? std::pair<int, int>(index.column(), index.row()) : std::pair<int, int>(-1, -1);
  // Only a left click on a cell other than the current one asks allowed. A refused click takes
  // focus but leaves the cursor where it is.
  bool refused = index.isValid() && index != currentIndex() && event->button() == Qt::LeftButton &&
                 !allowed(index.column(), index.row());
  if (refused) {
    setFocus(Qt::MouseFocusReason);
    event->accept();
  } else {
    QTableView::mousePressEvent(event);
  }
  // onMouseDown runs whether or not the click was refused, with (-1, -1) outside the cells.
  if (onMouseDown) {
    auto [c, r] = lastMouseCell_;
    runGuarded([&] { onMouseDown(c, r); });
  }
}

void StringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  QModelIndex index = indexAt(event->position().toPoint());
  lastMouseCell_ = index.isValid() ? std::pair<int, int>(index.column(), index.row()) : std::pair<int, int>(-1, -1);
  QTableView::mouseDoubleClickEvent(event);
  if (onDblClick) runGuarded(onDblClick);
}

void StringGrid::titleClicked(int col) {
  // A title click is reported as row 0 of its column, even when the title row is the header.
  lastMouseCell_ = {col, 0};
  if (onMouseDown) runGuarded([&] { onMouseDown(col, 0); });
  if (sortable_) sortRows(col);
}

bool StringGrid::editorKey(int& key) {
  if (!onKeyDown) return false;
  // Enter from the keypad reaches the handler as Return. The handler consumes a key by setting it
  // to 0.
  if (key == Qt::Key_Enter) key = Qt::Key_Return;
  runGuarded([&] { onKeyDown(key); });
  return key == 0;
}

void StringGrid::keyPressEvent(QKeyEvent* event) {
  int key = event->key();
  if (editorKey(key)) {
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void StringGrid::contextMenuEvent(QContextMenuEvent* event) {
  if (popupItems_.empty()) return;
  QMenu menu(this);
  for (size_t i = 0; i < popupItems_.size(); ++i) {
    // Each action stores its index into popupItems_, so the chosen action maps back to its
    // handler.
    menu.addAction(toQt(popupItems_[i].first))->setData(static_cast<int>(i));
  }
  if (QAction* chosen = menu.exec(event->globalPos())) runPopupItem(chosen->data().toInt());
}

void StringGrid::addPopupItem(const std::string& big5Caption, std::function<void()> handler) {
  popupItems_.emplace_back(big5Caption, std::move(handler));
}

void StringGrid::runPopupItem(int index) {
  // An index out of range runs nothing.
  if (index >= 0 && index < static_cast<int>(popupItems_.size())) runGuarded(popupItems_[index].second);
}

// ---- editing ----

void StringGrid::setEditing(bool editing) {
  // Turning editing off first commits and closes an open editor, so the typed text is kept.
  if (!editing && editorMode()) setEditorMode(false);
  editing_ = editing;
  setEditTriggers(editing ? (QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed)
                          : QAbstractItemView::NoEditTriggers);
  // The editable flag depends on editing_, so every cell's flags are refreshed.
  refreshItemFlags();
}

void StringGrid::setAlwaysShowEditor(bool always) { alwaysShowEditor_ = always; }

bool StringGrid::editorMode() const { return state() == QAbstractItemView::EditingState; }

void StringGrid::setEditorMode(bool open) {
  QModelIndex current = currentIndex();
  if (open) {
    // Opening does nothing unless editing is on and there is a current cell.
    if (editing_ && current.isValid()) edit(current);
    return;
  }
  if (editorMode() && editor_) {
    // Commit comes before close, so the text in the editor reaches the cell.
    commitData(editor_);
    closeEditor(editor_, QAbstractItemDelegate::NoHint);
  }
}

void StringGrid::selectEditorText() {
  if (editorMode() && editor_) editor_->selectAll();
}

// ---- scrolling ----

int StringGrid::topRow() const {
  int top = rowAt(0);
  // A negative rowAt means no row lies at the top edge, and the first non-fixed row is answered.
  if (top < 0) return fixedRows_;
  // The first row shown whole.
  if (rowViewportPosition(top) < 0 && top + 1 < rowCount()) ++top;
  // Example: with rows 24 pixels high and the view scrolled 10 pixels into row 3, rowAt gives 3 at
  // a negative position, and row 4 is answered.
  return top;
}

void StringGrid::setTopRow(int row) {
  // The row is clamped between the first non-fixed row and the last row.
  row = std::clamp(row, fixedRows_, rowCount() - 1);
  scrollTo(model()->index(row, 0), QAbstractItemView::PositionAtTop);
}

int StringGrid::visibleRowCount() const {
  // Rows all have one height; the last one stands for them all.
  int rowHeight = QTableView::rowHeight(rowCount() - 1);
  // Integer division counts whole rows only. Example: a 250-pixel viewport with 24-pixel rows
  // gives 10.
  return rowHeight > 0 ? viewport()->height() / rowHeight : 0;
}

// ---- drawing and sorting ----

int StringGrid::widthToShow(const std::string& big5Text) const {
  const double text = QFontMetricsF(font()).horizontalAdvance(toQt(big5Text));
  // A cell is painted in its column less the grid line on its right.
  const int gridLine = showGrid() ? 1 : 0;
  // Example: a text 40.3 pixels wide in a grid with lines gives 41 + 1 + 5 + 1 = 48.
  return static_cast<int>(std::ceil(text)) + kLeftMargin + kRightMargin + gridLine;
}

int StringGrid::columnsRoom() const {
  // The vertical scroll bar's width is reserved whether or not it shows, so columns never fill
  // space the bar would take.
  return maximumViewportSize().width() - verticalScrollBar()->sizeHint().width();
}

int StringGrid::colWidth(int col) const {
  // Hidden columns report 0. Others report the width set, which may differ from the width shown.
  if (col < 0 || col >= colCount_ || isColumnHidden(col)) return 0;
  return setWidths_[col];
}

void StringGrid::setColWidth(int col, int pixels) {
  if (col < 0 || col >= colCount_) return;
  // Only the set width changes; applyWidths then decides the width shown.
  setWidths_[col] = pixels;
  applyWidths();
}

void StringGrid::setColWidths(const std::vector<int>& widths) {
  for (int c = 0; c < colCount_ && c < static_cast<int>(widths.size()); ++c) setWidths_[c] = widths[c];
  applyWidths();
}

void StringGrid::setColumns(const std::vector<GridColumn>& columns) {
  // setColCount drops any row source and resizes every per-column vector before they are filled.
  setColCount(static_cast<int>(columns.size()));
  for (int c = 0; c < colCount_ && c < static_cast<int>(columns.size()); ++c) {
    setWidths_[c] = columns[c].width;
    fits_[c] = columns[c].fit;
    // Titles are UTF-8 in the column list and stored as Big5 through setCell.
    setCell(c, 0, big5(columns[c].title));
  }
  measureTexts();
}

void StringGrid::setColumnFit(int col, ColumnFit fit) {
  // An unchanged fit, or an out-of-range column, causes no measuring.
  if (col < 0 || col >= colCount_ || fits_[col] == fit) return;
  fits_[col] = fit;
  measureTexts();
}

ColumnFit StringGrid::columnFit(int col) const {
  return col >= 0 && col < colCount_ ? fits_[col] : ColumnFit::asSet;
}

// ---- fitting the columns to their texts ----

bool StringGrid::fitted(int col) const { return fits_[col] != ColumnFit::asSet; }

void StringGrid::noteText(int col, const std::string& text) {
  // asSet columns keep no extents.
  if (!fitted(col)) return;
  const int width = widthToShow(text);
  TextExtent& extent = extents_[col];
  bool wider = false;
  // Extents only grow here. Only measureTexts or forgetTexts can shrink them.
  if (width > extent.widest) {
    extent.widest = width;
    wider = true;
  }
  // Whatever isFigureText accepts also raises the floor a name column never gives back.
  if (width > extent.widestFigure && isFigureText(text)) {
    extent.widestFigure = width;
    wider = true;
  }
  // Widths are recomputed only when an extent grew.
  if (wider) applyWidths();
}

void StringGrid::forgetTexts() {
  extents_.assign(colCount_, TextExtent{});
  applyWidths();
}

void StringGrid::measureTexts() {
  extents_.assign(colCount_, TextExtent{});
  auto measure = [this](int col, const std::string& text) {
    const int width = widthToShow(text);
    TextExtent& extent = extents_[col];
    extent.widest = std::max(extent.widest, width);
    if (isFigureText(text)) extent.widestFigure = std::max(extent.widestFigure, width);
  };
  // With no fitted column, nothing is measured and the extents stay empty.
  const bool anyFitted = std::any_of(fits_.begin(), fits_.end(), [](ColumnFit f) { return f != ColumnFit::asSet; });
  if (anyFitted && source_) {
    // A source of many rows names the few texts that may be its widest.
    const std::vector<std::vector<std::string>> widest =
        source_->widestTexts(widthEstimate(), kEstimateSlack, kMeasuredTexts);
    // Only candidates from the source are measured exactly, for fitted columns only.
    for (int c = 0; c < colCount_ && c < static_cast<int>(widest.size()); ++c) {
      if (!fitted(c)) continue;
      for (const std::string& text : widest[c]) measure(c, text);
    }
  } else if (anyFitted) {
    // Row 1 onward, skipping empty texts, which cannot widen anything.
    for (size_t r = 1; r < cells_.size(); ++r) {
      for (int c = 0; c < colCount_; ++c) {
        if (fitted(c) && !cells_[r][c].empty()) measure(c, cells_[r][c]);
      }
    }
  }
  applyWidths();
}

TextWidthEstimate StringGrid::widthEstimate() const {
  const QFontMetricsF metrics(font());
  TextWidthEstimate estimate;
  // Only printable ASCII gets an advance; other 7-bit codes count 0.
  for (int c = 32; c < 127; ++c) estimate.ascii[c] = metrics.horizontalAdvance(QChar(c));
  // Traditional Chinese characters share one advance in a CJK font.
  estimate.doubleByte = metrics.horizontalAdvance(QChar(0x570B));
  // Every double-byte character gets the one advance measured on the line above.
  return estimate;
}

int StringGrid::titleRoom(int col, int width) const {
  const QHeaderView* header = horizontalHeader();
  QStyleOptionHeader option;
  option.initFrom(header);
  option.state |= QStyle::State_Horizontal;
  option.orientation = Qt::Horizontal;
  option.section = col;
  // The header's height can be 0 while it is hidden, so the default row height is the floor.
  option.rect = QRect(0, 0, width, std::max(header->height(), verticalHeader()->defaultSectionSize()));
  const bool sorted = header->isSortIndicatorShown() && header->sortIndicatorSection() == col;
  // The sorted column's arrow may take room from its label, so it is part of the layout measured.
  if (sorted) {
    option.sortIndicator = header->sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortDown
                                                                              : QStyleOptionHeader::SortUp;
  }
  // As the header lays its label out: the label's rectangle less the
  // margins, and less the sort arrow where the style puts it beside.
  int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, &option, header);
  // When the style's arrow alignment includes vertical centring, the arrow sits beside the label
  // and its size is subtracted too.
  const auto arrow = Qt::Alignment(header->style()->styleHint(QStyle::SH_Header_ArrowAlignment, &option, header));
  if (sorted && (arrow & Qt::AlignVCenter)) {
    margin += header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, &option, header);
  }
  const QRect label = header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header);
  return label.width() - margin;
}

int StringGrid::titleWidth(int col) const {
  // A negative cached value means the title has not been measured since it last changed.
  if (titleWidths_[col] >= 0) return titleWidths_[col];
  const QString title = toQt(textAt(col, 0));
  const double text = QFontMetricsF(horizontalHeader()->font()).horizontalAdvance(title);
  // The margins round a label whatever its width.
  const int probe = 1000;
  // The margins do not depend on width, so they are measured once on a wide probe. Example: a room
  // of 984 at 1000 pixels means margins of 16.
  const int margins = probe - titleRoom(col, probe);
  // The title row may also show as a plain row, in the cells' font.
  titleWidths_[col] = std::max(static_cast<int>(std::ceil(text)) + margins, widthToShow(textAt(col, 0)));
  // The larger of what the header and a plain row need, since the title row may show either way.
  return titleWidths_[col];
}

QString StringGrid::shownText(int col, int row) const {
  checkCell(col, row);
  const QString text = toQt(textAt(col, row));
  // The cell is painted in its column less the grid line, 1 pixel in from the
  // left edge and 5 from the right.
  const int room = columnWidth(col) - (showGrid() ? 1 : 0) - kLeftMargin - kRightMargin;
  // Example: a 64-pixel column with grid lines leaves 64 − 1 − 1 − 5 = 57 pixels for text.
  const QFontMetricsF metrics(font());
  if (metrics.horizontalAdvance(text) <= room) return text;
  // A column narrower than its margins gives a room of 0 rather than a negative one.
  return metrics.elidedText(text, Qt::ElideRight, std::max(room, 0));
}

QString StringGrid::shownTitle(int col) const {
  const QString title = toQt(textAt(col, 0));
  const int room = titleRoom(col, columnWidth(col));
  const QFontMetricsF metrics(horizontalHeader()->font());
  if (metrics.horizontalAdvance(title) <= room) return title;
  return metrics.elidedText(title, Qt::ElideRight, std::max(room, 0));
}

void StringGrid::applyWidths() {
  // Runs only once every column has a set width.
  if (colCount_ == 0 || setWidths_.size() < static_cast<size_t>(colCount_)) return;
  std::vector<int> shown(colCount_);
  int setTotal = 0;
  int shownTotal = 0;
  // Hidden columns, and columns no wider than kIdColumnWidth, always keep their set width.
  auto fits = [this](int c) { return !isColumnHidden(c) && setWidths_[c] > kIdColumnWidth; };
  for (int c = 0; c < colCount_; ++c) {
    const int set = setWidths_[c];
    int width = set;
    if (fits(c) && fits_[c] == ColumnFit::whole) {
      // A whole column grows to its widest text, and to its title as far as kWidestTitle.
      width = std::max({set, extents_[c].widest, std::min(titleWidth(c), kWidestTitle)});
    } else if (fits(c) && fits_[c] == ColumnFit::name) {
      // A name column grows only to its widest figure.
      width = std::max(set, extents_[c].widestFigure);
    }
    shown[c] = width;
    if (!isColumnHidden(c)) {
      setTotal += set;
      shownTotal += width;
    }
  }
  // What the whole columns took beyond the widths set, as far as the grid
  // then scrolls sideways, the names give back: the most spare first, and
  // none below a figure it holds or a name it showed whole.
  int excess = std::min(shownTotal - setTotal, shownTotal - columnsRoom());
  // Example: set widths totalling 500, shown 620, and 560 pixels of room give min(120, 60) = 60
  // pixels for name columns to give back.
  if (excess > 0) {
    std::vector<std::pair<int, int>> spares;  // (spare pixels, column)
    for (int c = 0; c < colCount_; ++c) {
      if (!fits(c) || fits_[c] != ColumnFit::name) continue;
      // Example: set width 150, widest text 120, title 80, widest figure 60 gives a floor of
      // max(60, min(150, 120)) = 120, so a column shown at 150 has 30 to spare.
      const int floor =
          std::max(extents_[c].widestFigure, std::min(setWidths_[c], std::max(extents_[c].widest, titleWidth(c))));
      if (shown[c] > floor) spares.emplace_back(shown[c] - floor, c);
    }
    // The most spare first, so the widest name columns shrink before the others.
    std::sort(spares.begin(), spares.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [spare, c] : spares) {
      const int given = std::min(excess, spare);
      shown[c] -= given;
      excess -= given;
      if (excess <= 0) break;
    }
  }
  // Set around the resizes so the sectionResized handler does not store them as set widths.
  applyingWidths_ = true;
  bool changed = false;
  for (int c = 0; c < colCount_; ++c) {
    // Only widths that actually differ are set, and nothing follows when none did.
    if (isColumnHidden(c) || columnWidth(c) == shown[c]) continue;
    setColumnWidth(c, shown[c]);
    changed = true;
  }
  applyingWidths_ = false;
  if (!changed) return;
  // The view moves its editors only on its next layout pass.
  if (editorMode()) updateEditorGeometries();
  // A new width may change how a title is cut, so the header is told.
  if (fixedRows_ == 1) model_->titlesChanged();
}

void StringGrid::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  // Only a change of width changes the room for columns.
  if (event->size().width() != event->oldSize().width()) applyWidths();
}

void StringGrid::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // A new font invalidates every measured title and text.
    titleWidths_.assign(colCount_, -1);
    measureTexts();
  }
}

void StringGrid::setColumnAlignment(int col, Qt::Alignment alignment) {
  // Alignments for columns out of range are ignored.
  if (col >= 0 && col < static_cast<int>(columnAlignment_.size())) columnAlignment_[col] = alignment;
}

void StringGrid::setColumnSortKind(int col, SortKind kind) {
  if (col >= 0 && col < static_cast<int>(sortKinds_.size())) sortKinds_[col] = kind;
}

CellStyle StringGrid::styleFor(int col, int row, bool selected) const {
  CellStyle style;
  // Fixed cells take the button colour even when selected.
  if (isFixedCell(col, row)) {
    style.background = fixedColor_;
    style.text = Qt::black;
  } else if (selected) {
    style.background = QApplication::palette().color(QPalette::Highlight);
    style.text = Qt::white;
  } else {
    style.background = Qt::white;
    style.text = Qt::black;
  }
  // The alignment is a column's; onDrawCell may still change it per cell.
  style.alignment = col < static_cast<int>(columnAlignment_.size()) ? columnAlignment_[col] : Qt::AlignLeft;
  if (onDrawCell) {
    // Painting cannot open a message box; a failing handler is reported after.
    try {
      // The handler may change any part of the style for this cell only.
      onDrawCell(col, row, selected, style);
    } catch (...) {
      std::string message = exceptionMessage(std::current_exception());
      // The message waits for a zero-delay timer, so it shows after painting ends.
      QTimer::singleShot(0, [message] { showLayerMessage(message); });
    }
  }
  return style;
}

void StringGrid::sortRows(int col) {
  bool canSort = true;
  bool threw = true;
  runGuarded([&] {
    // onCanSort may veto the sort, and a handler that throws stops it too.
    if (onCanSort) onCanSort(col, canSort);
    threw = false;
  });
  if (threw || !canSort) return;
  // A second click on the same column reverses the order, and a different column starts ascending.
  sortAscending_ = col == sortColumn_ ? !sortAscending_ : true;
  sortColumn_ = col;
  if (source_) {
    bool sorted = false;
    runGuarded([&] {
      source_->sortBy(col, sortAscending_);
      sorted = true;
    });
    // When the source's sort failed, the indicator is removed and onClickSort is not run.
    if (!sorted) return forgetSort();
    // The source reordered rows the grid cannot see, so every row is repainted.
    cellsChanged(0, rowCount());
  } else {
    sortCells(col);
  }
  horizontalHeader()->setSortIndicatorShown(true);
  horizontalHeader()->setSortIndicator(col, sortAscending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
  // The handler runs after the rows and the indicator have changed.
  if (onClickSort) runGuarded([&] { onClickSort(col); });
}

void StringGrid::sortCells(int col) {
  // The kind is fixed for the whole sort and taken per column from sortKinds_.
  const bool numeric = sortKinds_[col] == SortKind::numeric;
  const bool ascending = sortAscending_;
  auto less = [this, col, numeric](int a, int b) {
    const std::string& x = cells_[a][col];
    const std::string& y = cells_[b][col];
    if (numeric) {
      bool xNumber, yNumber;
      double u = sortNumber(x, xNumber);
      double v = sortNumber(y, yNumber);
      // A text that is no number sorts before every number. Two non-numbers compare equal, so they
      // keep their order.
      if (xNumber != yNumber) return !xNumber;
      return xNumber && u < v;
    }
    // Texts compare byte by byte, as std::string orders them.
    return x < y;
  };
  // The rows are sorted as an order of their indices, which then moves the
  // cells and the row tags alike.
  std::vector<int> order(cells_.size());
  for (size_t r = 0; r < order.size(); ++r) order[r] = static_cast<int>(r);
  // The fixed title row, if any, stays first.
  auto first = order.begin() + fixedRows_;
  if (ascending) {
    std::stable_sort(first, order.end(), less);
  } else {
    // Descending swaps the arguments rather than reversing the result, so equal rows still keep
    // their order.
    std::stable_sort(first, order.end(), [&less](int a, int b) { return less(b, a); });
  }
  std::vector<std::vector<std::string>> sortedCells(cells_.size());
  std::vector<int> sortedTags(cells_.size());
  for (size_t r = 0; r < order.size(); ++r) {
    // Each row's cells and tag move together to their new place.
    sortedCells[r] = std::move(cells_[order[r]]);
    sortedTags[r] = rowTags_[order[r]];
  }
  cells_ = std::move(sortedCells);
  rowTags_ = std::move(sortedTags);
  // Only the rows that can move are announced.
  cellsChanged(fixedRows_, rowCount());
}

}  // namespace varnel::forms
