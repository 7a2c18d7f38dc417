/*
 * Turns the preview's grid copy into an export table and writes it in the format its file name
 * picks. exportTargetFor chooses the path and format. exportTableOf drops the object-id columns
 * and lays out the header and grid rows. writeExport hands the table to the matching writer of the
 * platform's table writers.
 */
#include "client/preview/grid_export.h"

#include <algorithm>
#include <cctype>

#include "platform/convert_error.h"
#include "platform/number_format.h"
#include "platform/export/table_writers.h"

namespace varnel {
namespace {

// Columns this narrow (object ids) are left out of the file.
constexpr int kNarrowColumn = 5;

// Lowers each character at the end of the text and compares it with ending, so ending must be
// given in lower case, as each call here gives it.
bool endsWithNoCase(const std::string& text, const std::string& ending) {
  if (text.size() < ending.size()) return false;
  return std::equal(ending.begin(), ending.end(), text.end() - ending.size(),
                    [](char wanted, char c) { return std::tolower(static_cast<unsigned char>(c)) == wanted; });
}

std::optional<double> numberIn(const std::string& text) {
  if (text.empty()) return std::nullopt;
  try {
    return ParseRealText(text);
  } catch (const ConvertError&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<ExportTarget> exportTargetFor(const std::string& path) {
  // ".xls" is saved as a workbook under ".xlsx". A ".xlsx" name does not end with ".xls", so the
  // next test takes it.
  if (endsWithNoCase(path, ".xls")) return ExportTarget{path + "x", ExportFormat::workbook};
  if (endsWithNoCase(path, ".xlsx")) return ExportTarget{path, ExportFormat::workbook};
  if (endsWithNoCase(path, ".csv")) return ExportTarget{path, ExportFormat::csv};
  if (endsWithNoCase(path, ".htm")) return ExportTarget{path, ExportFormat::html};
  if (endsWithNoCase(path, ".doc")) return ExportTarget{path, ExportFormat::rtf};
  return std::nullopt;
}

exporting::ExportTable exportTableOf(const print::GridSnapshot& grid, const std::string& title,
                                     const std::string& subtitle, const std::string& third,
                                     int lastLeftColumn) {
  std::vector<int> kept;  // grid columns written, left to right
  for (int c = 0; c < grid.colCount(); ++c) {
    if (grid.colWidths[c] > kNarrowColumn) kept.push_back(c);
  }
  exporting::ExportTable table;
  for (int c : kept) {
    // The kind follows the grid column index c, not the kept position. With lastLeftColumn 1, grid
    // columns 2 and on are numbers even when column 0 was dropped.
    table.numberColumns.push_back(lastLeftColumn != -1 && c > lastLeftColumn);
    table.columnWidths.push_back(grid.colWidths[c]);
  }
  // A grid of narrow columns only still gives its header rows a column.
  const size_t width = std::max<size_t>(kept.size(), 1);
  if (kept.empty()) {
    table.numberColumns.push_back(false);
    table.columnWidths.push_back(0);
  }
  bool anyHeader = false;
  for (const std::string* header : {&title, &subtitle, &third}) {
    if (header->empty()) continue;
    table.rows.emplace_back(width);
    table.rows.back()[0].text = *header;
    anyHeader = true;
  }
  // Two empty rows of full width part the headers from the grid.
  if (anyHeader) table.rows.resize(table.rows.size() + 2, std::vector<exporting::ExportCell>(width));
  for (int r = 0; r < grid.rowCount(); ++r) {
    std::vector<exporting::ExportCell> row(width);
    for (size_t i = 0; i < kept.size(); ++i) {
      row[i].text = grid.cell(kept[i], r);
      // Cells that do not parse, such as empty ones, keep only their text.
      if (table.numberColumns[i]) row[i].number = numberIn(row[i].text);
    }
    table.rows.push_back(std::move(row));
  }
  return table;
}

void writeExport(const ExportTarget& target, const exporting::ExportTable& table) {
  switch (target.format) {
    case ExportFormat::workbook:
      exporting::writeXlsx(target.path, table);
      break;
    case ExportFormat::csv:
      exporting::writeCsv(target.path, table);
      break;
    case ExportFormat::html:
      exporting::writeHtml(target.path, table);
      break;
    case ExportFormat::rtf:
      exporting::writeRtf(target.path, table);
      break;
  }
}

}  // namespace varnel
