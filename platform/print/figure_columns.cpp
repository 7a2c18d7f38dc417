/*
 * Widens, in place, each column holding figures until its widest figure fits, measured with
 * page-font metrics plus kTextBoxPadding on both sides; this pass never narrows a column. Then,
 * only when the original widths fitted within available and the new ones no longer do, the excess
 * is taken back from the columns without figures.
 */
#include "platform/print/figure_columns.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "platform/forms/qt_text.h"
#include "platform/number_format.h"
#include "platform/print/page_document.h"
#include "platform/print/page_font.h"

namespace varnel::print {
namespace {

constexpr int kIdColumn = 5;       // this wide or narrower: an object-id column

int totalWidth(const std::vector<int>& widths) { return std::accumulate(widths.begin(), widths.end(), 0); }

}  // namespace

void widenFigureColumns(GridSnapshot& grid, double available) {
  const QFontMetricsF metrics = pageFontMetrics(grid.font);
  const std::vector<int> before = grid.colWidths;
  std::vector<bool> holdsFigures(before.size(), false);
  for (int col = 0; col < grid.colCount(); ++col) {
    // Columns of kIdColumn pixels or less are never measured. They are also below
    // kNarrowestTextColumn, so they never give width back.
    if (before[col] <= kIdColumn) continue;
    double widest = 0;
    for (int row = 0; row < grid.rowCount(); ++row) {
      const std::string text = grid.cell(col, row);
      if (!isFigureText(text)) continue;
      holdsFigures[col] = true;
      widest = std::max(widest, metrics.horizontalAdvance(forms::toQt(text)));
    }
    if (!holdsFigures[col]) continue;
    // Example: a widest figure of 47.3 pixels needs ceil(47.3 + 6) = 54.
    const int whole = static_cast<int>(std::ceil(widest + 2 * kTextBoxPadding));
    grid.colWidths[col] = std::max(before[col], whole);
  }

  // Wider than the page only because of the figures: the text columns make room.
  int excess = totalWidth(grid.colWidths) - static_cast<int>(std::floor(available));
  if (excess <= 0 || totalWidth(before) > available) return;
  std::vector<int> textColumns;
  for (int col = 0; col < grid.colCount(); ++col) {
    if (!holdsFigures[col] && before[col] > kNarrowestTextColumn) textColumns.push_back(col);
  }
  std::sort(textColumns.begin(), textColumns.end(),
            [&](int a, int b) { return grid.colWidths[a] > grid.colWidths[b]; });
  for (int col : textColumns) {
    const int given = std::min(excess, grid.colWidths[col] - kNarrowestTextColumn);
    grid.colWidths[col] -= given;
    excess -= given;
    if (excess <= 0) break;
  }
}

}  // namespace varnel::print
