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
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "platform/forms/exception_guard.h"
#include "platform/forms/qt_text.h"

namespace varnel::forms {
namespace {

const int kLeftMargin = 1;
const int kRightMargin = 5;

// Paints cells by the grid's styles and gives the in-place editor the old
// grid's behaviour: Big5 only, text in the cell as it is typed, keys to the
// grid's onKeyDown first.
class GridDelegate : public QStyledItemDelegate {
 public:
  explicit GridDelegate(StringGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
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
    if (!horizontal) horizontal = Qt::AlignLeft;
    painter->drawText(textRect, horizontal | Qt::AlignVCenter | Qt::TextSingleLine,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
  }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex& index) const override {
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    editor->setValidator(new Big5Validator(editor));
    int col = index.column();
    int row = index.row();
    grid_->editorCreated(editor);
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
    return parent.isValid() ? 0 : grid_->rowCount();
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : grid_->colCount_;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if ((role != Qt::DisplayRole && role != Qt::EditRole) || !index.isValid()) return {};
    return toQt(grid_->textAt(index.column(), index.row()));
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && grid_->rowCount() > 0 &&
        section < grid_->colCount_) {
      return toQt(grid_->textAt(section, 0));
    }
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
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
    inserting ? beginInsertRows(QModelIndex(), first, last) : beginRemoveRows(QModelIndex(), first, last);
  }
  void endRows(bool inserting) { inserting ? endInsertRows() : endRemoveRows(); }
  void beginCols(int first, int last, bool inserting) {
    inserting ? beginInsertColumns(QModelIndex(), first, last) : beginRemoveColumns(QModelIndex(), first, last);
  }
  void endCols(bool inserting) { inserting ? endInsertColumns() : endRemoveColumns(); }
  void changed(int fromRow, int toRow) {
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
  verticalHeader()->hide();
  horizontalHeader()->hide();
  horizontalHeader()->setMinimumSectionSize(1);
  horizontalHeader()->setDefaultSectionSize(64);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->setSectionsClickable(true);
  horizontalHeader()->setHighlightSections(false);
  verticalHeader()->setDefaultSectionSize(24);
  setWordWrap(false);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setTabKeyNavigation(false);
  // Per-item scrolling miscounts with the hidden title row; pixels do not.
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  fixedColor_ = QApplication::palette().color(QPalette::Button);
  QObject::connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
                   [this](int col) { titleClicked(col); });
  setColCount(5);
  setRowCount(1);
}

StringGrid::~StringGrid() = default;

// ---- shape ----

void StringGrid::setColCount(int count) {
  leaveRowSource();
  count = std::max(count, 1);
  int old = colCount_;
  if (count == old) return;
  bool inserting = count > old;
  model_->beginCols(inserting ? old : count, (inserting ? count : old) - 1, inserting);
  for (auto& r : cells_) r.resize(count);
  colCount_ = count;
  columnAlignment_.resize(count, Qt::AlignLeft);
  sortKinds_.resize(count, SortKind::text);
  model_->endCols(inserting);
  if (fixedCols_ >= count) fixedCols_ = count - 1;
  refreshTitles();
}

void StringGrid::setRowCount(int count) {
  leaveRowSource();
  count = std::max(count, 1);
  // Cut to its title row: the grid is being refilled.
  if (count == 1) forgetSort();
  int old = rowCount();
  if (count != old) {
    bool inserting = count > old;
    model_->beginRows(inserting ? old : count, (inserting ? count : old) - 1, inserting);
    cells_.resize(count, std::vector<std::string>(colCount_));
    rowTags_.resize(count, -1);
    model_->endRows(inserting);
  }
  bool titlesDropped = fixedRows_ >= count;
  if (titlesDropped) {
    fixedRows_ = count - 1;
    refreshItemFlags();
  }
  if (titlesDropped || old == 0) refreshTitles();
}

void StringGrid::deleteRow(int row) {
  leaveRowSource();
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
  row = std::clamp(row, 1, rowCount());
  model_->beginRows(row, row, true);
  cells_.insert(cells_.begin() + row, std::vector<std::string>(colCount_));
  rowTags_.insert(rowTags_.begin() + row, -1);
  model_->endRows(true);
}

int StringGrid::rowTag(int row) const {
  checkCell(0, row);
  return source_ ? -1 : rowTags_[row];
}

void StringGrid::setRowTag(int row, int tag) {
  checkCell(0, row);
  if (!source_) rowTags_[row] = tag;
}

void StringGrid::setFixedRows(int count) {
  count = std::clamp(count, 0, 1);
  if (count >= rowCount()) count = 0;
  fixedRows_ = count;
  refreshItemFlags();
  refreshTitles();
}

void StringGrid::setFixedCols(int count) {
  fixedCols_ = std::clamp(count, 0, colCount_ - 1);
  refreshItemFlags();
}

bool StringGrid::isFixedCell(int col, int row) const { return row < fixedRows_ || col < fixedCols_; }

// The model computes the flags; the view learns that they changed.
void StringGrid::refreshItemFlags() { cellsChanged(0, rowCount()); }

void StringGrid::cellsChanged(int fromRow, int toRow) { model_->changed(fromRow, toRow); }

void StringGrid::refreshTitles() {
  if (rowCount() == 0) return;
  bool titles = fixedRows_ == 1;
  setRowHidden(0, titles);
  if (titles) model_->titlesChanged();
  horizontalHeader()->setVisible(titles);
}

// ---- cells ----

void StringGrid::checkCell(int col, int row) const {
  if (col < 0 || row < 0 || col >= colCount_ || row >= rowCount()) {
    throw std::out_of_range("grid cell (" + std::to_string(col) + ", " + std::to_string(row) +
                            ") is outside the grid");
  }
}

std::string StringGrid::cell(int col, int row) const {
  checkCell(col, row);
  return textAt(col, row);
}

std::string StringGrid::textAt(int col, int row) const {
  return source_ ? source_->cell(col, row) : cells_[row][col];
}

void StringGrid::setCell(int col, int row, const std::string& big5Text) {
  leaveRowSource();
  checkCell(col, row);
  if (cells_[row][col] == big5Text) return;
  cells_[row][col] = big5Text;
  QModelIndex index = model_->index(row, col);
  emit model_->dataChanged(index, index);
  if (row == 0 && fixedRows_ == 1) model_->titlesChanged();
}

void StringGrid::setRows(std::vector<std::vector<std::string>> rows) {
  leaveRowSource();
  forgetSort();
  if (rows.empty()) rows.emplace_back();
  for (auto& r : rows) r.resize(colCount_);
  int count = static_cast<int>(rows.size());
  // Announce the new row count first, then take the cells in one move.
  setRowCount(count);
  cells_ = std::move(rows);
  rowTags_.assign(cells_.size(), -1);
  cellsChanged(0, count);
  if (fixedRows_ == 1) model_->titlesChanged();
}

void StringGrid::editorTextEdited(int col, int row, const QString& text) {
  leaveRowSource();
  if (col < 0 || row < 0 || col >= colCount_ || row >= rowCount()) return;
  // The validator let only Big5 characters in.
  std::string big5Text = fromQt(text);
  if (cells_[row][col] == big5Text) return;
  cells_[row][col] = std::move(big5Text);
  QModelIndex index = model_->index(row, col);
  emit model_->dataChanged(index, index);
  if (onCellEdited) runGuarded([&] { onCellEdited(col, row); });
}

// ---- row source ----

void StringGrid::setRowSource(std::shared_ptr<GridRowSource> source) {
  if (!source) return leaveRowSource();
  model_->beginReset();
  source_ = std::move(source);
  cells_.clear();
  cells_.shrink_to_fit();
  rowTags_.clear();
  rowTags_.shrink_to_fit();
  colCount_ = std::max(source_->colCount(), 1);
  columnAlignment_.resize(colCount_, Qt::AlignLeft);
  sortKinds_.resize(colCount_, SortKind::text);
  if (fixedCols_ >= colCount_) fixedCols_ = colCount_ - 1;
  if (fixedRows_ >= rowCount()) fixedRows_ = rowCount() - 1;
  model_->endReset();
  forgetSort();
  refreshTitles();
}

void StringGrid::leaveRowSource() {
  if (!source_) return;
  std::vector<std::string> titles(colCount_);
  for (int c = 0; c < colCount_; ++c) titles[c] = source_->cell(c, 0);
  model_->beginReset();
  source_.reset();
  cells_.assign(1, std::move(titles));
  rowTags_.assign(1, -1);
  fixedRows_ = 0;
  model_->endReset();
  forgetSort();
  refreshTitles();
}

void StringGrid::forgetSort() {
  sortColumn_ = -1;
  sortAscending_ = true;
  horizontalHeader()->setSortIndicatorShown(false);
}

// ---- cursor and selection ----

int StringGrid::col() const { return currentIndex().column(); }
int StringGrid::row() const { return currentIndex().row(); }

bool StringGrid::allowed(int col, int row) {
  if (isFixedCell(col, row)) return false;
  if (!onSelectCell) return true;
  bool canSelect = true;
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
  if (row < fixedRows_ || row >= rowCount()) return;
  QItemSelection rowSelection(model()->index(row, 0), model()->index(row, colCount_ - 1));
  selectionModel()->select(rowSelection, selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

int StringGrid::selectedRowCount() const {
  int count = 0;
  for (int r = fixedRows_; r < rowCount(); ++r) {
    if (rowSelected(r)) ++count;
  }
  return count;
}

void StringGrid::clearRowSelection() { selectionModel()->clearSelection(); }

QModelIndex StringGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  QModelIndex target = QTableView::moveCursor(action, modifiers);
  QModelIndex current = currentIndex();
  if (target.isValid() && target != current && !allowed(target.column(), target.row())) return current;
  return target;
}

void StringGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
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
  bool refused = index.isValid() && index != currentIndex() && event->button() == Qt::LeftButton &&
                 !allowed(index.column(), index.row());
  if (refused) {
    setFocus(Qt::MouseFocusReason);
    event->accept();
  } else {
    QTableView::mousePressEvent(event);
  }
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
  lastMouseCell_ = {col, 0};
  if (onMouseDown) runGuarded([&] { onMouseDown(col, 0); });
  if (sortable_) sortRows(col);
}

bool StringGrid::editorKey(int& key) {
  if (!onKeyDown) return false;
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
    menu.addAction(toQt(popupItems_[i].first))->setData(static_cast<int>(i));
  }
  if (QAction* chosen = menu.exec(event->globalPos())) runPopupItem(chosen->data().toInt());
}

void StringGrid::addPopupItem(const std::string& big5Caption, std::function<void()> handler) {
  popupItems_.emplace_back(big5Caption, std::move(handler));
}

void StringGrid::runPopupItem(int index) {
  if (index >= 0 && index < static_cast<int>(popupItems_.size())) runGuarded(popupItems_[index].second);
}

// ---- editing ----

void StringGrid::setEditing(bool editing) {
  if (!editing && editorMode()) setEditorMode(false);
  editing_ = editing;
  setEditTriggers(editing ? (QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed)
                          : QAbstractItemView::NoEditTriggers);
  refreshItemFlags();
}

void StringGrid::setAlwaysShowEditor(bool always) { alwaysShowEditor_ = always; }

bool StringGrid::editorMode() const { return state() == QAbstractItemView::EditingState; }

void StringGrid::setEditorMode(bool open) {
  QModelIndex current = currentIndex();
  if (open) {
    if (editing_ && current.isValid()) edit(current);
    return;
  }
  if (editorMode() && editor_) {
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
  if (top < 0) return fixedRows_;
  // The first row shown whole.
  if (rowViewportPosition(top) < 0 && top + 1 < rowCount()) ++top;
  return top;
}

void StringGrid::setTopRow(int row) {
  row = std::clamp(row, fixedRows_, rowCount() - 1);
  scrollTo(model()->index(row, 0), QAbstractItemView::PositionAtTop);
}

int StringGrid::visibleRowCount() const {
  // Rows all have one height; the last one stands for them all.
  int rowHeight = QTableView::rowHeight(rowCount() - 1);
  return rowHeight > 0 ? viewport()->height() / rowHeight : 0;
}

// ---- drawing and sorting ----

int StringGrid::widthToShow(const std::string& big5Text) const {
  const double text = QFontMetricsF(font()).horizontalAdvance(toQt(big5Text));
  // A cell is painted in its column less the grid line on its right.
  const int gridLine = showGrid() ? 1 : 0;
  return static_cast<int>(std::ceil(text)) + kLeftMargin + kRightMargin + gridLine;
}

int StringGrid::columnsRoom() const {
  return maximumViewportSize().width() - verticalScrollBar()->sizeHint().width();
}

void StringGrid::setColWidth(int col, int pixels) {
  if (columnWidth(col) == pixels) return;
  setColumnWidth(col, pixels);
  // The view moves its editors only on its next layout pass.
  if (editorMode()) updateEditorGeometries();
}

void StringGrid::setColumnAlignment(int col, Qt::Alignment alignment) {
  if (col >= 0 && col < static_cast<int>(columnAlignment_.size())) columnAlignment_[col] = alignment;
}

void StringGrid::setColumnSortKind(int col, SortKind kind) {
  if (col >= 0 && col < static_cast<int>(sortKinds_.size())) sortKinds_[col] = kind;
}

CellStyle StringGrid::styleFor(int col, int row, bool selected) const {
  CellStyle style;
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
  style.alignment = col < static_cast<int>(columnAlignment_.size()) ? columnAlignment_[col] : Qt::AlignLeft;
  if (onDrawCell) {
    // Painting cannot open a message box; a failing handler is reported after.
    try {
      onDrawCell(col, row, selected, style);
    } catch (...) {
      std::string message = exceptionMessage(std::current_exception());
      QTimer::singleShot(0, [message] { showLayerMessage(message); });
    }
  }
  return style;
}

void StringGrid::sortRows(int col) {
  bool canSort = true;
  bool threw = true;
  runGuarded([&] {
    if (onCanSort) onCanSort(col, canSort);
    threw = false;
  });
  if (threw || !canSort) return;
  sortAscending_ = col == sortColumn_ ? !sortAscending_ : true;
  sortColumn_ = col;
  if (source_) {
    bool sorted = false;
    runGuarded([&] {
      source_->sortBy(col, sortAscending_);
      sorted = true;
    });
    if (!sorted) return forgetSort();
    cellsChanged(0, rowCount());
  } else {
    sortCells(col);
  }
  horizontalHeader()->setSortIndicatorShown(true);
  horizontalHeader()->setSortIndicator(col, sortAscending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
  if (onClickSort) runGuarded([&] { onClickSort(col); });
}

void StringGrid::sortCells(int col) {
  const bool numeric = sortKinds_[col] == SortKind::numeric;
  const bool ascending = sortAscending_;
  auto less = [this, col, numeric](int a, int b) {
    const std::string& x = cells_[a][col];
    const std::string& y = cells_[b][col];
    if (numeric) {
      bool xNumber, yNumber;
      double u = sortNumber(x, xNumber);
      double v = sortNumber(y, yNumber);
      if (xNumber != yNumber) return !xNumber;
      return xNumber && u < v;
    }
    return x < y;
  };
  // The rows are sorted as an order of their indices, which then moves the
  // cells and the row tags alike.
  std::vector<int> order(cells_.size());
  for (size_t r = 0; r < order.size(); ++r) order[r] = static_cast<int>(r);
  auto first = order.begin() + fixedRows_;
  if (ascending) {
    std::stable_sort(first, order.end(), less);
  } else {
    std::stable_sort(first, order.end(), [&less](int a, int b) { return less(b, a); });
  }
  std::vector<std::vector<std::string>> sortedCells(cells_.size());
  std::vector<int> sortedTags(cells_.size());
  for (size_t r = 0; r < order.size(); ++r) {
    sortedCells[r] = std::move(cells_[order[r]]);
    sortedTags[r] = rowTags_[order[r]];
  }
  cells_ = std::move(sortedCells);
  rowTags_ = std::move(sortedTags);
  cellsChanged(fixedRows_, rowCount());
}

}  // namespace varnel::forms
