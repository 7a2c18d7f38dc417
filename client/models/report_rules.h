#pragma once
// The rules the four report forms share about a report's table: which
// columns are quantities (sorted as numbers, exported as numbers), when a
// title click may sort, which columns an export writes, and when a printout
// turns to landscape. No Qt: the forms show a ReportTable in their
// grid and ask these rules.

#include <optional>
#include <string>
#include <vector>

#include "client/requests/report_table.h"

namespace varnel::reports {

// True for the columns holding quantities or amounts; the grid sorts them as
// numbers and the export writes their cells below the title row as numbers.
// colCount matters for the cross tables only (columns 2 to colCount - 1).
bool isQuantityColumn(ReportKind kind, int col, int colCount);

// The number a quantity cell shows ("1,234" -> 1234); nothing for a cell that
// shows no number (empty, "NAN").
std::optional<double> quantityValue(const std::string& text);

// A title click sorts only grids of 4 rows or more (title, at least two data
// rows, totals), and never the goods-in report or the movement report.
bool sortAllowed(ReportKind kind, int rowCount);

// The columns an export writes, in grid order: every column a person sees,
// that is all but the 1-pixel object-id column of the goods-out and goods-in
// reports and of the cross tables.
std::vector<int> exportedColumns(ReportKind kind, const std::vector<int>& widths);

// Printouts turn to landscape when the columns add up to more than 701 px.
bool printsLandscape(const std::vector<int>& widths);

}  // namespace varnel::reports
