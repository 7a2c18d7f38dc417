#pragma once
// What a report grid holds, and the rules the four report forms share about
// it: which columns are quantities (sorted as numbers, exported as numbers),
// when a title click may sort, which columns an export writes, and when a
// printout turns to landscape. No Qt: the forms only copy a ReportTable into
// their grid and ask these rules.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace varnel::reports {

// Every report a form can show.
enum class ReportKind {
  none,             // nothing requested yet
  goodsOut,         // "B_SO"
  goodsIn,          // "B_PO"
  withoutMovement,  // "B_NOACTION"
  stock,            // "B_STOCK"
  shortage,         // "B_LACK"
  goodsOutTable,    // "SO_Q"
  goodsInTable,     // "PO_Q"
  allStock,         // "STOCK"
  movement,         // "B_PRODUCT"
  detail,           // "SO_PRODUCT"
};

// A whole report as the grid shows it. Row 0 holds the titles; most reports
// end with a totals row. Texts are Big5. Every row has widths.size() cells.
struct ReportTable {
  std::vector<int> widths;                      // pixels per column
  std::vector<std::vector<std::string>> rows;   // [row][col], row 0 the titles
  int fixedRows = 1;                            // 1: row 0 shown as column titles
  bool hasTotalsRow = false;                    // the last row sums up the others

  int colCount() const { return int(widths.size()); }
  int rowCount() const { return int(rows.size()); }
};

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
