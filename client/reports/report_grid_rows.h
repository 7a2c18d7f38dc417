#pragma once
// The rows a report grid shows: its report's table (report_table.h) in the
// order of the last title click, the titles first and the totals row last.
// The grid keeps no cell; it asks these rows for the texts it paints, and a
// printout and its export read them frozen. They keep the order alone, four
// bytes a row, and only once sorted.
//
// The columns of names give way on screen where the others need the room;
// the others show their widest text whole (forms::ColumnFit).
//
// Sorting compares the cells as the table keeps them: quantities, amounts
// sent as text and dates as numbers (an amount that is no number before every
// number), other texts by their bytes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/requests/report_table.h"
#include "platform/forms/grid_row_source.h"

namespace varnel {

class ReportGridRows : public forms::GridRowSource {
 public:
  explicit ReportGridRows(std::shared_ptr<const reports::ReportTable> table);

  const reports::ReportTable& table() const { return *table_; }
  // The table's data row that grid row r shows; none for the titles and the
  // totals row.
  std::optional<int> dataRowAt(int gridRow) const;

  int rowCount() const override { return table_->rowCount(); }
  int colCount() const override { return table_->colCount(); }
  std::string cell(int col, int row) const override;
  void sortBy(int col, bool ascending) override;
  std::shared_ptr<const forms::GridCells> frozen() const override;
  // Names may give way on screen; figures, codes and dates show whole.
  forms::ColumnFit columnFit(int col) const override;
  // One reading of every row: of a quantity or date column only its least
  // and greatest value can give its widest text.
  std::vector<std::vector<std::string>> widestTexts(const forms::TextWidthEstimate& estimate, double slack,
                                                    size_t limit) const override;

 private:
  std::shared_ptr<const reports::ReportTable> table_;  // never null; shared with the form and printouts
  std::vector<uint32_t> order_;  // order_[k]: the data row grid row k + 1 shows; empty: the table's order
};

}  // namespace varnel
