/*
 * Presents a report table to the grid without copying cells. Grid row 0 and any rows past the data
 * are read straight from the table, while grid rows 1 to dataRowCount map through order_ to data
 * rows. order_ stays empty, meaning table order, until the first sort; sortBy fills it and
 * reorders it without changing any cell. columnFit and widestTexts tell the grid how to size each
 * column from the table's formats.
 */
#include "client/reports/report_grid_rows.h"

#include <algorithm>
#include <numeric>
#include <string_view>

namespace varnel {

using reports::CellFormat;

ReportGridRows::ReportGridRows(std::shared_ptr<const reports::ReportTable> table) : table_(std::move(table)) {}

std::optional<int> ReportGridRows::dataRowAt(int gridRow) const {
  if (gridRow < 1 || gridRow > table_->dataRowCount()) return std::nullopt;
  // With order_ {2, 0, 1}, grid row 1 shows data row 2; with order_ empty, it shows data row 0.
  return order_.empty() ? gridRow - 1 : static_cast<int>(order_[static_cast<size_t>(gridRow - 1)]);
}

std::string ReportGridRows::cell(int col, int row) const {
  std::optional<int> dataRow = dataRowAt(row);
  // The table's text rows count the title row, hence the +1: data row 2 is text row 3. Other grid
  // rows pass through unchanged.
  return table_->text(col, dataRow ? *dataRow + 1 : row);
}

void ReportGridRows::sortBy(int col, bool ascending) {
  const reports::ReportTable& table = *table_;
  const size_t rows = static_cast<size_t>(table.dataRowCount());
  const CellFormat format = table.columns.at(static_cast<size_t>(col)).format;
  // Each row's key once, not once per comparison.
  struct Key {
    std::optional<double> number;
    std::string_view text;
  };
  std::vector<Key> keys(rows);
  const bool byText = format == CellFormat::text;
  for (size_t i = 0; i < rows; ++i) {
    const int row = static_cast<int>(i);
    if (byText) {
      keys[i].text = table.cell(col, row).text;
    } else if (format != CellFormat::blank) {
      keys[i].number = table.number(col, row);
    }
  }
  auto less = [&keys, byText](uint32_t a, uint32_t b) {
    const Key& x = keys[a];
    const Key& y = keys[b];
    if (byText) return x.text < y.text;
    // When ascending, rows without a number sort before rows with one. Blank columns get no keys
    // at all, so every pair compares equal and the order stays as it was.
    if (x.number.has_value() != y.number.has_value()) return !x.number.has_value();
    return x.number.has_value() && *x.number < *y.number;
  };
  if (order_.empty()) {
    order_.resize(rows);
    std::iota(order_.begin(), order_.end(), 0u);
  }
  if (ascending) {
    std::stable_sort(order_.begin(), order_.end(), less);
  } else {
    // Swapping the arguments, rather than negating the result, keeps equal rows in their previous
    // order when descending too.
    std::stable_sort(order_.begin(), order_.end(), [&less](uint32_t a, uint32_t b) { return less(b, a); });
  }
}

std::shared_ptr<const forms::GridCells> ReportGridRows::frozen() const {
  // A copy of these rows as they stand, for a caller that must not see later sorts.
  return std::make_shared<ReportGridRows>(*this);
}

forms::ColumnFit ReportGridRows::columnFit(int col) const {
  const reports::ReportColumn& column = table_->columns.at(static_cast<size_t>(col));
  if (column.format == CellFormat::stamp) return forms::ColumnFit::asSet;  // a sort key nobody sees
  return column.name ? forms::ColumnFit::name : forms::ColumnFit::whole;
}

std::vector<std::vector<std::string>> ReportGridRows::widestTexts(const forms::TextWidthEstimate& estimate,
                                                                  double slack, size_t limit) const {
  const reports::ReportTable& table = *table_;
  const size_t cols = static_cast<size_t>(table.colCount());
  std::vector<forms::WidestTexts> widest(cols, forms::WidestTexts(estimate, slack, limit));
  // A value's text grows with its digits and its sign: the widest is that
  // of the least or the greatest value.
  struct Range {
    bool any = false;
    reports::ReportCell least, greatest;
  };
  std::vector<Range> ranges(cols);
  std::vector<reports::ReportCell> cells;
  for (int row = 0; row < table.dataRowCount(); ++row) {
    table.rowCells(row, cells);
    for (size_t c = 0; c < cols; ++c) {
      switch (table.columns[c].format) {
        case CellFormat::text:
        case CellFormat::amountText:
          widest[c].offer(cells[c].text);
          break;
        case CellFormat::amount:
        case CellFormat::date:
        case CellFormat::dateTime:
        case CellFormat::stamp: {
          Range& range = ranges[c];
          // For amounts -1200, 35 and 7, only the texts of -1200 and 35 are offered.
          if (!range.any || cells[c].value < range.least.value) range.least = cells[c];
          if (!range.any || cells[c].value > range.greatest.value) range.greatest = cells[c];
          range.any = true;
          break;
        }
        case CellFormat::blank:
          break;
      }
    }
  }
  std::vector<std::vector<std::string>> texts(cols);
  for (size_t c = 0; c < cols; ++c) {
    if (ranges[c].any) {
      widest[c].offer(table.shownText(static_cast<int>(c), ranges[c].least));
      widest[c].offer(table.shownText(static_cast<int>(c), ranges[c].greatest));
    }
    // The totals row's text is offered too, since it can be the widest in its column.
    if (table.hasTotalsRow()) widest[c].offer(table.totals[c]);
    texts[c] = widest[c].texts();
  }
  return texts;
}

}  // namespace varnel
