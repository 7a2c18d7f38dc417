#include "platform/print/grid_snapshot.h"

#include <QHeaderView>

#include "platform/forms/string_grid.h"

namespace varnel::print {

GridSnapshot GridSnapshot::of(const forms::StringGrid& grid) {
  GridSnapshot copy;
  const int cols = grid.colCount();
  const int rows = grid.rowCount();
  copy.colWidths.reserve(cols);
  for (int c = 0; c < cols; ++c) copy.colWidths.push_back(grid.colWidth(c));
  if (const forms::GridRowSource* source = grid.rowSource()) {
    copy.cells = source->frozen();
  } else {
    std::vector<std::vector<std::string>> cells(rows, std::vector<std::string>(cols));
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) cells[r][c] = grid.cell(c, r);
    }
    copy.cells = std::make_shared<forms::CellTable>(std::move(cells), cols);
  }
  copy.rowHeights.reserve(rows);
  for (int r = 0; r < rows; ++r) {
    // The title row shown as column titles is a hidden row of the table; it
    // prints as high as the other rows.
    const int height = grid.rowHeight(r);
    copy.rowHeights.push_back(height > 0 ? height : grid.verticalHeader()->defaultSectionSize());
  }
  copy.fixedRows = grid.fixedRows();
  copy.font = grid.font();
  return copy;
}

}  // namespace varnel::print
