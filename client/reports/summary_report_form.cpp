/*
 * Builds the summary report form: a period row with print, export and close buttons, a row of
 * three report buttons, and the grid. A report click fetches a table, stops when shown() gives
 * none, then sets reportType, lastLeftColumn, the caption and the hint, and fills the grid. Print
 * and export go through ReportFormBase, using the caption and the chosen period.
 */
#include "client/reports/summary_report_form.h"

#include "client/forms/help_pages.h"
#include "platform/forms/dialog_helpers.h"
#include "client/models/report_dates.h"
#include "client/requests/report_request.h"
#include "platform/big5_text.h"

namespace varnel {

TReportForm::TReportForm(QWidget* owner) : ReportFormBase(owner) {
  setCaption(big5("報表"));
  setClientSize(1000, 700);
  // Esc and F1 run through actions; the close button binds the same closeAction, so both run one
  // handler.
  closeAction = actionList().add(big5("離開 Esc"), Qt::Key_Escape, [this] { closeActionExecute(); });
  helpAction = actionList().add(big5("說明 F1"), Qt::Key_F1, [this] { helpActionExecute(); });

  topPanel = addTopPanel(48);
  addPeriodPickers(topPanel, fromDate, toDate);
  printButton = addButton(topPanel, 380, 8, 80, "列印", "列印輸出");
  printButton->onClick = [this] { printActionExecute(); };
  exportButton = addButton(topPanel, 466, 8, 80, "輸出", "輸出資料");
  exportButton->onClick = [this] { exportActionExecute(); };
  closeButton = addButton(topPanel, 552, 8, 100, nullptr);
  closeButton->bindAction(closeAction);

  reportPanel = addTopPanel(44);
  soQuantityReport = addButton(reportPanel, 10, 6, 96, "出貨數量");
  soQuantityReport->onClick = [this] { soQuantityReportClick(); };
  poButton = addButton(reportPanel, 110, 6, 96, "入貨報表", "貨品採購報表");
  poButton->onClick = [this] { poButtonClick(); };
  stockReport = addButton(reportPanel, 210, 6, 96, "存貨報表");
  stockReport->onClick = [this] { stockReportClick(); };
  hint = addDetailHint(reportPanel, 320);

  buildGrid([this](int col, int row) { gridDblClickCell(col, row); });
  // Runs after the pickers exist, setting both to today.
  showToday(fromDate, toDate);
}

// Shared by the goods-out and goods-in cross tables, which differ in request, type, caption and
// whether the hint shows.
void TReportForm::crossTable(ReadAnswer<ReportTable> fetched, int type, const char* caption, bool showHint) {
  auto table = shown(std::move(fetched));
  if (!table) return;
  reportType = type;
  lastLeftColumn = 1;
  setCaption(big5(caption));
  hint->setVisible(showHint);
  fillGrid(std::move(*table));
}

void TReportForm::soQuantityReportClick() {
  // Only this report shows the hint, and only its table answers a double click.
  crossTable(requestGoodsOutCrossTable(*connection, fromDate->value(), toDate->value()), 2, "出貨數量報表", true);
}

void TReportForm::poButtonClick() {
  crossTable(requestGoodsInCrossTable(*connection, fromDate->value(), toDate->value()), 5, "入貨數量報表", false);
}

void TReportForm::stockReportClick() {
  auto table = shown(requestAllStock(*connection));
  if (!table) return;
  reportType = 6;
  lastLeftColumn = 1;
  setCaption(big5("存貨報表"));
  hint->setVisible(false);
  fillGrid(std::move(*table));
}

// Opens the documents behind a figure only for a data row, in columns 2 to 10, and never in the
// last column. Example: with 9 columns, last = 8, so columns 2 to 7 open details.
void TReportForm::gridDblClickCell(int col, int row) {
  if (kind() != ReportKind::goodsOutTable) return;
  const int last = table().colCount() - 1;
  const std::optional<int> product = dataRowAt(row);  // none for the titles and the footer
  if (!product || col < 2 || col > 10 || col == last) return;
  // The column title is the branch name, used both in the caption and as the detail's branch
  // filter.
  const std::string& branchName = table().columns[static_cast<size_t>(col)].title;
  const std::string productName(table().cell(1, *product).text);
  showGoodsOutDetail(branchName + " " + productName + big5(" 出貨報表"), fromDate->value(), toDate->value(),
                     branchName, std::string(table().productOidText(*product)));
}

void TReportForm::printActionExecute() {
  // The period text becomes the printout's third header line; true draws cell lines.
  printReport(caption(), periodText(fromDate->value(), toDate->value()), true);
}

void TReportForm::exportActionExecute() { exportReport(); }

void TReportForm::helpActionExecute() { openHelp(help_page::setting); }

}  // namespace varnel
