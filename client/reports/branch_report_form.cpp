/*
 * Runs the branch reports for the branch picked in the combo and the period in the two pickers.
 * Each request goes through shown(), so a failed request leaves the grid as it was. Only a
 * successful one reaches showReport, which sets the report number, the last left-aligned column,
 * the caption and the hint, then fills the grid. reportType later decides the printout's third
 * header line, and headerNote carries the no-movement report's cut-off date into printing. The
 * product button hands this form's connection, branches and branch choice to a modal product
 * movement form.
 */
#include "client/reports/branch_report_form.h"

#include <memory>

#include "client/forms/branch_combo.h"
#include "client/forms/client_globals.h"
#include "client/forms/help_pages.h"
#include "platform/forms/dialog_helpers.h"
#include "client/reports/product_move_report_form.h"
#include "client/models/report_dates.h"
#include "client/requests/report_request.h"
#include "platform/big5_text.h"
#include "platform/date_text.h"

namespace varnel {

// Both pickers start on today through showToday. Only the goods-out report later shows the
// drill-down hint, since gridDblClickCell acts on that kind alone.
TBranchReportForm::TBranchReportForm(QWidget* owner) : ReportFormBase(owner) {
  setCaption(big5("倉庫報表"));
  setClientSize(1000, 700);
  closeAction = actionList().add(big5("離開 Esc"), Qt::Key_Escape, [this] { closeActionExecute(); });
  helpAction = actionList().add(big5("說明 F1"), Qt::Key_F1, [this] { helpActionExecute(); });

  topPanel = addTopPanel(48);
  addPeriodPickers(topPanel, fromDate, toDate);
  addLabel(topPanel, 376, 12, 44, "倉庫:");
  branch = new forms::ComboBox(topPanel);
  branch->setBounds(422, 10, 160, 28);
  printButton = addButton(topPanel, 600, 8, 80, "列印", "列印輸出");
  printButton->onClick = [this] { printActionExecute(); };
  exportButton = addButton(topPanel, 686, 8, 80, "輸出", "輸出資料");
  exportButton->onClick = [this] { exportActionExecute(); };
  closeButton = addButton(topPanel, 772, 8, 100, nullptr);
  closeButton->bindAction(closeAction);

  reportPanel = addTopPanel(44);
  soAmountButton = addButton(reportPanel, 10, 6, 96, "出貨報表");
  soAmountButton->onClick = [this] { soAmountButtonClick(); };
  poReport = addButton(reportPanel, 110, 6, 96, "入貨報表");
  poReport->onClick = [this] { poReportClick(); };
  noActionButton = addButton(reportPanel, 210, 6, 96, "無交易貨");
  noActionButton->onClick = [this] { noActionButtonClick(); };
  stockReport = addButton(reportPanel, 310, 6, 96, "存貨報表");
  stockReport->onClick = [this] { stockReportClick(); };
  lackProductReport = addButton(reportPanel, 410, 6, 96, "缺貨報表", "缺貨報表");
  lackProductReport->onClick = [this] { lackProductReportClick(); };
  productReport = addButton(reportPanel, 510, 6, 96, "貨品出入");
  productReport->onClick = [this] { productReportClick(); };
  hint = addDetailHint(reportPanel, 620);

  buildGrid([this](int col, int row) { gridDblClickCell(col, row); });
  showToday(fromDate, toDate);
}

// The combo's index is looked up in the directory the combo was filled from, so setBranches must
// have run before any report asks for the branch.
int32_t TBranchReportForm::selectedBranchOid() const { return branches.oidAt(branch->itemIndex(), false); }

void TBranchReportForm::setBranches(const BranchDirectory& directory) {
  branches = directory;
  fillBranchCombo(*branch, branches, false);
}

void TBranchReportForm::showReport(int type, int lastLeft, const char* caption, bool showHint, ReportTable table) {
  reportType = type;
  lastLeftColumn = lastLeft;
  setCaption(big5(caption));
  hint->setVisible(showHint);
  fillGrid(std::move(table));
}

void TBranchReportForm::soAmountButtonClick() {
  auto table = shown(requestBranchGoodsOut(*connection, selectedBranchOid(), fromDate->value(), toDate->value()));
  // Type 1 has columns 0 to 3 left-aligned, and the hint is shown because a double click acts on
  // goods-out rows only.
  if (table) showReport(1, 3, "出貨報表", true, std::move(*table));
}

void TBranchReportForm::poReportClick() {
  auto table = shown(requestBranchGoodsIn(*connection, selectedBranchOid(), fromDate->value(), toDate->value()));
  if (table) showReport(2, 3, "入貨報表", false, std::move(*table));
}

void TBranchReportForm::noActionButtonClick() {
  const time_t now = time(nullptr);
  // The prompt offers the date 30 days back (30 × 86400 seconds); if the prompt is cancelled,
  // nothing runs and the grid is kept.
  std::string text = shortDateText(now - 30 * 86400);
  if (!InputText(big5("輸入在那日期前沒有出貨, 調查和入貨的貨品:"), text, this)) return;
  // A text that names no date stands for today; the printout names the day used.
  const time_t cutOff = reports::parseCutOffDate(text).value_or(reports::startOfDay(now));
  auto table = shown(requestWithoutMovement(*connection, selectedBranchOid(), cutOff));
  if (!table) return;
  showReport(9, 2, "無交易貨品報表", false, std::move(*table));
  // This is set after showReport and only on success. printActionExecute leaves headerNote alone
  // for type 9, so the printout names this cut-off day rather than the period.
  headerNote = big5("日期: ") + shortDateText(cutOff);
}

void TBranchReportForm::stockReportClick() {
  auto table = shown(requestBranchStock(*connection, selectedBranchOid()));
  if (table) showReport(3, 4, "存貨報表", false, std::move(*table));
}

void TBranchReportForm::lackProductReportClick() {
  auto table = shown(requestBranchShortage(*connection, selectedBranchOid()));
  // This shares type 3 with the stock report, so both print today's date instead of the picked
  // period.
  if (table) showReport(3, 5, "缺貨報表", false, std::move(*table));
}

void TBranchReportForm::productReportClick() {
  // The form is freed when this method returns, after the modal form closes. The combo's choice
  // and its enabled state carry over, so a disabled combo stays disabled there too.
  auto form = std::make_unique<TProductReportForm>(this);
  form->connection = connection;
  form->setBranches(branches);
  form->branch->setItemIndex(branch->itemIndex());
  form->branch->setEnabled(branch->enabled());
  form->showModal();
}

void TBranchReportForm::gridDblClickCell(int, int row) {
  // dataRowAt maps a sorted grid row back to its table row, so the barcode in column 1 and the
  // product id come from the row the person sees.
  if (kind() != ReportKind::goodsOut) return;
  const std::optional<int> product = dataRowAt(row);  // none for the titles and the totals
  if (!product) return;
  const std::string barcode(table().cell(1, *product).text);
  showGoodsOutDetail(branch->text() + " " + barcode + big5(" 出貨報表"), fromDate->value(), toDate->value(),
                     branch->text(), std::string(table().productOidText(*product)));
}

void TBranchReportForm::printActionExecute() {
  // Type 3 shows stock as it is now, so its header is today's date. Type 9 keeps the cut-off set
  // when it ran, and every other type names the picked period.
  if (reportType == 3) {
    headerNote = big5("截至 ") + shortDateText(time(nullptr));
  } else if (reportType != 9) {
    headerNote = periodText(fromDate->value(), toDate->value());
  }
  printReport(branch->text() + " --- " + caption(), headerNote, true);
}

void TBranchReportForm::exportActionExecute() { exportReport(); }

void TBranchReportForm::helpActionExecute() { openHelp(help_page::branchReport); }

}  // namespace varnel
