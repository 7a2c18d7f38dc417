#pragma once
// The detail form ("詳細報表"): the goods-out documents behind one figure of a
// goods-out report. Its creator sends "SO_PRODUCT", fills it from the reply
// and shows it only when it holds a document; the form sends nothing itself.
// It prints (without cell lines), exports, and sorts by the shown texts.

#include "client/reports/report_form_base.h"

namespace varnel {

class TDetailReportForm : public ReportFormBase {
 public:
  explicit TDetailReportForm(QWidget* owner);

  // Replaces the grid with an "SO_PRODUCT" reply read whole.
  void fill(ReportTable table);

  void printActionExecute();
  void exportActionExecute();
  void closeActionExecute() { closeForm(); }
  void helpActionExecute();

  forms::Panel* topPanel;
  forms::Label* title;  // the period, set by the creator
  forms::Button* exportButton;
  forms::Button* printButton;
  forms::Button* closeButton;
  forms::Action* printAction;
  forms::Action* closeAction;
  forms::Action* helpAction;
};

}  // namespace varnel
