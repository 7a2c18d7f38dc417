#pragma once
// The product movement form ("貨品出入報表"): every movement of one product at
// one branch over a period (goods out and in, corrections, transfers) in time
// order, with the stock after each one counted back from the quantity now.
// The product is chosen through the shared product list as a picker. It
// prints; it neither sorts nor exports.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/models/branch_directory.h"
#include "client/reports/report_form_base.h"

namespace varnel {

class TProductReportForm : public ReportFormBase {
 public:
  explicit TProductReportForm(QWidget* owner);

  int32_t productOid = 0;  // the chosen product, 0 for none

  // Chooses a product for the branch: true with its object id and name, false
  // when the person cancelled. The shared product list in its picker mode,
  // showing the stock at that branch.
  std::function<bool(int32_t branchOid, int32_t& productOid, std::string& productName)> pickProduct;

  void searchButtonClick();
  void queryButtonClick();
  void printActionExecute();
  void closeActionExecute() { closeForm(); }
  void helpActionExecute();

  forms::Panel* topPanel;
  forms::DateTimePicker* fromDate;
  forms::DateTimePicker* toDate;
  forms::ComboBox* branch;  // item i is the branch branches.oidAt(i, false)
  BranchDirectory branches;  // what the branch combo was filled from

  // The branch combo anew from the directory, nothing chosen.
  void setBranches(const BranchDirectory& directory);
  forms::Edit* name;  // read-only: the chosen product
  forms::Button* searchButton;
  forms::Button* queryButton;
  forms::Button* printButton;
  forms::Button* closeButton;
  forms::Action* printAction;
  forms::Action* closeAction;
  forms::Action* helpAction;

 private:
  int32_t selectedBranchOid() const;
};

}  // namespace varnel
