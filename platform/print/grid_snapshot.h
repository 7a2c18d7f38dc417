#pragma once
// A copy of what a string grid shows: cells, column widths, row heights, fixed
// rows and font. Printing and export work on the copy, so a grid that a timer
// reloads meanwhile cannot change what was printed or what is written. A
// grid over a row source is copied as its source's frozen rows, which share
// what they show with the source: no cell is copied.

#include <QFont>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/grid_row_source.h"

namespace varnel::forms {
class StringGrid;
}

namespace varnel::print {

struct GridSnapshot {
  std::shared_ptr<const forms::GridCells> cells;  // never null once made by of(); Big5
  std::vector<int> colWidths;                     // pixels
  std::vector<int> rowHeights;                    // pixels, one per row
  int fixedRows = 0;
  QFont font;

  int colCount() const { return static_cast<int>(colWidths.size()); }
  int rowCount() const { return static_cast<int>(rowHeights.size()); }
  std::string cell(int col, int row) const { return cells->cell(col, row); }

  static GridSnapshot of(const forms::StringGrid& grid);
};

}  // namespace varnel::print
