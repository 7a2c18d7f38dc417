#pragma once
// A table to write to a file: rows of cells (Big5 texts, some with a number
// read from them) and per column whether it is a number column. The writers
// (workbook, CSV, HTML, RTF) turn it into files; none of them needs Qt.

#include <optional>
#include <string>
#include <vector>

namespace varnel::exporting {

struct ExportCell {
  std::string text;              // Big5, as the grid shows it
  std::optional<double> number;  // set when the cell is written as a number
};

struct ExportTable {
  std::vector<std::vector<ExportCell>> rows;  // every row columnCount() long
  std::vector<bool> numberColumns;            // per column: right-aligned, bold "#,##0.00"
  std::vector<int> columnWidths;              // pixels on screen, per column

  int columnCount() const { return static_cast<int>(numberColumns.size()); }
  int rowCount() const { return static_cast<int>(rows.size()); }
};

// The number format of numbers in workbooks.
inline constexpr const char* amountFormat = "#,##0.00";

}  // namespace varnel::exporting
