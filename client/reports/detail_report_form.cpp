/*
 * Shows the goods-out document rows its creator hands over through fill(), under a title label the
 * creator sets to the period. It prints with that label as the header line and without cell lines,
 * and it exports and opens help through the base helpers.
 */
#include "client/reports/detail_report_form.h"

#include "client/forms/help_pages.h"
#include "platform/forms/dialog_helpers.h"
#include "platform/big5_text.h"

namespace varnel {

TDetailReportForm::TDetailReportForm(QWidget* owner) : ReportFormBase(owner) {
  setCaption(big5("詳細報表"));
  setClientSize(800, 600);

  // F10, Esc and F1 reach these actions from anywhere in the form, and the print and close buttons
  // are bound to the same actions.
  printAction = actionList().add(big5("列印 F10"), Qt::Key_F10, [this] { printActionExecute(); });
  closeAction = actionList().add(big5("離開 Esc"), Qt::Key_Escape, [this] { closeActionExecute(); });
  helpAction = actionList().add(big5("說明 F1"), Qt::Key_F1, [this] { helpActionExecute(); });

  topPanel = addTopPanel(48);
  title = addLabel(topPanel, 12, 12, 360, "");
  exportButton = addButton(topPanel, 380, 8, 90, "輸出", "輸出資料");
  exportButton->onClick = [this] { exportActionExecute(); };
  printButton = addButton(topPanel, 476, 8, 100, nullptr);
  printButton->bindAction(printAction);
  closeButton = addButton(topPanel, 582, 8, 100, nullptr);
  closeButton->bindAction(closeAction);
  buildGrid();
}

void TDetailReportForm::fill(ReportTable table) { fillGrid(std::move(table)); }

void TDetailReportForm::printActionExecute() { printReport(caption(), title->caption(), false); }

void TDetailReportForm::exportActionExecute() { exportReport(); }

void TDetailReportForm::helpActionExecute() { openHelp(help_page::branchReport); }

}  // namespace varnel
