/*
 * Builds a fixed menu dialog of buttons in two columns, each opening a screen with the borrowed
 * connection, most of them modal lists. applyRights enables the branch, employee and category
 * buttons by the permission word; the stock, report and help buttons stay enabled. Branch and
 * category lists run inside their own block, so each list is gone before the screens that keep
 * copies reload, the main window's branches and the product list's categories. The global MainForm
 * and ProductListForm pointers and the report hook may be null or unset, and each use checks them
 * first.
 */
#include "client/forms/settings_menu_form.h"

#include "client/forms/help_pages.h"
#include "platform/forms/dialog_helpers.h"
#include "client/forms/branch_list_form.h"
#include "client/forms/category_list_form.h"
#include "client/forms/client_globals.h"
#include "client/forms/document_list_openers.h"
#include "client/forms/employee_list_form.h"
#include "client/forms/main_form.h"
#include "client/forms/product_list_form.h"
#include "client/forms/upper_screens.h"
#include "client/models/employee_rights.h"
#include "platform/big5_text.h"

namespace varnel {

using forms::Button;

namespace {

// After the category list closes: the product list's category choice anew.
void reloadProductListCategories() {
  // A product list not yet created has nothing to reload.
  if (ProductListForm != nullptr) ProductListForm->reloadCategories();
}

}  // namespace

TSettingForm::TSettingForm(QWidget* owner, ClientSession* connection) : Form(owner), connection(connection) {
  setCaption(big5("進階設定"));
  setClientSize(420, 300, true);
  setFontHeight(17);
  setPlacement(forms::Placement::ownerCenter);

  auto& actions = actionList();
  exitAction = actions.add(big5("離開 Esc"), Qt::Key_Escape, [this] { exitActionExecute(); });
  // The help action has no caption; F1 and the help button both run helpActionExecute.
  helpAction = actions.add({}, Qt::Key_F1, [this] { helpActionExecute(); });

  auto button = [this](const char* caption, int column, int row) {
    auto* b = new Button(this);
    // Column 0 starts at left 30 and column 1 at 220, rows 62 apart. Example: column 1, row 2
    // gives left 220, top 148.
    b->setBounds(30 + column * 190, 24 + row * 62, 170, 48);
    if (caption) b->setCaption(big5(caption));
    return b;
  };
  branchButton = button("倉庫管理", 0, 0);
  branchButton->onClick = [this] { branchButtonClick(); };
  employeeButton = button("員工管理", 1, 0);
  employeeButton->onClick = [this] { employeeButtonClick(); };
  productCategoryButton = button("貨品類別", 0, 1);
  productCategoryButton->onClick = [this] { productCategoryButtonClick(); };
  stockButton = button("庫存調整", 1, 1);
  stockButton->onClick = [this] { stockButtonClick(); };
  reportButton = button("報表", 0, 2);
  reportButton->onClick = [this] { reportButtonClick(); };
  XiButton1 = button("說明 F1", 1, 2);
  XiButton1->onClick = [this] { helpActionExecute(); };
  closeButton = button(nullptr, 0, 3);
  // The close button is moved to the centre; its caption comes from the exit action.
  closeButton->setBounds(125, 210, 170, 48);
  closeButton->bindAction(exitAction);
}

void TSettingForm::applyRights(int32_t permission) {
  branchButton->setEnabled(rights::hasBit(permission, rights::kMaintainBranchesBit));
  employeeButton->setEnabled(rights::hasBit(permission, rights::kMaintainEmployeesBit));
  productCategoryButton->setEnabled(rights::hasBit(permission, rights::kMaintainCategoriesBit));
}

void TSettingForm::branchButtonClick() {
  {
    // The inner block destroys the list before the branches reload.
    TBranchListForm list(this, connection);
    list.fetch();
    list.showModal();
  }
  // The copies of the branch list the rest of the client keeps, anew.
  if (MainForm) MainForm->reloadBranches();
}

void TSettingForm::employeeButtonClick() {
  TEmployeeListForm list(this, connection);
  list.showModal();  // its show loads the branch filter and fetches
}

void TSettingForm::productCategoryButtonClick() {
  {
    TProductCategoryListForm list(this, connection);
    list.fetch();
    list.showModal();
  }
  reloadProductListCategories();
}

void TSettingForm::stockButtonClick() {
  // With no main window nothing opens.
  if (MainForm) openStockList(*MainForm, this);
}

void TSettingForm::reportButtonClick() {
  // When no summary report hook is set the button does nothing.
  if (upperScreens().summaryReport) upperScreens().summaryReport(this, *connection);
}

void TSettingForm::helpActionExecute() { openClientHelpPage(startupDir, help_page::setting); }

}  // namespace varnel
