#pragma once
// Rows a grid shows without keeping them. A string grid given a row source
// (StringGrid::setRowSource) holds no cell of its own: it asks the source for
// a cell's text when it paints the cell, and asks it to sort on a title
// click. So a report of half a million rows costs the grid nothing per cell.
//
// GridCells is the reading side, all a printout and an export need;
// GridRowSource adds the sort and a frozen copy. Row 0 is the title row, and
// a source always has it. Texts are Big5. No Qt.

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace varnel::forms {

class GridCells {
 public:
  virtual ~GridCells() = default;
  virtual int rowCount() const = 0;  // at least 1: the title row
  virtual int colCount() const = 0;  // at least 1
  // The text of a cell; REQUIRES: the cell is inside the rows and columns.
  virtual std::string cell(int col, int row) const = 0;
};

class GridRowSource : public GridCells {
 public:
  // Orders the data rows (all but the title row, and but the rows the source
  // keeps last, such as a totals row) by the column, ascending or not; rows
  // that compare equal keep their order.
  virtual void sortBy(int col, bool ascending) = 0;
  // The rows as they stand, in a copy no later sort changes: what a printout
  // and its export read while the grid goes on.
  virtual std::shared_ptr<const GridCells> frozen() const = 0;
};

// Cells kept as texts: the copy of a grid that keeps its own cells.
class CellTable : public GridCells {
 public:
  // Every row colCount() long.
  explicit CellTable(std::vector<std::vector<std::string>> rows, int colCount)
      : rows_(std::move(rows)), colCount_(colCount) {}
  int rowCount() const override { return static_cast<int>(rows_.size()); }
  int colCount() const override { return colCount_; }
  std::string cell(int col, int row) const override { return rows_.at(row).at(col); }

 private:
  std::vector<std::vector<std::string>> rows_;  // [row][col]
  int colCount_;
};

}  // namespace varnel::forms
