#pragma once
// The branch report form ("倉庫報表"): the reports about one branch (goods out
// and goods in per product over a period, products without movement since a
// typed date, stock on hand, stock at or below the minimum level). A double
// click on a goods-out row shows the goods-out documents behind it; "貨品出入"
// opens the product movement form. The main window creates it, fills the
// branch list, shows it modally and frees it. Reports need only the login.

#include <cstdint>
#include <string>
#include <vector>

#include "client/models/branch_directory.h"
#include "client/reports/report_form_base.h"

namespace varnel {

class TBranchReportForm : public ReportFormBase {
 public:
  explicit TBranchReportForm(QWidget* owner);

  void soAmountButtonClick();
  void poReportClick();
  void noActionButtonClick();
  void stockReportClick();
  void lackProductReportClick();
  void productReportClick();
  void printActionExecute();
  void exportActionExecute();
  void closeActionExecute() { closeForm(); }
  void helpActionExecute();
  void gridDblClickCell(int col, int row);

  forms::Panel* topPanel;
  forms::DateTimePicker* fromDate;
  forms::DateTimePicker* toDate;
  forms::ComboBox* branch;  // item i is the branch branches.oidAt(i, false)
  BranchDirectory branches;  // what the branch combo was filled from

  // The branch combo anew from the directory, nothing chosen.
  void setBranches(const BranchDirectory& directory);
  forms::Button* printButton;
  forms::Button* exportButton;
  forms::Button* closeButton;
  forms::Panel* reportPanel;
  forms::Button* soAmountButton;
  forms::Button* poReport;
  forms::Button* noActionButton;
  forms::Button* stockReport;
  forms::Button* lackProductReport;
  forms::Button* productReport;
  forms::Label* hint;
  forms::Action* closeAction;
  forms::Action* helpAction;

 private:
  int32_t selectedBranchOid() const;
  // Shows a report read whole: number, alignment, caption, hint, grid.
  void showReport(int type, int lastLeft, const char* caption, bool showHint, ReportTable table);
};

}  // namespace varnel
