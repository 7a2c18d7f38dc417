#pragma once
// Rows a grid shows without keeping them. A string grid given a row source
// (StringGrid::setRowSource) holds no cell of its own: it asks the source for
// a cell's text when it paints the cell, and asks it to sort on a title
// click. So a report of half a million rows costs the grid nothing per cell.
//
// GridCells is the reading side, all a printout and an export need;
// GridRowSource adds the sort, a frozen copy, and what a grid needs to fit
// its columns to their texts without asking for every cell. Row 0 is the
// title row, and a source always has it. Texts are Big5. No Qt.

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnel::forms {

// How a grid column's width on screen follows the texts it shows. The width
// the form set (StringGrid::colWidth) is what a printout, its page's
// orientation and an export go by; the screen may show the column wider:
enum class ColumnFit {
  asSet,  // the width set, whatever it shows: a form that sizes the column itself, an object-id column
  whole,  // a figure, code, number or date: at least as wide as its widest text, which shows whole
  name,   // a name or a message: the width set; it gives width back where the whole columns would
          // make the grid scroll sideways, but never below its widest figure nor a name it showed whole
};

// Rough advances of the characters of Big5 texts, in pixels: enough to tell
// which texts of many may be the widest without laying any of them out.
struct TextWidthEstimate {
  std::array<double, 128> ascii{};  // each 7-bit character
  double doubleByte = 0;            // any Big5 double-byte character
  double of(std::string_view big5Text) const;
};

// Keeps, of the texts offered, those the estimate puts within `slack` pixels
// of the widest offered: at most `limit` distinct texts, the widest first.
// A grid measures these exactly; the others cannot be the widest.
class WidestTexts {
 public:
  WidestTexts(const TextWidthEstimate& estimate, double slack, size_t limit)
      : estimate_(&estimate), slack_(slack), limit_(limit) {}
  void offer(std::string_view text);
  std::vector<std::string> texts() const;

 private:
  const TextWidthEstimate* estimate_;  // borrowed for the collector's life
  double slack_;
  size_t limit_;
  double widest_ = -1;                                // the widest estimate offered
  std::vector<std::pair<double, std::string>> kept_;  // within slack_ of widest_, widest first
};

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
  // How each column fits its texts on screen; asSet unless the source knows.
  virtual ColumnFit columnFit(int) const { return ColumnFit::asSet; }
  // For each column, what a WidestTexts with these values keeps of the texts
  // of the data rows (every row but the title row). This version reads every
  // cell once; a source that knows how its texts are made may answer faster,
  // but never leaves out a text that may be the widest.
  virtual std::vector<std::vector<std::string>> widestTexts(const TextWidthEstimate& estimate, double slack,
                                                            size_t limit) const;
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
