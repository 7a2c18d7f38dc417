#pragma once
// The typed rows a list grid shows. Grid row r (from 1) shows the typed row
// its row tag names, so a row is found again after the grid sorted itself
// and nothing is ever read back from a cell: the cells are only how a row
// looks, written from the row by `cells`.
//
// Borrows the grid, attached once the form made it; both belong to one form.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/forms/string_grid.h"

namespace varnel {

template <class Row>
class GridRows {
 public:
  using Cells = std::function<std::vector<std::string>(const Row&)>;

  explicit GridRows(Cells cells) : cells_(std::move(cells)) {}
  void attach(forms::StringGrid& grid) { grid_ = &grid; }

  // Every data row anew, in the given order; the title row stays.
  void show(std::vector<Row> rows) {
    rows_ = std::move(rows);
    grid_->setRowCount(1);
    grid_->setRowCount(static_cast<int>(rows_.size()) + 1);
    for (size_t i = 0; i < rows_.size(); ++i) {
      const int r = static_cast<int>(i) + 1;
      grid_->setRowTag(r, static_cast<int>(i));
      write(r);
    }
  }

  // A new row above the others, as row 1.
  void insertTop(Row row) {
    rows_.push_back(std::move(row));
    grid_->insertRow(1);
    grid_->setRowTag(1, static_cast<int>(rows_.size()) - 1);
    write(1);
  }

  // The row grid row r shows; null for the title row and for a row that
  // shows none.
  const Row* at(int gridRow) const { return const_cast<GridRows*>(this)->rowAt(gridRow); }

  // Changes the row grid row r shows and writes its cells again; false when
  // it shows none.
  bool change(int gridRow, const std::function<void(Row&)>& edit) {
    Row* row = rowAt(gridRow);
    if (!row) return false;
    edit(*row);
    write(gridRow);
    return true;
  }

  // The grid row that shows the first row accepted; 0 when none does.
  int find(const std::function<bool(const Row&)>& accept) const {
    for (int r = 1; r < grid_->rowCount(); ++r) {
      if (const Row* row = at(r); row && accept(*row)) return r;
    }
    return 0;
  }

 private:
  Row* rowAt(int gridRow) {
    if (gridRow < 1 || gridRow >= grid_->rowCount()) return nullptr;
    const int tag = grid_->rowTag(gridRow);
    return tag >= 0 && tag < static_cast<int>(rows_.size()) ? &rows_[static_cast<size_t>(tag)] : nullptr;
  }

  void write(int gridRow) {
    const std::vector<std::string> texts = cells_(*at(gridRow));
    for (int c = 0; c < grid_->colCount(); ++c) {
      grid_->setCell(c, gridRow, c < static_cast<int>(texts.size()) ? texts[static_cast<size_t>(c)] : std::string());
    }
  }

  forms::StringGrid* grid_ = nullptr;  // borrowed
  Cells cells_;
  std::vector<Row> rows_;  // every row shown since the last show(), by tag
};

}  // namespace varnel
