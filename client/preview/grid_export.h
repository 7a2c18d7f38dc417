#pragma once
// What the print preview's export writes: the printed grid's copy as a table
// under the header texts, and the file format chosen by the name's ending.
// No Qt widgets.

#include <optional>
#include <string>

#include "platform/export/export_table.h"
#include "platform/print/grid_snapshot.h"

namespace varnel {

enum class ExportFormat { workbook, csv, html, rtf };

struct ExportTarget {
  std::string path;  // ".xls" already made ".xlsx"
  ExportFormat format;
};

// By the ending, in any letter case: ".xlsx" (and ".xls", which becomes
// ".xlsx"), ".csv", ".htm", ".doc". nullopt for any other ending.
std::optional<ExportTarget> exportTargetFor(const std::string& path);

// The table written: one row per non-empty header text (in column 0), two
// empty rows after them when there is at least one, then every row of the
// grid without its columns of 5 pixels or less. Each column keeps the kind of
// the grid column it came from: text up to lastLeftColumn (-1: all text),
// number after it, holding a number where the cell reads as one.
exporting::ExportTable exportTableOf(const print::GridSnapshot& grid, const std::string& title,
                                     const std::string& subtitle, const std::string& third,
                                     int lastLeftColumn);

// Writes the table in the target's format; throws exporting::WriteError.
void writeExport(const ExportTarget& target, const exporting::ExportTable& table);

}  // namespace varnel
