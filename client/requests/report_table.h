#pragma once
// A report as the client keeps it: the bytes of its reply, where each data row
// begins in them, its columns (title, width, how a cell shows) and its totals
// row. Nothing is copied out of the reply: a row's fields are read from its
// bytes, through the protocol's row readers, when a cell is asked for. So a
// report costs its reply and a few bytes a row, whatever the row holds.
//
// The readers of report_replies.h make a table from a reply they have checked
// whole; after that it never changes, and forms, the grid and a printout
// share it.
//
// Rows as the grid numbers them: 0 the titles, 1 .. dataRowCount() the data
// rows in the order the report gives them, then the totals row when there is
// one. Data rows are also numbered on their own, from 0 (dataRow).
//
// Texts are Big5; quantities are shown through FormatAmount in its
// two-decimal mode, dates in the one short format. No Qt.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/session/reply.h"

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

// How the cells of a column are kept and shown.
enum class CellFormat : uint8_t {
  text,        // a text of the reply, shown as sent
  amountText,  // a quantity the server sent as text ("1,234"), shown as sent
  amount,      // a quantity, shown through FormatAmount
  date,        // a stamp, shown as its date
  dateTime,    // a stamp, shown as its date and "HH:MM"
  stamp,       // a stamp, shown as its decimal number (a hidden sort column)
  blank,       // always empty: a column to fill in by hand on the printout
};

struct ReportColumn {
  std::string title;                     // Big5
  int width = 0;                         // pixels; 0 is a column nobody sees
  CellFormat format = CellFormat::text;
  // A name (a product's, a category's, an employee's, a kind of movement):
  // on screen it may show in less than its width where the figures and
  // codes beside it need the room. Every other column shows its texts whole.
  bool name = false;
};

// One cell of a data row as the table holds it: the text of a text column,
// the number of the others.
struct ReportCell {
  std::string_view text;  // text, amountText; points into the table's reply
  int64_t value = 0;      // amount, date, dateTime, stamp
};

class ReportTable {
 public:
  // No report: one empty column, no rows.
  ReportTable();
  // A report of this kind over the reply: the columns of its kind (the cross
  // tables set theirs), no data row yet.
  ReportTable(ReportKind kind, Reply reply);

  ReportKind kind() const { return kind_; }
  int colCount() const { return static_cast<int>(columns.size()); }
  int dataRowCount() const { return static_cast<int>(rowStarts_.size()); }
  bool hasTotalsRow() const { return !totals.empty(); }
  int rowCount() const { return 1 + dataRowCount() + (hasTotalsRow() ? 1 : 0); }

  // The cell of a data row, as kept.
  ReportCell cell(int col, int dataRow) const;
  // Every cell of a data row, read from the reply once.
  void rowCells(int dataRow, std::vector<ReportCell>& cells) const;
  // A data row's cell as the grid shows it.
  std::string shownText(int col, const ReportCell& cell) const;
  // Any row as the grid shows it (titles, data, totals).
  std::string text(int col, int row) const;
  // The number a data row's cell holds, for sorting and export: the quantity,
  // the stamp, or an amount text read as a number; none for a text, a blank,
  // or an amount text that is no number ("NAN").
  std::optional<double> number(int col, int dataRow) const;
  // The product's object id as the server wrote it, in the reports that carry
  // one (goods out and in, the cross tables); "" in the others.
  std::string_view productOidText(int dataRow) const;

  // For the readers, while they make the table: a data row that begins at
  // this offset of the reply, and the stock after it (the movement report).
  void addRow(size_t offset, int64_t balance = 0);
  // Puts the data rows in this order: order[k] is the row that becomes k.
  void reorderRows(const std::vector<uint32_t>& order);

  std::vector<ReportColumn> columns;  // colCount() of them, titles Big5
  std::vector<std::string> totals;    // the totals row as shown, colCount() texts; empty when none
  int fixedRows = 1;                  // 1: row 0 shown as column titles

 private:
  // The fields of a cross-table row up to col; every row holds colCount() texts.
  std::string_view crossTableText(uint32_t start, int col) const;
  // The cells of the data row at start, for the kinds of a fixed column count.
  static constexpr int kMostFixedColumns = 6;
  void fixedKindCells(uint32_t start, int dataRow, ReportCell (&cells)[kMostFixedColumns]) const;

  ReportKind kind_ = ReportKind::none;
  Reply reply_;                      // every text of a data row points into these bytes
  std::vector<uint32_t> rowStarts_;  // offset of each data row in reply_, checked by its reader
  std::vector<int64_t> balances_;    // the movement report's stock after each row; empty otherwise
};

}  // namespace varnel::reports
