/*
 * Collects cells in a map keyed by (row, column). saveAs lays them into a dense table as large as
 * the highest row and column used, leaving cells that were never set at their default, and writes
 * it as xlsx under the name given to saveAs.
 */
#include "client/preview/tarvo_excel.h"

#include "platform/export/table_writers.h"

namespace varnel {

TTarvoExcel::TTarvoExcel(const std::string& fileName) : fileName_(fileName) {}

void TTarvoExcel::setCell(int column, int row, const std::string& big5Text) {
  // Indices below 1 are ignored; setting the same cell again replaces it.
  if (column < 1 || row < 1) return;
  cells_[{row, column}] = exporting::ExportCell{big5Text, std::nullopt};
}

void TTarvoExcel::setCell(int column, int row, double value) {
  if (column < 1 || row < 1) return;
  cells_[{row, column}] = exporting::ExportCell{{}, value};
}

void TTarvoExcel::saveAs(const std::string& fileName) {
  int rows = 0;
  int columns = 0;
  for (const auto& [at, cell] : cells_) {
    rows = std::max(rows, at.first);
    columns = std::max(columns, at.second);
  }
  exporting::ExportTable table;
  table.numberColumns.assign(columns, false);
  table.rows.assign(rows, std::vector<exporting::ExportCell>(columns));
  // Example: key (3, 2) goes to rows[2][1].
  for (const auto& [at, cell] : cells_) table.rows[at.first - 1][at.second - 1] = cell;
  exporting::writeXlsx(fileName, table);
}

}  // namespace varnel
