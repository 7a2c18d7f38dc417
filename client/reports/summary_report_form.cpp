#include "client/reports/summary_report_form.h"

#include "channel/connection.h"
#include "client/dialog_helpers.h"
#include "client/reports/report_dates.h"
#include "client/reports/report_reply_readers.h"
#include "platform/big5_text.h"

namespace varnel {

TReportForm::TReportForm(QWidget* owner) : ReportFormBase(owner) {
  setCaption(big5("報表"));
  setClientSize(1000, 700);
  closeAction = actionList().add(big5("離開 Esc"), Qt::Key_Escape, [this] { closeActionExecute(); });
  helpAction = actionList().add(big5("說明 F1"), Qt::Key_F1, [this] { helpActionExecute(); });

  topPanel = new forms::Panel(this);
  topPanel->setAlign(forms::Align::top);
  topPanel->setFixedHeight(48);
  auto* fromLabel = new forms::Label(topPanel);
  fromLabel->setBounds(10, 12, 60, 24);
  fromLabel->setCaption(big5("日期由:"));
  fromDate = new forms::DateTimePicker(topPanel);
  fromDate->setBounds(72, 10, 130, 28);
  auto* toLabel = new forms::Label(topPanel);
  toLabel->setBounds(208, 12, 20, 24);
  toLabel->setCaption(big5("至"));
  toDate = new forms::DateTimePicker(topPanel);
  toDate->setBounds(230, 10, 130, 28);
  printButton = new forms::Button(topPanel);
  printButton->setBounds(380, 8, 80, 32);
  printButton->setCaption(big5("列印"));
  printButton->setToolTip(QString::fromUtf8("列印輸出"));
  printButton->onClick = [this] { printActionExecute(); };
  exportButton = new forms::Button(topPanel);
  exportButton->setBounds(466, 8, 80, 32);
  exportButton->setCaption(big5("輸出"));
  exportButton->setToolTip(QString::fromUtf8("輸出資料"));
  exportButton->onClick = [this] { exportActionExecute(); };
  closeButton = new forms::Button(topPanel);
  closeButton->setBounds(552, 8, 100, 32);
  closeButton->bindAction(closeAction);

  reportPanel = new forms::Panel(this);
  reportPanel->setAlign(forms::Align::top);
  reportPanel->setFixedHeight(44);
  soQuantityReport = new forms::Button(reportPanel);
  soQuantityReport->setBounds(10, 6, 96, 32);
  soQuantityReport->setCaption(big5("出貨數量"));
  soQuantityReport->onClick = [this] { soQuantityReportClick(); };
  poButton = new forms::Button(reportPanel);
  poButton->setBounds(110, 6, 96, 32);
  poButton->setCaption(big5("入貨報表"));
  poButton->setToolTip(QString::fromUtf8("貨品採購報表"));
  poButton->onClick = [this] { poButtonClick(); };
  stockReport = new forms::Button(reportPanel);
  stockReport->setBounds(210, 6, 96, 32);
  stockReport->setCaption(big5("存貨報表"));
  stockReport->onClick = [this] { stockReportClick(); };
  hint = new forms::Label(reportPanel);
  hint->setBounds(320, 12, 320, 24);
  hint->setCaption(big5("連按數值兩下可查看詳細報表."));
  hint->setTextColor(0x0000FF);
  hint->setVisible(false);

  buildGrid();
  grid->onDblClick = [this] {
    auto [col, row] = grid->cellUnderMouse();
    gridDblClickCell(col, row);
  };

  time_t now = time(nullptr);
  fromDate->setValue(reports::startOfDay(now));
  toDate->setValue(reports::endOfDay(now));
}

void TReportForm::crossTable(const char* reportKind, ReportKind kind, int type, const char* caption,
                             bool showHint) {
  auto table = fetchReport(
      reportKind,
      [&](WWWconnection& c) {
        c.putInt(reports::stampOf(fromDate->value()));
        c.putInt(reports::stampOf(toDate->value()));
      },
      reports::readCrossTable);
  if (!table) return;
  reportType = type;
  lastLeftColumn = 1;
  setCaption(big5(caption));
  hint->setVisible(showHint);
  fillGrid(kind, *table);
}

void TReportForm::soQuantityReportClick() { crossTable("SO_Q", ReportKind::goodsOutTable, 2, "出貨數量報表", true); }

void TReportForm::poButtonClick() { crossTable("PO_Q", ReportKind::goodsInTable, 5, "入貨數量報表", false); }

void TReportForm::stockReportClick() {
  auto table = fetchReport(
      "STOCK", [](WWWconnection&) {},
      [](std::string_view reply) {
        return reports::readAllStock(reports::inflateReply(reply, WWWconnection::kMaxReplyLength));
      });
  if (!table) return;
  reportType = 6;
  lastLeftColumn = 1;
  setCaption(big5("存貨報表"));
  hint->setVisible(false);
  fillGrid(ReportKind::allStock, *table);
}

void TReportForm::gridDblClickCell(int col, int row) {
  if (kind() != ReportKind::goodsOutTable) return;
  int last = grid->colCount() - 1;
  if (row <= 0 || row >= grid->rowCount() - 1 || col < 2 || col > 10 || col == last) return;
  const std::string branchName = grid->cell(col, 0);
  showGoodsOutDetail(branchName + " " + grid->cell(1, row) + big5(" 出貨報表"), fromDate->value(), toDate->value(),
                     branchName, grid->cell(0, row));
}

void TReportForm::printActionExecute() {
  printReport(caption(), periodText(fromDate->value(), toDate->value()), true);
}

void TReportForm::exportActionExecute() { exportReport(); }

void TReportForm::helpActionExecute() { openHelp(help_page::setting); }

}  // namespace varnel
