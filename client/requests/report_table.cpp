/*
 * Describes the columns of each report kind and reads cells on demand out of the reply bytes the
 * table keeps. A reader records each data row's offset, and for the movement report its balance,
 * through addRow, and may reorder the rows. After that, cell, rowCells, text and number find a row
 * by its offset. They decode it through the protocol's row reader for the fixed kinds, or by
 * walking its NUL-ended texts for the cross tables. Text cells are views into the reply, so they
 * live only as long as the table does.
 */
#include "client/requests/report_table.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "platform/big5_text.h"
#include "platform/convert_error.h"
#include "platform/date_text.h"
#include "platform/number_format.h"
#include "protocol/payload_reader.h"
#include "protocol/report_rows.h"

namespace varnel::reports {
namespace {

using F = CellFormat;

// Marks the name flag in the column lists below, so the flag reads by its meaning rather than as a
// bare true.
constexpr bool kName = true;

// Each title goes through big5 as the columns are built, so the tables hold Big5 titles.
std::vector<ReportColumn> columnsOf(std::initializer_list<std::tuple<const char*, int, CellFormat, bool>> columns) {
  std::vector<ReportColumn> made;
  for (const auto& [title, width, format, name] : columns) made.push_back({big5(title), width, format, name});
  return made;
}

// What each report shows: titles, widths in pixels and how the cells show.
// The cross tables take their titles from the reply.
std::vector<ReportColumn> columnsOf(ReportKind kind) {
  // The kinds without fixed columns fall through to one default column.
  switch (kind) {
    case ReportKind::goodsOut:
    case ReportKind::goodsIn:
      // The 1-pixel object id is there for the drill-down; nobody sees it.
      return columnsOf({{"ID", 1, F::text, false}, {"條碼", 100, F::text, false}, {"編號", 100, F::text, false},
                        {"貨品名稱", 400, F::text, kName}, {"數量", 80, F::amountText, false}});
    case ReportKind::withoutMovement:
      return columnsOf({{"貨品類別", 150, F::text, kName}, {"貨品名稱", 350, F::text, kName},
                        {"最近交易日", 70, F::date, false}, {"數量", 50, F::amount, false}});
    case ReportKind::stock:
      return columnsOf({{"條碼", 100, F::text, false}, {"編號", 100, F::text, false}, {"數量", 50, F::amount, false},
                        {"盤點", 50, F::blank, false}, {"貨品名稱", 350, F::text, kName}});
    case ReportKind::shortage:
      return columnsOf({{"條碼", 100, F::text, false}, {"編號", 100, F::text, false},
                        {"缺數量", 50, F::amount, false}, {"入數量", 50, F::blank, false},
                        {"貨品名稱", 350, F::text, kName}});
    case ReportKind::allStock:
      return columnsOf({{"貨品類別", 150, F::text, kName}, {"貨品名稱", 400, F::text, kName},
                        {"數量", 50, F::amount, false}});
    case ReportKind::movement:
      // The date column fits "2026/11/05 09:00"; the kind's column gives up
      // what it takes, so the columns still add up to 700 and print upright.
      return columnsOf({{"出入日期", 130, F::dateTime, false}, {"出入類別", 270, F::text, kName},
                        {"出入編號", 100, F::text, false}, {"數量", 100, F::amount, false},
                        {"結餘", 100, F::amount, false}, {"D", 0, F::stamp, false}});
    case ReportKind::detail:
      return columnsOf({{"日期", 70, F::date, false}, {"出貨編號", 100, F::text, false},
                        {"負責員工", 100, F::text, kName}, {"數量", 100, F::amountText, false}});
    case ReportKind::goodsOutTable:
    case ReportKind::goodsInTable:
    case ReportKind::none:
      break;
  }
  // One empty column, as in the table with no report, so colCount is 1 until a cross table's
  // reader sets its own.
  return {ReportColumn{}};
}

// The row of the protocol's layout that begins at offset start of the reply.
// Its reader checked the whole reply, so the row is there.
template <class Row>
Row rowAt(const Reply& reply, uint32_t start) {
  // The reader sees the reply from the row's offset to its end; the row ends wherever its layout
  // does.
  PayloadReader in(reply.bytes().subspan(start));
  Row row;
  [[maybe_unused]] const bool read = readRow(row, in);
  assert(read);
  return row;
}

// A text cell has value 0, and a value cell has an empty text.
ReportCell textCell(const char* text) { return ReportCell{text, 0}; }
ReportCell valueCell(int64_t value) { return ReportCell{{}, value}; }

}  // namespace

// One default column, kind none and no rows: colCount is 1 and rowCount is 1.
ReportTable::ReportTable() : columns(1) {}

ReportTable::ReportTable(ReportKind kind, Reply reply)
    : columns(columnsOf(kind)), kind_(kind), reply_(std::move(reply)) {}

// A balance is kept only for the movement report, so there balances_ and rowStarts_ share one
// index.
void ReportTable::addRow(size_t offset, int64_t balance) {
  // A reply is at most what a connection takes at all, far below 4 GiB.
  assert(offset < reply_.size() && offset <= std::numeric_limits<uint32_t>::max());
  rowStarts_.push_back(static_cast<uint32_t>(offset));
  if (kind_ == ReportKind::movement) balances_.push_back(balance);
}

// Builds the new offsets from the old ones. With offsets {10,20,30} and order {2,0,1}, the result
// is {30,10,20}; order's size becomes the row count.
void ReportTable::reorderRows(const std::vector<uint32_t>& order) {
  std::vector<uint32_t> starts(order.size());
  for (size_t k = 0; k < order.size(); ++k) starts[k] = rowStarts_[order[k]];
  rowStarts_ = std::move(starts);
}

// Skips col NUL-ended texts. For the bytes "a\0bc\0d\0" and col 2, it passes "a" and "bc" and
// returns a view of "d", whose length runs to its NUL.
std::string_view ReportTable::crossTableText(uint32_t start, int col) const {
  const char* at = reply_.bytes().data() + start;
  for (int c = 0; c < col; ++c) at += std::strlen(at) + 1;
  return at;
}

// Fills cells from the front in the kind's column order; cells past the kind's count keep their
// default.
void ReportTable::fixedKindCells(uint32_t start, int dataRow, ReportCell (&cells)[kMostFixedColumns]) const {
  auto put = [&cells](std::initializer_list<ReportCell> row) { std::copy(row.begin(), row.end(), cells); };
  switch (kind_) {
    case ReportKind::goodsOut:
    case ReportKind::goodsIn: {
      const auto row = rowAt<MovementSumRow>(reply_, start);
      put({textCell(row.productOid), textCell(row.barcode), textCell(row.productId), textCell(row.productName),
           textCell(row.amount)});
      return;
    }
    case ReportKind::stock:
    case ReportKind::shortage: {
      const auto row = rowAt<StockRow>(reply_, start);
      // The blank column gets an empty cell; it is left to fill in by hand on the printout.
      put({textCell(row.barcode), textCell(row.productId), valueCell(row.quantity), ReportCell{},
           textCell(row.productName)});
      return;
    }
    case ReportKind::withoutMovement: {
      const auto row = rowAt<IdleRow>(reply_, start);
      put({textCell(row.categoryName), textCell(row.productName), valueCell(row.lastMovement),
           valueCell(row.quantity)});
      return;
    }
    case ReportKind::allStock: {
      const auto row = rowAt<AllStockRow>(reply_, start);
      put({textCell(row.categoryName), textCell(row.productName), valueCell(row.quantity)});
      return;
    }
    case ReportKind::movement: {
      const auto row = rowAt<ProductMovementRow>(reply_, start);
      // The date goes in twice: first shown as date and time, last as the hidden stamp column that
      // the rows sort by. The balance comes from balances_, not from the reply.
      put({valueCell(row.transDate), textCell(row.kind), textCell(row.number), valueCell(row.quantity),
           valueCell(balances_[static_cast<size_t>(dataRow)]), valueCell(row.transDate)});
      return;
    }
    case ReportKind::detail: {
      const auto row = rowAt<GoodsOutDetailRow>(reply_, start);
      put({valueCell(row.transDate), textCell(row.number), textCell(row.employeeName), textCell(row.amount)});
      return;
    }
    case ReportKind::goodsOutTable:
    case ReportKind::goodsInTable:
    case ReportKind::none:
      break;
  }
}

// Both indexes are checked: the column against colCount, the row through at(); either throws
// out_of_range. A fixed kind decodes its whole row for one cell, so rowCells is cheaper when every
// cell is wanted.
ReportCell ReportTable::cell(int col, int dataRow) const {
  if (col < 0 || col >= colCount()) throw std::out_of_range("report column " + std::to_string(col));
  const uint32_t start = rowStarts_.at(static_cast<size_t>(dataRow));
  if (kind_ == ReportKind::goodsOutTable || kind_ == ReportKind::goodsInTable) {
    return ReportCell{crossTableText(start, col), 0};
  }
  // A table with no report has no cells to read.
  if (kind_ == ReportKind::none) return ReportCell{};
  ReportCell cells[kMostFixedColumns];
  fixedKindCells(start, dataRow, cells);
  return cells[col];
}

// The row is read once: a cross-table row walks its texts in a single pass, and a fixed row copies
// at most kMostFixedColumns cells into cells, which is sized to colCount.
void ReportTable::rowCells(int dataRow, std::vector<ReportCell>& cells) const {
  const uint32_t start = rowStarts_.at(static_cast<size_t>(dataRow));
  cells.assign(static_cast<size_t>(colCount()), ReportCell{});
  if (kind_ == ReportKind::goodsOutTable || kind_ == ReportKind::goodsInTable) {
    const char* at = reply_.bytes().data() + start;
    for (ReportCell& c : cells) {
      c.text = at;
      // The view's length stops at the NUL, so one step past it reaches the next text.
      at += c.text.size() + 1;
    }
    return;
  }
  if (kind_ == ReportKind::none) return;
  ReportCell fixed[kMostFixedColumns];
  fixedKindCells(start, dataRow, fixed);
  std::copy(fixed, fixed + std::min<size_t>(cells.size(), kMostFixedColumns), cells.begin());
}

// Grid rows are shifted by the title row. With three data rows, rows 1 to 3 read data rows 0 to 2,
// and row 4 reads the totals.
std::string ReportTable::text(int col, int row) const {
  if (row == 0) return columns.at(static_cast<size_t>(col)).title;
  if (row > dataRowCount()) return totals.at(static_cast<size_t>(col));
  return shownText(col, cell(col, row - 1));
}

// The column's format decides. Text and amount texts are shown as sent, numbers through
// FormatAmount, stamps as a date, a date and time, or a decimal number, and a blank column as "".
std::string ReportTable::shownText(int col, const ReportCell& c) const {
  switch (columns.at(static_cast<size_t>(col)).format) {
    case CellFormat::text:
    case CellFormat::amountText:
      return std::string(c.text);
    case CellFormat::amount:
      return FormatAmount(static_cast<double>(c.value));
    case CellFormat::date:
      return shortDateText(static_cast<time_t>(c.value));
    case CellFormat::dateTime:
      return shortDateText(static_cast<time_t>(c.value)) + " " + shortTimeText(static_cast<time_t>(c.value));
    case CellFormat::stamp:
      return std::to_string(c.value);
    case CellFormat::blank:
      break;
  }
  return {};
}

// Text and blank columns give none. Quantities and stamps give their value. An amount text is
// parsed, and an empty one or one that fails to convert gives none.
std::optional<double> ReportTable::number(int col, int dataRow) const {
  const CellFormat format = columns.at(static_cast<size_t>(col)).format;
  if (format == CellFormat::text || format == CellFormat::blank) return std::nullopt;
  const ReportCell c = cell(col, dataRow);
  if (format != CellFormat::amountText) return static_cast<double>(c.value);
  if (c.text.empty()) return std::nullopt;
  try {
    return ParseRealText(std::string(c.text));
  } catch (const ConvertError&) {
    return std::nullopt;
  }
}

// In these kinds column 0 holds the object id; other kinds give an empty view.
std::string_view ReportTable::productOidText(int dataRow) const {
  switch (kind_) {
    case ReportKind::goodsOut:
    case ReportKind::goodsIn:
    case ReportKind::goodsOutTable:
    case ReportKind::goodsInTable:
      return cell(0, dataRow).text;
    default:
      return {};
  }
}

}  // namespace varnel::reports
