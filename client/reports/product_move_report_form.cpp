/*
 * Reports the movements of one product at one branch over a period. The product comes from
 * pickProduct, which by default is the shared product list in picker mode. A successful pick
 * stores the product's id and name and runs the query at once. queryButtonClick refuses to run
 * without a product and changes the grid only when the request succeeds. The printout names the
 * branch, the product and the period.
 */
#include "client/reports/product_move_report_form.h"

#include "client/forms/help_pages.h"
#include "platform/forms/dialog_helpers.h"
#include "client/forms/branch_combo.h"
#include "client/forms/client_globals.h"
#include "client/forms/product_list_form.h"
#include "client/models/report_dates.h"
#include "client/requests/report_request.h"
#include "platform/big5_text.h"
#include "platform/convert_error.h"
#include "platform/number_format.h"

namespace varnel {

namespace {

// The shared product list as a picker showing the stock at the branch, shown
// every time: a search kept from an earlier use may find one product, and the
// person must still be able to choose another.
bool pickFromProductList(int32_t branchOid, int32_t& productOid, std::string& productName) {
  if (ProductListForm == nullptr) return false;
  TProductListForm& list = *ProductListForm;
  list.setMode(ListMode::picker);
  // The list is reset to its first page and refetched only when the branch has changed, so a
  // search kept from the last use survives for the same branch.
  if (list.branchSelector != branchOid) {
    list.startOffset = 0;
    list.branchSelector = branchOid;
    list.fetchPage();
  }
  std::optional<ProductListRow> picked = list.choose();
  if (!picked) return false;
  productOid = picked->oid;
  productName = picked->name;
  return true;
}

}  // namespace

TProductReportForm::TProductReportForm(QWidget* owner) : ReportFormBase(owner) {
  setCaption(big5("貨品出入報表"));
  setClientSize(1000, 700);
  printAction = actionList().add(big5("列印 F10"), Qt::Key_F10, [this] { printActionExecute(); });
  closeAction = actionList().add(big5("離開 Esc"), Qt::Key_Escape, [this] { closeActionExecute(); });
  helpAction = actionList().add(big5("說明 F1"), Qt::Key_F1, [this] { helpActionExecute(); });

  topPanel = addTopPanel(88);
  addPeriodPickers(topPanel, fromDate, toDate);
  addLabel(topPanel, 376, 12, 44, "分店:");
  branch = new forms::ComboBox(topPanel);
  branch->setBounds(422, 10, 160, 28);
  addLabel(topPanel, 10, 52, 60, "貨品:");
  name = new forms::Edit(topPanel);
  name->setBounds(72, 50, 288, 28);
  name->setReadOnly(true);
  searchButton = addButton(topPanel, 376, 48, 100, "選擇貨品");
  searchButton->onClick = [this] { searchButtonClick(); };
  queryButton = addButton(topPanel, 482, 48, 100, "查詢");
  queryButton->onClick = [this] { queryButtonClick(); };
  printButton = addButton(topPanel, 600, 48, 100, nullptr);
  printButton->bindAction(printAction);
  closeButton = addButton(topPanel, 706, 48, 100, nullptr);
  closeButton->bindAction(closeAction);

  buildGrid();
  // pickProduct is a replaceable function; when it is unset, searchButtonClick does nothing.
  pickProduct = pickFromProductList;

  time_t now = time(nullptr);
  // The period defaults to the last 30 days, from the start of the day 30 × 86400 seconds ago to
  // the end of today.
  fromDate->setValue(reports::startOfDay(now - 30 * 86400));
  toDate->setValue(reports::endOfDay(now));
}

int32_t TProductReportForm::selectedBranchOid() const { return branches.oidAt(branch->itemIndex(), false); }

void TProductReportForm::setBranches(const BranchDirectory& directory) {
  branches = directory;
  fillBranchCombo(*branch, branches, false);
}

void TProductReportForm::searchButtonClick() {
  int32_t oid = 0;
  std::string productName;
  // A cancelled pick or a missing picker keeps the previous product, name and grid.
  if (!pickProduct || !pickProduct(selectedBranchOid(), oid, productName)) return;
  productOid = oid;
  name->setText(productName);
  queryButtonClick();
}

void TProductReportForm::queryButtonClick() {
  // 0 is the no-product mark set at construction.
  if (productOid == 0) {
    ShowMessageBox(big5("請先選擇貨品."), this);
    return;
  }
  auto table = shown(
      requestProductMovement(*connection, productOid, selectedBranchOid(), fromDate->value(), toDate->value()));
  if (!table) return;
  // These are set only after the reply is read, so a failed query keeps the previous settings.
  // Columns 0 to 2 are left-aligned.
  reportType = 1;
  lastLeftColumn = 2;
  fillGrid(std::move(*table));
}

void TProductReportForm::printActionExecute() {
  printReport(branch->text() + " --- " + name->text() + " " + caption(),
              periodText(fromDate->value(), toDate->value()), true);
}

void TProductReportForm::helpActionExecute() { openHelp(help_page::branchReport); }

}  // namespace varnel
