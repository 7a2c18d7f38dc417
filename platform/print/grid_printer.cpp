/*
 * Prints a borrowed grid snapshot in column bands. columnBands splits the columns into runs that
 * fit between x and the right edge. print then lays out every row of one band, paging down as rows
 * run out of room, before the next band starts on a new page.
 */
#include "platform/print/grid_printer.h"

namespace varnel::print {

std::vector<std::pair<int, int>> GridPrinter::columnBands(double x, double right) const {
  std::vector<std::pair<int, int>> bands;
  const int cols = grid_->colCount();
  int col = 0;
  while (col < cols) {
    const int first = col;
    double end = x + grid_->colWidths[col];
    ++col;
    while (col < cols && end + grid_->colWidths[col] <= right) end += grid_->colWidths[col++];
    bands.emplace_back(first, col - 1);
  }
  return bands;
}

double GridPrinter::startPage() {
  preview_.newPage();
  if (onNewPage) onNewPage();
  // The margin is read after onNewPage, which may have moved it.
  return mmToPixels(topMarginMm_);
}

double GridPrinter::drawRow(int row, int firstCol, int lastCol, double x, double top, double right) {
  const double height = grid_->rowHeights.at(row);
  PageCanvas& canvas = preview_.canvas();
  double left = x;
  for (int col = firstCol; col <= lastCol; ++col) {
    const int width = grid_->colWidths[col];
    if (width <= 0) continue;
    QRectF cell(left, top, std::min(left + width, right) - left, height);
    left += width;
    if (cell.width() <= 0) continue;
    if (onDrawCell) {
      onDrawCell(col, row, cell, canvas);
    } else {
      canvas.textBox(cell, grid_->cell(col, row), Qt::AlignLeft | Qt::AlignTop);
    }
  }
  return top + height;
}

double GridPrinter::rightEdge() const {
  return preview_.document().pageWidth() - mmToPixels(preview_.marginMm());
}

void GridPrinter::print(double x, double y) {
  if (!grid_ || grid_->colCount() == 0) return;
  preview_.beginUpdate();
  preview_.canvas().setFont(grid_->font);
  const double right = rightEdge();
  const auto bands = columnBands(x, right);
  for (size_t band = 0; band < bands.size(); ++band) {
    const auto [firstCol, lastCol] = bands[band];
    double top = band == 0 ? y : startPage();
    bool pageEmpty = true;
    for (int row = 0; row < grid_->rowCount(); ++row) {
      const double bottom = preview_.document().pageHeight() - mmToPixels(bottomCutOffMm_);
      // A row goes onto an empty page even when it is too tall, so no row can open pages forever.
      // Fixed rows are repeated only when a later row starts the page.
      if (!pageEmpty && top + grid_->rowHeights.at(row) > bottom) {
        top = startPage();
        if (repeatFixedRows_ && row >= grid_->fixedRows) {
          for (int fixed = 0; fixed < grid_->fixedRows; ++fixed) top = drawRow(fixed, firstCol, lastCol, x, top, right);
        }
      }
      top = drawRow(row, firstCol, lastCol, x, top, right);
      pageEmpty = false;
    }
  }
  preview_.endUpdate();
}

}  // namespace varnel::print
