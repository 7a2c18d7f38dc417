/*
 * Answers, from a report kind and the grid's column widths or counts, the column and table
 * questions the report forms ask. No state is kept between calls.
 */
#include "client/models/report_rules.h"

#include <numeric>

#include "platform/convert_error.h"
#include "platform/number_format.h"

namespace varnel::reports {

bool isQuantityColumn(ReportKind kind, int col, int colCount) {
  switch (kind) {
    case ReportKind::goodsOut:
    case ReportKind::goodsIn:
      return col == 4;
    case ReportKind::withoutMovement:
    case ReportKind::detail:
      return col == 3;
    case ReportKind::stock:
    case ReportKind::shortage:
    case ReportKind::allStock:
      return col == 2;
    case ReportKind::goodsOutTable:
    case ReportKind::goodsInTable:
      // For cross tables, every column from 2 up to the last counts. With colCount 6, that is
      // columns 2 to 5.
      return col >= 2 && col < colCount;
    case ReportKind::movement:
      return col == 3 || col == 4;
    case ReportKind::none:
      return false;
  }
  // Reached only by a value outside the enumerators.
  return false;
}

std::optional<double> quantityValue(const std::string& text) {
  if (text.empty()) return std::nullopt;
  try {
    return ParseRealText(text);
  } catch (const ConvertError&) {
    return std::nullopt;
  }
}

bool sortAllowed(ReportKind kind, int rowCount) {
  if (kind == ReportKind::none || kind == ReportKind::goodsIn || kind == ReportKind::movement) return false;
  return rowCount >= 4;
}

std::vector<int> exportedColumns(ReportKind kind, const std::vector<int>& widths) {
  bool hidesObjectId = kind == ReportKind::goodsOut || kind == ReportKind::goodsIn ||
                       kind == ReportKind::goodsOutTable || kind == ReportKind::goodsInTable;
  std::vector<int> cols;
  // Only the number of widths matters. With 5 widths, a goods-out report gives columns 1 to 4 and
  // a stock report gives 0 to 4.
  for (int c = hidesObjectId ? 1 : 0; c < int(widths.size()); ++c) cols.push_back(c);
  return cols;
}

bool printsLandscape(const std::vector<int>& widths) {
  return std::accumulate(widths.begin(), widths.end(), 0) > 701;
}

}  // namespace varnel::reports
