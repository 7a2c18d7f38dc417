#pragma once
// A report as the client reads it: the whole table a report form's grid
// shows, titles, rows and totals, and which report it is. No Qt.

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

}  // namespace varnel::reports
