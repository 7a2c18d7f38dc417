#pragma once
// Lays a grid copy out over as many pages of a preview as it needs, at the
// widths and heights the grid has on screen (no scaling):
// - the columns that fit between x and the right margin print first, on every
//   page of rows; the columns after them follow on further pages, and so on;
//   a single column wider than the page is cut at the margin; columns of width
//   0 are not printed;
// - a row goes on the page when it ends above the bottom cut-off; otherwise a
//   new page starts at the top margin, with the fixed rows first when they are
//   repeated;
// - the first page is the preview's drawing page, from (x, y).
// Cells are drawn by onDrawCell (rectangles in page pixels), or as plain
// left-aligned text without it. The printer borrows its preview.

#include <QRectF>
#include <functional>

#include "platform/print/grid_snapshot.h"
#include "platform/print/preview_widget.h"

namespace varnel::print {

class GridPrinter {
 public:
  explicit GridPrinter(PreviewWidget& preview) : preview_(preview) {}

  // Borrowed for the next print().
  void setGrid(const GridSnapshot* grid) { grid_ = grid; }
  const GridSnapshot* grid() const { return grid_; }

  void setRepeatFixedRows(bool repeat) { repeatFixedRows_ = repeat; }
  bool repeatFixedRows() const { return repeatFixedRows_; }
  // Distance from the bottom edge below which no row may reach.
  void setBottomCutOffMm(double mm) { bottomCutOffMm_ = mm; }
  // Where rows start on every page after the first.
  void setTopMarginMm(double mm) { topMarginMm_ = mm; }
  double topMarginMm() const { return topMarginMm_; }

  void print(double x, double y);
  // The page's printable right edge: no column is drawn past it.
  double rightEdge() const;

  std::function<void(int col, int row, const QRectF& rect, PageCanvas& canvas)> onDrawCell;
  std::function<void()> onNewPage;  // a page was added; may move the top margin

 private:
  // Column bands, each printed over all rows before the next.
  std::vector<std::pair<int, int>> columnBands(double x, double right) const;
  double startPage();
  double drawRow(int row, int firstCol, int lastCol, double x, double top, double right);

  PreviewWidget& preview_;
  const GridSnapshot* grid_ = nullptr;  // borrowed
  bool repeatFixedRows_ = false;
  double bottomCutOffMm_ = 0;
  double topMarginMm_ = 0;
};

}  // namespace varnel::print
