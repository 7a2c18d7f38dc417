#pragma once
// The summary report form ("報表"): the reports over all branches, the cross
// tables of goods out and goods in per product and branch over a period, and
// the total stock of every product (a compressed reply). A double click on a
// goods-out figure of branch columns 2 to 10 shows the documents behind it.
// The settings menu creates it, shows it modally and frees it.

#include "client/reports/report_form_base.h"

namespace varnel {

class TReportForm : public ReportFormBase {
 public:
  explicit TReportForm(QWidget* owner);

  void soQuantityReportClick();
  void poButtonClick();
  void stockReportClick();
  void printActionExecute();
  void exportActionExecute();
  void closeActionExecute() { closeForm(); }
  void helpActionExecute();
  void gridDblClickCell(int col, int row);

  forms::Panel* topPanel;
  forms::DateTimePicker* fromDate;
  forms::DateTimePicker* toDate;
  forms::Button* printButton;
  forms::Button* exportButton;
  forms::Button* closeButton;
  forms::Panel* reportPanel;
  forms::Button* soQuantityReport;
  forms::Button* poButton;
  forms::Button* stockReport;
  forms::Label* hint;
  forms::Action* closeAction;
  forms::Action* helpAction;

 private:
  void crossTable(ReadAnswer<ReportTable> fetched, int type, const char* caption, bool showHint);
};

}  // namespace varnel
