#pragma once
// A copy of what a string grid shows: cells, column widths, row heights, fixed
// rows and font. Printing and export work on the copy, so a grid that a timer
// reloads meanwhile cannot change what was printed or what is written.

#include <QFont>
#include <string>
#include <vector>

namespace varnel::forms {
class StringGrid;
}

namespace varnel::print {

struct GridSnapshot {
  std::vector<std::vector<std::string>> cells;  // [row][col], Big5; every row colCount() long
  std::vector<int> colWidths;                   // pixels
  std::vector<int> rowHeights;                  // pixels, one per row
  int fixedRows = 0;
  QFont font;

  int colCount() const { return static_cast<int>(colWidths.size()); }
  int rowCount() const { return static_cast<int>(cells.size()); }
  const std::string& cell(int col, int row) const { return cells.at(row).at(col); }

  static GridSnapshot of(const forms::StringGrid& grid);
};

}  // namespace varnel::print
