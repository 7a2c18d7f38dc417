/*
 * Gives the report forms their shared layout helpers, grid and report plumbing. table_ holds the
 * report and rows_ is the grid's row source over it. fillGrid replaces both together, so the grid,
 * the sort order and the drill-downs read the same table. shown() turns a failed request into a
 * message box and hands the result back for the caller to test. showGoodsOutDetail chains a
 * request, a detail form and a modal show.
 */
#include "client/reports/report_form_base.h"

#include <QHeaderView>
#include <memory>

#include "client/forms/client_globals.h"
#include "client/requests/report_request.h"
#include "platform/forms/dialog_helpers.h"
#include "client/reports/detail_report_form.h"
#include "client/models/report_dates.h"
#include "platform/big5_text.h"
#include "platform/date_text.h"
#include "protocol/report_kinds.h"

namespace varnel {

// An empty table and rows over it exist from the start, so kind(), table() and dataRowAt work
// before any report is shown.
ReportFormBase::ReportFormBase(QWidget* owner)
    : Form(owner),
      table_(std::make_shared<const ReportTable>()),
      rows_(std::make_shared<ReportGridRows>(table_)) {
  setPlacement(forms::Placement::maximized);
  setFontHeight(16);
}

void ReportFormBase::buildGrid() {
  grid = new forms::StringGrid(this, "TAdvStringGrid");
  grid->setAlign(forms::Align::client);
  grid->setRowSelect(true);
  grid->setSortable(true);
  // The old grid's small font: the columns keep their widths in pixels, and
  // with them the orientation of the printout.
  grid->setFontHeight(12);
  grid->horizontalHeader()->setFont(grid->font());
  grid->verticalHeader()->setDefaultSectionSize(21);
  // The grid reads its cells from rows_ instead of holding them, and fillGrid swaps in a new
  // source for each report.
  grid->setRowSource(rows_);
  grid->onDrawCell = [this](int col, int row, bool selected, forms::CellStyle& style) {
    gridDrawCell(col, row, selected, style);
  };
  grid->onCanSort = [this](int col, bool& canSort) { gridCanSort(col, canSort); };
}

void ReportFormBase::buildGrid(std::function<void(int col, int row)> onCell) {
  buildGrid();
  grid->onDblClick = [this, onCell = std::move(onCell)] {
    // The cell is taken from the mouse position at the double click, not from the current
    // selection.
    auto [col, row] = grid->cellUnderMouse();
    onCell(col, row);
  };
}

forms::Label* ReportFormBase::addDetailHint(QWidget* panel, int left) {
  forms::Label* hint = addLabel(panel, left, 12, 320, "連按數值兩下可查看詳細報表.");
  hint->setTextColor(0xFF0000);  // blue: the colours are 0x00BBGGRR
  hint->setVisible(false);
  return hint;
}

void ReportFormBase::showToday(forms::DateTimePicker* from, forms::DateTimePicker* to) {
  time_t now = time(nullptr);
  from->setValue(reports::startOfDay(now));
  to->setValue(reports::endOfDay(now));
}

forms::Panel* ReportFormBase::addTopPanel(int height) {
  auto* panel = new forms::Panel(this);
  panel->setAlign(forms::Align::top);
  panel->setFixedHeight(height);
  return panel;
}

forms::Label* ReportFormBase::addLabel(QWidget* panel, int left, int top, int width, const char* caption) {
  auto* label = new forms::Label(panel);
  label->setBounds(left, top, width, 24);
  label->setCaption(big5(caption));
  return label;
}

forms::Button* ReportFormBase::addButton(QWidget* panel, int left, int top, int width, const char* caption,
                                         const char* hint) {
  auto* button = new forms::Button(panel);
  button->setBounds(left, top, width, 32);
  if (caption) button->setCaption(big5(caption));
  if (hint) button->setToolTip(QString::fromUtf8(hint));
  return button;
}

void ReportFormBase::addPeriodPickers(QWidget* panel, forms::DateTimePicker*& from, forms::DateTimePicker*& to) {
  addLabel(panel, 10, 12, 60, "日期由:");
  from = new forms::DateTimePicker(panel);
  from->setBounds(72, 10, 130, 28);
  addLabel(panel, 208, 12, 20, "至");
  to = new forms::DateTimePicker(panel);
  to->setBounds(230, 10, 130, 28);
}

ReadAnswer<ReportTable> ReportFormBase::shown(ReadAnswer<ReportTable> table) {
  // The answer is returned unchanged either way; callers test it and do nothing more on failure.
  if (!table) ShowMessageBox(failureText(table), this);
  return table;
}

void ReportFormBase::fillGrid(ReportTable table) {
  table_ = std::make_shared<const ReportTable>(std::move(table));
  // A fresh ReportGridRows starts unsorted, so a new report drops any sort order left from the
  // previous one.
  rows_ = std::make_shared<ReportGridRows>(table_);
  grid->setRowSource(rows_);
  std::vector<int> widths;
  for (int c = 0; c < table_->colCount(); ++c) {
    const int width = table_->columns[static_cast<size_t>(c)].width;
    // A column whose width is 0 is hidden rather than drawn zero-wide.
    grid->setColumnHidden(c, width == 0);
    widths.push_back(width);
  }
  // The widths the report lays out and prints; on screen its figures and
  // codes show whole (ReportGridRows::columnFit).
  grid->setColWidths(widths);
  grid->setFixedRows(table_->fixedRows);
}

void ReportFormBase::gridDrawCell(int col, int row, bool, forms::CellStyle& style) {
  style.text = Qt::black;
  if (row == 0) style.background = grid->palette().color(QPalette::Button);
  // With lastLeftColumn 3, columns 0 to 3 are left-aligned and column 4 onward right-aligned. Row
  // 0, the titles, takes the button colour.
  style.alignment = col > lastLeftColumn ? Qt::AlignRight : Qt::AlignLeft;
}

// The sort itself is the grid's rows' (report_grid_rows.h): it orders the
// table's data rows and keeps the totals row last, changing no cell.
void ReportFormBase::gridCanSort(int, bool& canSort) { canSort = reports::sortAllowed(kind(), grid->rowCount()); }

std::string ReportFormBase::periodText(time_t from, time_t to) {
  // The short date texts sit next to the Big5 words with no spaces, unlike the spaced title that
  // showGoodsOutDetail writes.
  return big5("由") + shortDateText(from) + big5("至") + shortDateText(to);
}

void ReportFormBase::showGoodsOutDetail(const std::string& caption, time_t from, time_t to,
                                        const std::string& branchName, const std::string& productOidText) {
  auto table = shown(requestGoodsOutDetail(*connection, from, to, branchName, productOidText));
  if (!table) return;
  auto detail = std::make_unique<TDetailReportForm>(this);
  // Detail rows have columns 0 to 2 left-aligned. The unique_ptr frees the form whether or not it
  // is shown.
  detail->lastLeftColumn = 2;
  detail->setCaption(caption);
  detail->title->setCaption(big5("由 ") + shortDateText(from) + big5(" 至 ") + shortDateText(to));
  detail->fill(std::move(*table));
  // Only a detail with a document is shown.
  if (detail->grid->rowCount() > 2) detail->showModal();
}

}  // namespace varnel
