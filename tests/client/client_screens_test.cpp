// The main window's "倉庫報表 F10" and the settings menu's "報表" open the
// report forms over the main window's connection, the branch report with the
// branches of the login and the employee's own branch chosen.

#include <gtest/gtest.h>

#include "client/forms/client_globals.h"
#include "client/forms/settings_menu_form.h"
#include "client/forms/product_list_form.h"
#include "client/reports/branch_report_form.h"
#include "client/reports/product_move_report_form.h"
#include "client/reports/summary_report_form.h"
#include "logged_in_client.h"
#include "platform/big5_text.h"
#include "platform/forms/test_support.h"

namespace varnel::test {
namespace {

using forms::Form;
using forms::ScriptedResponder;

class ReportOpeners : public LoggedInClient {
 protected:
  void seed() override {
    north = addBranchByRequest("North", "N");
    south = addBranchByRequest("South", "S");
    addEmployeeByRequest("CLERK", "PW", big5("陳大文"), Rights{0b1, 0, 0, 0}, south);
    int32_t cat = addCategoryByRequest(big5("工具"));
    fig = addProductByRequest("P9", "Fig", cat, {{north, 4, 0}, {south, 7, 0}}, "999");
  }
  std::pair<std::string, std::string> loginAs() override { return {"CLERK", "PW"}; }
  int32_t north = 0, south = 0, fig = 0;
};

TEST_F(ReportOpeners, F10OpensTheBranchReportOnTheEmployeesBranch) {
  ScriptedResponder responder;
  std::vector<std::string> items;
  int chosen = -1;
  std::vector<int32_t> oids;
  bool connected = false;
  responder.add([&](Form& f) {
    auto& report = dynamic_cast<TBranchReportForm&>(f);
    for (int i = 0; i < report.branch->itemCount(); ++i) {
      items.push_back(report.branch->itemText(i));
      oids.push_back(report.branches.oidAt(i, false));
    }
    chosen = report.branch->itemIndex();
    connected = report.connection == &MainForm->connection;
    report.stockReportClick();  // a report runs over the main window's connection
    EXPECT_EQ(report.grid->cell(4, 1), "Fig");  // the stock at the employee's branch
    forms::pressKey(&f, Qt::Key_Escape);
  });
  forms::pressKey(mainForm.get(), Qt::Key_F10);
  ASSERT_EQ(responder.shown().size(), 1u);
  EXPECT_EQ(responder.shown()[0].caption, big5("倉庫報表"));
  EXPECT_EQ(items, (std::vector<std::string>{"North", "South"}));
  EXPECT_EQ(oids, (std::vector<int32_t>{north, south}));
  EXPECT_EQ(chosen, 1);
  EXPECT_TRUE(connected);
  EXPECT_EQ(responder.unanswered(), 0);
}

TEST_F(ReportOpeners, TheSettingsMenusReportButtonOpensTheSummaryReport) {
  ScriptedResponder responder;
  responder.add([](Form& f) { dynamic_cast<TSettingForm&>(f).reportButtonClick(); });
  std::string caption;
  responder.add([&](Form& f) {
    auto& report = dynamic_cast<TReportForm&>(f);
    caption = report.caption();
    report.soQuantityReportClick();
    EXPECT_EQ(report.grid->colCount(), 8);  // two branches; no product yet
    forms::pressKey(&f, Qt::Key_Escape);
  });
  responder.answerWithKey(Qt::Key_Escape);  // the menu
  MainForm->settingActionExecute();
  EXPECT_EQ(caption, big5("報表"));
  EXPECT_EQ(responder.unanswered(), 0);
}

TEST_F(ReportOpeners, TheMovementFormPicksFromTheSharedProductList) {
  ScriptedResponder responder;
  std::string name;
  int32_t picked = 0;
  int rows = 0;
  responder.add([&](Form& f) { dynamic_cast<TBranchReportForm&>(f).productReportClick(); });
  responder.add([&](Form& f) {
    auto& move = dynamic_cast<TProductReportForm&>(f);
    EXPECT_EQ(move.branch->itemIndex(), 1);
    move.searchButtonClick();
    name = move.name->text();
    picked = move.productOid;
    rows = move.grid->rowCount();
    forms::pressKey(&f, Qt::Key_Escape);
  });
  // One product: the list is shown all the same, and Enter chooses it.
  responder.add([&](Form& f) {
    EXPECT_EQ(&f, ProductListForm);
    EXPECT_EQ(ProductListForm->dataRowCount(), 1);
    forms::pressKey(ProductListForm->grid, Qt::Key_Return);
  });
  responder.answerWithKey(Qt::Key_Escape);  // the branch report
  forms::pressKey(mainForm.get(), Qt::Key_F10);
  EXPECT_EQ(name, "Fig");
  EXPECT_EQ(picked, fig);
  EXPECT_EQ(rows, 1);  // no movement in the last 30 days
  EXPECT_EQ(ProductListForm->branchSelector, south);
  EXPECT_FALSE(ProductListForm->actionPanel->visible());
  EXPECT_EQ(responder.unanswered(), 0);
}

}  // namespace
}  // namespace varnel::test
