// The report forms against a real server with documents on known dates: every
// report as the grid shows it, the title-click sort, the drill-downs, the
// movement form, the typed cut-off date, broken and refused exchanges, and
// screenshots.

#include <gtest/gtest.h>

#include <QHeaderView>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channel/connection.h"
#include "client/forms/client_globals.h"
#include "client/forms/product_list_form.h"
#include "client/requests/login_request.h"
#include "client/session/client_session.h"
#include "platform/date_text.h"
#include "platform/forms/dialog_helpers.h"
#include "client/reports/branch_report_form.h"
#include "client/reports/detail_report_form.h"
#include "client/preview/print_preview_form.h"
#include "client/reports/product_move_report_form.h"
#include "client/models/report_dates.h"
#include "client/reports/summary_report_form.h"
#include "end_to_end/report_test_scenario.h"
#include "platform/forms/file_dialogs.h"
#include "platform/forms/test_support.h"
#include "records/employee.h"
#include "support/canned_reply_server.h"

namespace varnel::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using forms::Form;
using forms::ScriptedResponder;

// Passes a UTF-8 literal through big5, so the expected titles and messages below are compared in
// the same encoding the grid cells and dialog labels carry; expectedCells turns grid text back
// with big5ToUtf8 for the workbook comparison.
std::string u(const char* utf8) { return big5(utf8); }

// Reads the grid row by row, title and totals rows included, so a whole report can be compared in
// one expectation; note that cell takes the column first and the row second.
Rows gridRows(const forms::StringGrid& grid) {
  Rows rows;
  for (int r = 0; r < grid.rowCount(); ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < grid.colCount(); ++c) row.push_back(grid.cell(c, r));
    rows.push_back(row);
  }
  return rows;
}

// One column from top to bottom, the title cell first and the totals cell last, the shape the sort
// expectations are written in.
std::vector<std::string> column(const forms::StringGrid& grid, int col) {
  std::vector<std::string> cells;
  for (int r = 0; r < grid.rowCount(); ++r) cells.push_back(grid.cell(col, r));
  return cells;
}

// workbookCells puts its helper script and its output beside the workbook, in the test's own
// directory.
std::string dirOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

// With VARNEL_SHOTS set the image goes into that directory; without it the bare name is relative
// to the working directory.
std::string shotPath(const std::string& name) {
  const char* shots = std::getenv("VARNEL_SHOTS");
  return shots ? std::string(shots) + "/" + name : name;
}

class ReportForms : public ReportScenario {
 protected:
  // Every test starts with three products in category Tools, each stocked 100 at North (a) and 100
  // at South (b); Cork's third figure at North, 120, is the level the shortage report measures
  // against.
  void SetUp() override {
    ReportScenario::SetUp();
    cat = addCategory("Tools", "C1");
    apple = addProduct("P1", cat, 200, {{a, 100, 0}, {b, 100, 0}}, "0471", "Apple");
    bolt = addProduct("P2", cat, 200, {{a, 100, 0}, {b, 100, 0}}, "222", "Bolt");
    cork = addProduct("P3", cat, 200, {{a, 100, 120}, {b, 100, 0}}, "1000", "Cork");
    // The client's own connection and program-wide state, as after a login.
    ASSERT_TRUE(session.connect("127.0.0.1:" + std::to_string(port)));
    LoginAnswer answer = login(session, 0, "ADMIN", "QUILT");
    ASSERT_EQ(answer.outcome, LoginAnswer::accepted);
    // Program-wide state the forms read as after a real login; the printout's first header line is
    // this company name.
    companyName = answer.companyName;
    startupDir = dir.path();
  }

  // Goods out at North: Apple 17 (two documents), Bolt 2, Cork 3; goods in: Apple 1,234.
  void enterDocuments() {
    // The voided 50 Bolt is left out of the goods-out figures (Bolt shows 2) but still lowers
    // stock, 100 − 2 − 50 = 48, and counts as Bolt's last movement in the no-movement report.
    goodsOut(a, {{apple, 12}}, day(10));
    goodsOut(a, {{bolt, 2}}, day(11));
    goodsOut(a, {{cork, 3}, {apple, 5}}, day(12));
    goodsOut(a, {{bolt, 50}}, day(11), /*voided=*/true);
    goodsIn(a, {{apple, 1234}}, day(11));
  }

  std::unique_ptr<TBranchReportForm> branchForm() {
    // The report forms reach the server only through connection; it is set before any click and
    // repointed per case in the broken-exchange test.
    auto form = std::make_unique<TBranchReportForm>(nullptr);
    form->connection = &session;
    form->setBranches(BranchDirectory({{a, "North"}, {b, "South"}}));
    // Index 0 is North, the branch all documents in enterDocuments were entered at.
    form->branch->setItemIndex(0);
    // day(1) shows as 2026/01/02 20:00 in the movement grid, so day(10) less twelve hours is
    // 2026/01/11 08:00, still the day of the first document, and the period reads 2026/01/11 to
    // 2026/01/13.
    form->fromDate->setValue(day(10) - 12 * 3600);
    form->toDate->setValue(day(12));
    return form;
  }

  std::unique_ptr<TReportForm> summaryForm() {
    // The cross-table form has no branch picker; its columns come from every branch the server
    // reports.
    auto form = std::make_unique<TReportForm>(nullptr);
    form->connection = &session;
    form->fromDate->setValue(day(10) - 12 * 3600);
    form->toDate->setValue(day(12));
    return form;
  }

  // The movement form over North and South (only North when northOnly), from
  // day 0 to day 5, whose picker offers `product` named "Fig".
  std::unique_ptr<TProductReportForm> movementForm(QWidget* owner, int32_t product, bool northOnly = false) {
    // owner lets a test tie the movement form's lifetime to another form, as the printout test
    // does with the branch form.
    auto form = std::make_unique<TProductReportForm>(owner);
    form->connection = &session;
    std::vector<BranchDirectory::Entry> branches{{a, "North"}};
    if (!northOnly) branches.push_back({b, "South"});
    form->setBranches(BranchDirectory(std::move(branches)));
    form->branch->setItemIndex(0);
    form->fromDate->setValue(day(0));
    form->toDate->setValue(day(5));
    // Replaces the product picker so searchButtonClick chooses the given product without showing a
    // dialog; it always answers true.
    form->pickProduct = [product](int32_t, int32_t& oid, std::string& name) {
      oid = product;
      name = "Fig";
      return true;
    };
    return form;
  }

  // Emits the header's click signal directly, the same path a mouse click on a column title takes,
  // so sorting can be driven without the form on screen.
  static void clickTitle(forms::StringGrid& grid, int col) { emit grid.horizontalHeader()->sectionClicked(col); }

  ClientSession session;
  // Object ids as the scenario hands them out; the expected ID cells are built from them with
  // to_string.
  int32_t cat = 0, apple = 0, bolt = 0, cork = 0;
};

TEST_F(ReportForms, BranchReportsAsTheGridShowsThem) {
  // Goods out over the period: Apple 12 + 5 = 17, Bolt 2, Cork 3, so the totals row reads 3
  // products and 17 + 2 + 3 = 22.
  enterDocuments();
  auto form = branchForm();
  std::string ap = std::to_string(apple), bo = std::to_string(bolt), co = std::to_string(cork);

  form->soAmountButtonClick();
  EXPECT_EQ(gridRows(*form->grid), (Rows{{"ID", u("條碼"), u("編號"), u("貨品名稱"), u("數量")},
                                         {ap, "0471", "P1", "Apple", "17"},
                                         {bo, "222", "P2", "Bolt", "2"},
                                         {co, "1000", "P3", "Cork", "3"},
                                         {"ID", u("總數"), "3", "", "22"}}));
  EXPECT_EQ(form->caption(), u("出貨報表"));
  EXPECT_EQ(form->grid->fixedRows(), 1);
  // The ID column is kept but squeezed to one pixel, while the name column gets 400.
  EXPECT_EQ(form->grid->colWidth(0), 1);
  EXPECT_EQ(form->grid->colWidth(3), 400);
  EXPECT_TRUE(form->hint->visible());
  EXPECT_EQ(form->hint->palette().color(form->hint->foregroundRole()), QColor(Qt::blue));
  EXPECT_EQ(form->reportType, 1);
  EXPECT_EQ(form->lastLeftColumn, 3);

  // Only Apple came in at North; 1234 is shown with a thousands separator as 1,234.
  form->poReportClick();
  EXPECT_EQ(gridRows(*form->grid), (Rows{{"ID", u("條碼"), u("編號"), u("貨品名稱"), u("數量")},
                                         {ap, "0471", "P1", "Apple", "1,234"},
                                         {"ID", u("總數"), "1", "", "1,234"}}));
  EXPECT_FALSE(form->hint->visible());

  // Stock drops the ID column and moves the name last: Apple 100 − 17 + 1234 = 1317, Bolt 48, Cork
  // 100 − 3 = 97, total 1317 + 48 + 97 = 1462.
  form->stockReportClick();
  EXPECT_EQ(gridRows(*form->grid), (Rows{{u("條碼"), u("編號"), u("數量"), u("盤點"), u("貨品名稱")},
                                         {"0471", "P1", "1,317", "", "Apple"},
                                         {"222", "P2", "48", "", "Bolt"},
                                         {"1000", "P3", "97", "", "Cork"},
                                         {u("總數"), "3", "1,462", "", ""}}));
  EXPECT_EQ(form->lastLeftColumn, 4);

  // Only Cork is below its level: 120 − 97 = 23; Apple and Bolt have level 0 and are left out.
  form->lackProductReportClick();
  EXPECT_EQ(gridRows(*form->grid), (Rows{{u("條碼"), u("編號"), u("缺數量"), u("入數量"), u("貨品名稱")},
                                         {"1000", "P3", "23", "", "Cork"},
                                         {u("總數"), "1", "23", "", ""}}));
  EXPECT_EQ(form->caption(), u("缺貨報表"));
  EXPECT_EQ(form->lastLeftColumn, 5);

  // An empty report: the titles and a totals row of nothing.
  form->branch->setItemIndex(1);
  // South has no goods out in the period, yet the titles and a zero totals row still appear.
  form->soAmountButtonClick();
  EXPECT_EQ(gridRows(*form->grid), (Rows{{"ID", u("條碼"), u("編號"), u("貨品名稱"), u("數量")},
                                         {"ID", u("總數"), "0", "", "0"}}));
}

TEST_F(ReportForms, NoMovementCutOffTypedNotADateAndCancelled) {
  enterDocuments();
  auto form = branchForm();
  // The stock report is taken first so the Esc case below can check that nothing of it was
  // replaced.
  form->stockReportClick();
  Rows stock = gridRows(*form->grid);

  {
    // Esc: the grid, caption and printout header stay those of the stock report.
    ScriptedResponder responder;
    responder.answerWithKey(Qt::Key_Escape);
    // Asks for the cut-off date through an input dialog before any request is made.
    form->noActionButtonClick();
    ASSERT_EQ(responder.shown().size(), 1u);
    EXPECT_EQ(responder.shown()[0].labels[0], u("輸入在那日期前沒有出貨, 調查和入貨的貨品:"));
    EXPECT_EQ(gridRows(*form->grid), stock);
    EXPECT_EQ(form->caption(), u("存貨報表"));
    EXPECT_EQ(form->reportType, 3);
    EXPECT_EQ(form->lastLeftColumn, 4);
    EXPECT_EQ(form->headerNote, "");
  }
  {
    // A text that names no date stands for today: nothing more is asked, and
    // every product (none moved today) is listed under today's date.
    ScriptedResponder responder;
    responder.add([](Form& f) {
      // February has no 30th, so the text names no date and the form uses today instead of asking
      // again.
      static_cast<TInputForm&>(f).inputText->setText("2026/02/30");
      forms::pressKey(&f, Qt::Key_F4);
    });
    // Today is read on both sides of the call because the day may change while the report runs;
    // either date is accepted.
    const time_t before = time(nullptr);
    form->noActionButtonClick();
    const time_t after = time(nullptr);
    EXPECT_EQ(responder.shown().size(), 1u);
    EXPECT_EQ(form->caption(), u("無交易貨品報表"));
    EXPECT_TRUE(form->headerNote == u("日期: ") + shortDateText(before) ||
                form->headerNote == u("日期: ") + shortDateText(after))
        << form->headerNote;
    // Column 1 holds the product names; the last cell is the totals row's count of 3.
    EXPECT_EQ(column(*form->grid, 1), (std::vector<std::string>{u("貨品名稱"), "Apple", "Bolt", "Cork", "3"}));
  }
  {
    // A date and time typed: the day counts.
    ScriptedResponder responder;
    responder.add([](Form& f) {
      // Only the day part is used; 08:30 does not move the cut-off.
      static_cast<TInputForm&>(f).inputText->setText("2026/1/13 08:30");
      forms::pressKey(&f, Qt::Key_F4);
    });
    form->noActionButtonClick();
    EXPECT_EQ(responder.shown().size(), 1u);
  }
  // Apple and Cork moved on 2026/01/13, Bolt last on 2026/01/12 (also by the voided document): only Bolt is listed.
  EXPECT_EQ(form->caption(), u("無交易貨品報表"));
  EXPECT_EQ(form->reportType, 9);
  EXPECT_EQ(form->lastLeftColumn, 2);
  EXPECT_EQ(form->headerNote, u("日期: ") + "2026/01/13");
  // Bolt's stock is the same 48 the stock report shows, the voided 50 included.
  EXPECT_EQ(gridRows(*form->grid), (Rows{{u("貨品類別"), u("貨品名稱"), u("最近交易日"), u("數量")},
                                         {"Tools", "Bolt", "2026/01/12", "48"},
                                         {u("總數"), "1", "", "48"}}));
}

TEST_F(ReportForms, SummaryReportsAsTheGridShowsThem) {
  // The form exists before the documents are entered; nothing is fetched until a report button is
  // pressed.
  auto form = summaryForm();
  enterDocuments();
  // One Bolt out at South gives the South column a figure: Bolt 2 + 1 = 3, totals 22 + 1 = 23.
  goodsOut(b, {{bolt, 1}}, day(11));
  form->soQuantityReportClick();
  std::string ap = std::to_string(apple), bo = std::to_string(bolt), co = std::to_string(cork);
  // Stock sums both branches: Apple 1317 + 100 = 1417, Bolt 48 + 99 = 147, Cork 97 + 100 = 197,
  // total 1761.
  EXPECT_EQ(gridRows(*form->grid),
            (Rows{{"ID", u("貨品名稱"), "North", "South", u("總數"), u("存量"), u("多出"), u("缺少")},
                  {ap, "Apple", "17", "0", "17", "1,417", "1,417", "0"},
                  {bo, "Bolt", "2", "1", "3", "147", "147", "0"},
                  {co, "Cork", "3", "0", "3", "197", "100", "23"},
                  {"ID", u("總數 (3):"), "22", "1", "23", "1,761", "1,664", "23"}}));
  EXPECT_EQ(form->caption(), u("出貨數量報表"));
  EXPECT_EQ(form->grid->fixedRows(), 1);
  EXPECT_EQ(form->grid->colWidth(1), 380);
  EXPECT_EQ(form->grid->colWidth(7), 50);
  EXPECT_TRUE(form->hint->visible());

  // Only Apple came in, so the grid holds the title, one row and the totals: 3 rows, with North's
  // 1,234 at column 2.
  form->poButtonClick();
  EXPECT_EQ(form->caption(), u("入貨數量報表"));
  EXPECT_EQ(form->grid->rowCount(), 3);
  EXPECT_EQ(form->grid->cell(2, 1), "1,234");

  // The all-stock table has no branch columns, only category, name and the summed quantity.
  form->stockReportClick();
  EXPECT_EQ(gridRows(*form->grid), (Rows{{u("貨品類別"), u("貨品名稱"), u("數量")},
                                         {"Tools", "Apple", "1,417"},
                                         {"Tools", "Bolt", "147"},
                                         {"Tools", "Cork", "197"},
                                         {u("總數"), "3", "1,761"}}));
  EXPECT_EQ(form->reportType, 6);
  EXPECT_EQ(form->lastLeftColumn, 1);
}

TEST_F(ReportForms, TitleClickSortsWithoutChangingCellsAndKeepsTheTotalsLast) {
  enterDocuments();
  // Dove has stock 5 at North only, the smallest figure, so it sorts first in both stock reports.
  addProduct("P4", cat, 5, {{a, 5, 0}}, "0099", "Dove");
  auto branch = branchForm();
  auto summary = summaryForm();
  struct Case {
    const char* name;
    ReportFormBase* form;
    std::function<void()> run;
    int col;
    std::vector<std::string> ascending;  // the column's cells, title and totals included
  };
  // Text columns sort as text ("0471" < "1000" < "222"), quantity columns by value ("5" < "48" <
  // "1,317"); the title stays first and the totals row last; all-stock here is 1417 + 148 + 197 +
  // 5 = 1767.
  std::vector<Case> cases = {
      {"goods out by quantity", branch.get(), [&] { branch->soAmountButtonClick(); }, 4,
       {u("數量"), "2", "3", "17", "22"}},
      {"goods out by barcode", branch.get(), [&] { branch->soAmountButtonClick(); }, 1,
       {u("條碼"), "0471", "1000", "222", u("總數")}},
      {"stock by quantity", branch.get(), [&] { branch->stockReportClick(); }, 2,
       {u("數量"), "5", "48", "97", "1,317", "1,467"}},
      {"stock by barcode", branch.get(), [&] { branch->stockReportClick(); }, 0,
       {u("條碼"), "0099", "0471", "1000", "222", u("總數")}},
      {"cross table by branch", summary.get(), [&] { summary->soQuantityReportClick(); }, 2,
       {"North", "2", "3", "17", "22"}},
      {"cross table by name", summary.get(), [&] { summary->soQuantityReportClick(); }, 1,
       {u("貨品名稱"), "Apple", "Bolt", "Cork", u("總數 (3):")}},
      {"all stock by quantity", summary.get(), [&] { summary->stockReportClick(); }, 2,
       {u("數量"), "5", "148", "197", "1,417", "1,767"}},
  };
  for (const Case& c : cases) {
    // Each case fetches afresh, so every first click starts from the server's order.
    c.run();
    Rows before = gridRows(*c.form->grid);
    clickTitle(*c.form->grid, c.col);
    EXPECT_EQ(column(*c.form->grid, c.col), c.ascending) << c.name;
    EXPECT_EQ(c.form->grid->rowCount(), int(before.size())) << c.name;
    // The totals row is compared whole, not just the sorted column.
    EXPECT_EQ(gridRows(*c.form->grid).back(), before.back()) << c.name;
    // Every row is one of the rows shown before, unchanged.
    for (const auto& row : gridRows(*c.form->grid)) {
      EXPECT_NE(std::find(before.begin(), before.end(), row), before.end()) << c.name;
    }
    clickTitle(*c.form->grid, c.col);  // the second click turns the order round
    std::vector<std::string> descending = c.ascending;
    // Only the data rows turn round; the title at the front and the totals at the end keep their
    // places.
    std::reverse(descending.begin() + 1, descending.end() - 1);
    EXPECT_EQ(column(*c.form->grid, c.col), descending) << c.name;
  }

  // The goods-in report and a grid of 3 rows refuse.
  goodsIn(a, {{bolt, 1}}, day(11));
  branch->poReportClick();
  Rows goodsIn = gridRows(*branch->grid);
  ASSERT_EQ(goodsIn.size(), 4u);
  clickTitle(*branch->grid, 4);
  EXPECT_EQ(gridRows(*branch->grid), goodsIn);
  branch->branch->setItemIndex(1);
  // One Cork out at South gives a three-row grid: title, one row and totals.
  goodsOut(b, {{cork, 1}}, day(11));
  branch->soAmountButtonClick();
  ASSERT_EQ(branch->grid->rowCount(), 3);
  Rows three = gridRows(*branch->grid);
  clickTitle(*branch->grid, 2);
  EXPECT_EQ(gridRows(*branch->grid), three);
}

TEST_F(ReportForms, DrillDownsShowTheGoodsOutDocumentsBehindAFigure) {
  enterDocuments();
  auto form = branchForm();
  // The form is shown before the grid is double-clicked.
  form->show();
  form->soAmountButtonClick();
  std::vector<Rows> shownDetails;
  std::vector<std::string> captions, periods;
  // Records what each detail form shows and closes it with modal result 2, so the drill-down
  // returns to the test.
  auto answerDetail = [&](Form& f) {
    auto& detail = dynamic_cast<TDetailReportForm&>(f);
    shownDetails.push_back(gridRows(*detail.grid));
    captions.push_back(detail.caption());
    periods.push_back(detail.title->caption());
    EXPECT_EQ(detail.grid->fixedRows(), 1);
    EXPECT_EQ(detail.lastLeftColumn, 2);
    f.forceModalResult(2);
  };
  {
    ScriptedResponder responder;
    responder.add(answerDetail);
    // Column 3 of row 1 is Apple's name cell in the goods-out report.
    forms::doubleClickGridCell(*form->grid, 3, 1);  // Apple
    EXPECT_EQ(responder.unanswered(), 0);
    ASSERT_EQ(shownDetails.size(), 1u);
    // The two goods-out documents behind Apple's 17, 12 and 5, in date order; the voided Bolt
    // document and Cork's line do not appear.
    EXPECT_EQ(shownDetails[0], (Rows{{u("日期"), u("出貨編號"), u("負責員工"), u("數量")},
                                     {"2026/01/11", "NS1", adminName, "12"},
                                     {"2026/01/13", "NS3", adminName, "5"},
                                     {u("總數"), "2", "", "17"}}));
    // The branch report names the product by barcode in the caption; the cross table uses the name
    // instead.
    EXPECT_EQ(captions[0], "North 0471" + u(" 出貨報表"));
    EXPECT_EQ(periods[0], u("由 ") + "2026/01/11" + u(" 至 ") + "2026/01/13");
  }
  {
    // The title, the totals row and the goods-in report show nothing.
    ScriptedResponder responder;
    // Called directly because the title row is row 0.
    form->gridDblClickCell(3, 0);
    forms::doubleClickGridCell(*form->grid, 3, form->grid->rowCount() - 1);
    // Switching to goods in leaves row 1 as Apple, but no detail is shown for that report.
    form->poReportClick();
    forms::doubleClickGridCell(*form->grid, 3, 1);
    EXPECT_TRUE(responder.shown().empty());
  }

  auto summary = summaryForm();
  summary->show();
  summary->soQuantityReportClick();
  {
    ScriptedResponder responder;
    responder.add(answerDetail);
    // In the cross table column 2 is North, so this is Apple's 17 at North.
    forms::doubleClickGridCell(*summary->grid, 2, 1);  // Apple at North
    // South sold no Apple, "總數" is no branch, and columns 0 and 1 hold no figure.
    forms::doubleClickGridCell(*summary->grid, 3, 1);
    forms::doubleClickGridCell(*summary->grid, 4, 1);
    forms::doubleClickGridCell(*summary->grid, 1, 1);
    forms::doubleClickGridCell(*summary->grid, 2, summary->grid->rowCount() - 1);
    EXPECT_EQ(responder.shown().size(), 1u);
    ASSERT_EQ(shownDetails.size(), 2u);
    // The same documents as the branch report's drill-down gave for Apple.
    EXPECT_EQ(shownDetails[1], shownDetails[0]);
    EXPECT_EQ(captions[1], "North Apple" + u(" 出貨報表"));
  }
  {
    ScriptedResponder responder;
    // Only the goods-out table drills down; goods in and all stock show nothing.
    summary->poButtonClick();
    forms::doubleClickGridCell(*summary->grid, 2, 1);
    summary->stockReportClick();
    forms::doubleClickGridCell(*summary->grid, 2, 1);
    EXPECT_TRUE(responder.shown().empty());
  }
}

TEST_F(ReportForms, CrossTableDrillDownReachesTheNinthBranchColumnOnly) {
  std::vector<int32_t> more;
  // Eight more branches B3 to B10 give ten branch columns starting at column 2: North 2, South 3,
  // B3 4 and so on to B10 at 11.
  for (int n = 3; n <= 10; ++n) more.push_back(addBranch("B" + std::to_string(n), "Z"));
  std::vector<Line> lines{{a, 10, 0}, {b, 10, 0}};
  for (int32_t branch : more) lines.push_back({branch, 10, 0});
  int32_t zed = addProduct("Z1", cat, 100, lines, "777", "Zed");
  // more[6] is B9, the ninth branch, at column 2 + 8 = 10.
  goodsOut(more[6], {{zed, 1}}, day(11));  // B9: column 10
  goodsOut(more[7], {{zed, 2}}, day(11));  // B10: column 11
  auto summary = summaryForm();
  summary->show();
  summary->soQuantityReportClick();
  ASSERT_EQ(summary->grid->cell(10, 0), "B9");
  ASSERT_EQ(summary->grid->cell(11, 0), "B10");
  ASSERT_EQ(summary->grid->cell(1, 1), "Zed");
  ScriptedResponder responder;
  std::string caption;
  responder.add([&](Form& f) {
    caption = f.caption();
    f.forceModalResult(2);
  });
  // Zed is the only product with goods out, so it is row 1; column 10 opens a detail, column 11
  // does not.
  forms::doubleClickGridCell(*summary->grid, 10, 1);
  forms::doubleClickGridCell(*summary->grid, 11, 1);
  EXPECT_EQ(responder.shown().size(), 1u);
  EXPECT_EQ(caption, "B9 Zed" + u(" 出貨報表"));
}

TEST_F(ReportForms, MovementsInTimeOrderWithTheStockAfterEach) {
  // Fig starts with 11 at North: in 5 gives 16, a −2 correction gives 14, out 4 gives 10.
  int32_t fig = addProduct("P9", cat, 11, {{a, 11, 0}, {b, 0, 0}}, "999", "Fig");
  // The documents are entered out of time order; the grid still lists them by date.
  goodsOut(a, {{fig, 4}}, day(3));
  goodsIn(a, {{fig, 5}}, day(1));
  correction(a, fig, -2, day(2));
  // Movement at South must not appear in North's report.
  goodsIn(b, {{fig, 7}}, day(2));  // another branch

  auto branch = branchForm();
  auto form = movementForm(branch.get(), fig);
  int32_t pickedFor = -1;
  // Wraps the fixture's picker to record which branch the search is made for.
  auto pick = form->pickProduct;
  form->pickProduct = [&](int32_t branchOid, int32_t& oid, std::string& name) {
    pickedFor = branchOid;
    return pick(branchOid, oid, name);
  };
  {
    ScriptedResponder responder;
    // Answers the message that a product must be chosen first; no query is made without one.
    responder.answerWithResult(1);
    form->queryButtonClick();
    ASSERT_EQ(responder.shown().size(), 1u);
    EXPECT_EQ(responder.shown()[0].labels[0], u("請先選擇貨品."));
  }
  // Picking a product runs the query at once.
  form->searchButtonClick();
  EXPECT_EQ(pickedFor, a);
  EXPECT_EQ(form->name->text(), "Fig");
  Rows rows = gridRows(*form->grid);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{u("出入日期"), u("出入類別"), u("出入編號"), u("數量"), u("結餘"), "D"}));
  // The hidden column D carries the raw day() value behind each row's date text.
  EXPECT_EQ(rows[1], (std::vector<std::string>{"2026/01/02 20:00", u("入貨"), "NP1", "5", "16", std::to_string(day(1))}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"2026/01/03 20:00", u("存貨更正"), "", "-2", "14", std::to_string(day(2))}));
  EXPECT_EQ(rows[3], (std::vector<std::string>{"2026/01/04 20:00", u("出貨"), "NS1", "-4", "10", std::to_string(day(3))}));
  EXPECT_TRUE(form->grid->isColumnHidden(5));
  // The date and time fit their column in the grid's font, as it paints them.
  const int dateWidth = QFontMetrics(form->grid->font()).horizontalAdvance(QString::fromStdString(rows[1][0]));
  // Six pixels of margin beside the painted text.
  EXPECT_LE(dateWidth + 6, form->grid->colWidth(0));
  EXPECT_EQ(form->reportType, 1);
  EXPECT_EQ(form->lastLeftColumn, 2);

  // Never sorted by a title click.
  clickTitle(*form->grid, 3);
  // The movement grid is never sorted by a title click.
  EXPECT_EQ(gridRows(*form->grid), rows);

  // The balance is the stock now, also for a period in the past; a period
  // without movement gives the titles alone.
  form->toDate->setValue(day(2) + 60);
  form->queryButtonClick();
  EXPECT_EQ(form->grid->rowCount(), 3);
  EXPECT_EQ(form->grid->cell(4, 2), "10");
  form->fromDate->setValue(day(20));
  form->toDate->setValue(day(21));
  form->queryButtonClick();
  EXPECT_EQ(form->grid->rowCount(), 1);
  // With only the title row there is no fixed row.
  EXPECT_EQ(form->grid->fixedRows(), 0);

  // A cancelled picker keeps the product.
  form->pickProduct = [](int32_t, int32_t&, std::string&) { return false; };
  form->searchButtonClick();
  EXPECT_EQ(form->productOid, fig);
}

// "選擇貨品" shows the shared product list every time, also when the search it
// keeps from the last choice finds that one product alone.
TEST_F(ReportForms, ChoosingAProductShowsTheListEveryTime) {
  // Fig comes in and Gum goes out at North, so each product's report has exactly one row.
  int32_t fig = addProduct("P9", cat, 11, {{a, 11, 0}, {b, 0, 0}}, "999", "Fig");
  int32_t gum = addProduct("P8", cat, 7, {{a, 7, 0}, {b, 0, 0}}, "888", "Gum");
  goodsIn(a, {{fig, 5}}, day(1));
  goodsOut(a, {{gum, 3}}, day(2));
  // The run's one product list, as the login makes it.
  TProductListForm list(nullptr);
  // The form reaches the list through this global; it must be reset before list goes out of scope.
  ProductListForm = &list;
  setUpProductList(list, session, Employee{});
  auto form = std::make_unique<TProductReportForm>(nullptr);
  form->connection = &session;
  form->setBranches(BranchDirectory({{a, "North"}, {b, "South"}}));
  form->branch->setItemIndex(0);
  form->fromDate->setValue(day(0));
  form->toDate->setValue(day(5));
  // Searches the list by a product's id and chooses the one row found. The
  // list is one form shown again and again, so each showing is counted here.
  int listShown = 0;
  // Return in the id field searches the list; Return in its grid chooses the one row found.
  auto chooseById = [&list, &listShown](const char* id) {
    return [&list, &listShown, id](Form& f) {
      ++listShown;
      EXPECT_EQ(&f, &list);
      list.id->setText(id);
      forms::pressKey(list.id, Qt::Key_Return);
      EXPECT_EQ(list.dataRowCount(), 1) << id;
      forms::pressKey(list.grid, Qt::Key_Return);
    };
  };
  ScriptedResponder responder;
  responder.add(chooseById("P9"));
  form->searchButtonClick();
  EXPECT_EQ(listShown, 1);
  EXPECT_EQ(form->productOid, fig);
  EXPECT_EQ(form->name->text(), "Fig");
  // Column 3 of row 1 is the quantity of Fig's one goods-in line.
  EXPECT_EQ(form->grid->cell(3, 1), "5");

  // The list still holds Fig alone; it is shown, and Gum is chosen there.
  responder.add([&](Form& f) {
    EXPECT_EQ(list.dataRowCount(), 1);
    // Sized only for the screenshot.
    list.resize(900, 360);
    EXPECT_TRUE(forms::renderToPng(f, shotPath("report_movement_list_shown_again.png")));
    chooseById("P8")(f);
  });
  form->searchButtonClick();
  EXPECT_EQ(listShown, 2);
  EXPECT_EQ(responder.unanswered(), 0);
  EXPECT_EQ(form->productOid, gum);
  EXPECT_EQ(form->name->text(), "Gum");
  // Title and Gum's one goods-out row; goods out show as negative quantities.
  EXPECT_EQ(gridRows(*form->grid).size(), 2u);
  EXPECT_EQ(form->grid->cell(1, 1), u("出貨"));
  EXPECT_EQ(form->grid->cell(3, 1), "-3");
  form->resize(1000, 300);
  form->show();
  EXPECT_TRUE(forms::renderToPng(*form, shotPath("report_movement_other_product.png")));

  // Esc in the list keeps the product and its report.
  responder.add([&](Form& f) {
    ++listShown;
    // Esc closes the list without a choice, and the form keeps Gum.
    forms::pressKey(&f, Qt::Key_Escape);
  });
  form->searchButtonClick();
  EXPECT_EQ(listShown, 3);
  EXPECT_EQ(form->productOid, gum);
  EXPECT_EQ(form->grid->cell(3, 1), "-3");
  // Cleared so later tests find no pointer to this destroyed list.
  ProductListForm = nullptr;
}

TEST_F(ReportForms, ABrokenExchangeLeavesGridAndCaptionAsTheyWere) {
  enterDocuments();
  auto branch = branchForm();
  auto summary = summaryForm();
  // Both forms hold a report first, so each case can check that its failure replaced nothing.
  branch->stockReportClick();
  summary->soQuantityReportClick();
  const Rows branchRows = gridRows(*branch->grid);
  const Rows summaryRows = gridRows(*summary->grid);

  std::string stream = "x\x9c" + std::string(40, '\x33');  // a zlib header, then nonsense
  struct Case {
    const char* name;
    std::string reply;  // "" for a connection never made
    std::function<void()> run;
    // The general connection message is expected unless a case gives the server's own text.
    std::string said = u("無法連線, 請從新連線.");
  };
  // Each reply is cut short, counts more than it holds, does not inflate or is a refusal; every
  // one must end in exactly one message.
  std::vector<Case> cases = {
      {"not connected", "", [&] { branch->soAmountButtonClick(); }},
      {"goods out without end marker", Wire().t("1").t("2").t("3").t("4").t("5").bytes,
       [&] { branch->soAmountButtonClick(); }},
      {"shortage cut inside a row", Wire().t("b").t("P").bytes, [&] { branch->lackProductReportClick(); }},
      {"cross table count 0", Wire().i(0).t("").bytes, [&] { summary->poButtonClick(); }},
      {"cross table count beyond the reply", Wire().i(500).t("ID").t("x").t("").bytes,
       [&] { summary->soQuantityReportClick(); }},
      {"all stock that does not inflate", stream, [&] { summary->stockReportClick(); }},
      {"a refusal with the server's text", Wire().i(-2).t(u("資料庫檔案無法寫入, 請重新啟動伺服器.")).bytes,
       [&] { summary->stockReportClick(); }, u("資料庫檔案無法寫入, 請重新啟動伺服器.")},
      {"a refusal without a text", Wire().i(-2).bytes, [&] { branch->stockReportClick(); }},
  };
  for (const Case& c : cases) {
    // A fresh session per case, so a half-read reply cannot spill into the next case.
    ClientSession broken;
    std::unique_ptr<CannedReplyServer> server;
    // An empty reply means no server and no connection, the not-connected case.
    if (!c.reply.empty()) {
      server = std::make_unique<CannedReplyServer>(c.reply);
      ASSERT_TRUE(broken.connect(server->address())) << c.name;
    }
    // Both forms share the broken session, so a failure in one must leave the other's grid alone
    // too.
    branch->connection = summary->connection = &broken;
    ScriptedResponder responder;
    // Answers the one message shown.
    responder.answerWithResult(1);
    c.run();
    ASSERT_EQ(responder.shown().size(), 1u) << c.name;
    EXPECT_EQ(responder.shown()[0].labels[0], c.said) << c.name;
    EXPECT_EQ(gridRows(*branch->grid), branchRows) << c.name;
    EXPECT_EQ(gridRows(*summary->grid), summaryRows) << c.name;
    EXPECT_EQ(branch->caption(), u("存貨報表")) << c.name;
    EXPECT_EQ(summary->caption(), u("出貨數量報表")) << c.name;
    // Back to the working session before the next case fetches.
    branch->connection = summary->connection = &session;
  }

  // A cross table without products: one cleared row of N + 5 columns, no titles.
  CannedReplyServer server(Wire().i(3).t("").bytes);
  ClientSession canned;
  ASSERT_TRUE(canned.connect(server.address()));
  summary->connection = &canned;
  summary->poButtonClick();
  EXPECT_EQ(gridRows(*summary->grid), (Rows{std::vector<std::string>(8)}));
  EXPECT_EQ(summary->grid->fixedRows(), 0);
  // Unlike the failures above, this reply is accepted and the caption does change.
  EXPECT_EQ(summary->caption(), u("入貨數量報表"));
}

TEST_F(ReportForms, Screenshots) {
  enterDocuments();
  // South's one Bolt gives the cross-table screenshot a South figure.
  goodsOut(b, {{bolt, 1}}, day(11));
  auto branch = branchForm();
  branch->resize(1000, 520);
  branch->show();
  branch->soAmountButtonClick();
  EXPECT_TRUE(forms::renderToPng(*branch, shotPath("report_branch_goods_out.png")));
  branch->stockReportClick();
  EXPECT_TRUE(forms::renderToPng(*branch, shotPath("report_branch_stock.png")));
  clickTitle(*branch->grid, 2);
  // The first click sorts ascending and the second turns it round.
  clickTitle(*branch->grid, 2);  // by quantity, the largest first; the totals row stays last
  EXPECT_TRUE(forms::renderToPng(*branch, shotPath("report_branch_stock_sorted.png")));

  auto summary = summaryForm();
  summary->resize(1000, 520);
  summary->show();
  summary->soQuantityReportClick();
  EXPECT_TRUE(forms::renderToPng(*summary, shotPath("report_summary_goods_out.png")));
  clickTitle(*summary->grid, 2);  // by North's goods out; the footer stays last
  EXPECT_TRUE(forms::renderToPng(*summary, shotPath("report_summary_goods_out_sorted.png")));
  summary->stockReportClick();
  EXPECT_TRUE(forms::renderToPng(*summary, shotPath("report_summary_stock.png")));

  {
    ScriptedResponder responder;
    responder.add([&](Form& f) {
      EXPECT_TRUE(forms::renderToPng(f, shotPath("report_detail.png")));
      f.forceModalResult(2);
    });
    branch->soAmountButtonClick();
    forms::doubleClickGridCell(*branch->grid, 3, 1);
  }

  // Fig is added after the branch screenshots, so those images do not list it.
  int32_t fig = addProduct("P9", cat, 11, {{a, 11, 0}}, "999", "Fig");
  goodsIn(a, {{fig, 5}}, day(1));
  correction(a, fig, -2, day(2));
  goodsOut(a, {{fig, 4}}, day(3));
  auto move = movementForm(nullptr, fig, true);
  move->resize(1000, 400);
  move->show();
  move->searchButtonClick();
  EXPECT_TRUE(forms::renderToPng(*move, shotPath("report_movement.png")));
}

// What one print action recorded: the header texts, the orientation, and the
// preview's pages.
struct Printout {
  // The second and third header lines as handed to the preview.
  std::string subtitle, third;       // as given to the preview's header
  // Text drawn above y = 150 on the first page is taken as the header.
  std::vector<std::string> texts;    // the texts drawn on the first page above the grid
  bool landscape = false;
  bool cellLines = false;
  int pages = 0;
};

// Runs the print action, reads the preview it shows and closes it with modal result 2; with a PDF
// path it first prints pages 1 to the page count into that file.
Printout printOf(const std::function<void()>& print, const std::string& pdf = "") {
  Printout out;
  ScriptedResponder responder;
  responder.add([&](Form& f) {
    auto& preview = dynamic_cast<TPrintPreviewForm&>(f);
    out.subtitle = preview.headerSubtitle;
    out.third = preview.headerThird;
    out.landscape = preview.GmPreview1->orientation() == print::Orientation::landscape;
    out.cellLines = preview.cellLines;
    out.pages = preview.GmPreview1->pageCount();
    for (const print::DrawOp& op : preview.GmPreview1->document().page(0).ops) {
      if (op.kind == print::DrawKind::text && op.p1.y() < 150) out.texts.push_back(op.text);
    }
    if (!pdf.empty()) {
      EXPECT_TRUE(preview.GmPreview1->print(print::PrintTarget{"", pdf}, 1, out.pages));
    }
    f.forceModalResult(2);
  });
  print();
  // Zero unanswered means the preview really was shown.
  EXPECT_EQ(responder.unanswered(), 0);
  return out;
}

TEST_F(ReportForms, PrintoutsCarryTheirHeaderLinesAndOrientation) {
  enterDocuments();
  int32_t fig = addProduct("P9", cat, 11, {{a, 11, 0}}, "999", "Fig");
  goodsIn(a, {{fig, 5}}, day(1));
  auto form = branchForm();
  // The stock printout's third line is dated today.
  const std::string today = shortDateText(time(nullptr));

  form->soAmountButtonClick();
  Printout goodsOut = printOf([&] { form->printActionExecute(); });
  // The first header line is the company name from login, then branch and report, then the period.
  EXPECT_EQ(goodsOut.texts, (std::vector<std::string>{companyName, "North --- " + u("出貨報表"),
                                                      u("由") + "2026/01/11" + u("至") + "2026/01/13"}))
      << "the three header lines on the recorded page";
  EXPECT_EQ(goodsOut.subtitle, "North --- " + u("出貨報表"));
  EXPECT_EQ(goodsOut.third, u("由") + "2026/01/11" + u("至") + "2026/01/13");
  EXPECT_FALSE(goodsOut.landscape) << "681 px print upright";
  EXPECT_TRUE(goodsOut.cellLines);

  form->stockReportClick();
  Printout stock = printOf([&] { form->printActionExecute(); });
  EXPECT_EQ(stock.subtitle, "North --- " + u("存貨報表"));
  // Stock has no period; its third line gives the date it runs to.
  EXPECT_EQ(stock.third, u("截至 ") + today);

  // Esc at the cut-off question: the printout still describes the stock report.
  {
    ScriptedResponder responder;
    responder.answerWithKey(Qt::Key_Escape);
    // Esc leaves headerNote and the report type alone, so the printout still describes stock.
    form->noActionButtonClick();
  }
  Printout afterEsc = printOf([&] { form->printActionExecute(); });
  EXPECT_EQ(afterEsc.subtitle, stock.subtitle);
  EXPECT_EQ(afterEsc.third, stock.third);

  {
    ScriptedResponder responder;
    responder.add([](Form& f) {
      // A cut-off typed in full; the third line becomes the date that was typed.
      static_cast<TInputForm&>(f).inputText->setText("2026/01/13");
      forms::pressKey(&f, Qt::Key_F4);
    });
    form->noActionButtonClick();
  }
  Printout idle = printOf([&] { form->printActionExecute(); });
  EXPECT_EQ(idle.subtitle, "North --- " + u("無交易貨品報表"));
  EXPECT_EQ(idle.third, u("日期: ") + "2026/01/13");

  // Cross tables: two branches are 681 px and print upright, three are 731 px.
  auto summary = summaryForm();
  summary->soQuantityReportClick();
  Printout two = printOf([&] { summary->printActionExecute(); });
  EXPECT_FALSE(two.landscape);
  EXPECT_EQ(two.subtitle, u("出貨數量報表"));
  EXPECT_EQ(two.third, u("由") + "2026/01/11" + u("至") + "2026/01/13");
  // A third branch adds a column: 9 columns, and the wider table prints landscape.
  addBranch("East", "E");
  summary->soQuantityReportClick();
  EXPECT_EQ(summary->grid->colCount(), 9);
  EXPECT_TRUE(printOf([&] { summary->printActionExecute(); }).landscape);

  // The movement report is 700 px wide: upright.
  auto move = movementForm(form.get(), fig, true);
  move->searchButtonClick();
  Printout movement = printOf([&] { move->printActionExecute(); });
  EXPECT_FALSE(movement.landscape);
  EXPECT_EQ(movement.subtitle, "North --- Fig " + u("貨品出入報表"));
  EXPECT_EQ(movement.third, u("由") + "2026/01/01" + u("至") + "2026/01/06");

  // The detail prints without cell lines, under its caption and period line.
  form->soAmountButtonClick();
  {
    ScriptedResponder responder;
    Printout detail;
    responder.add([&](Form& f) {
      // The detail's own print action is taken while the detail form is still open.
      detail = printOf([&] { dynamic_cast<TDetailReportForm&>(f).printActionExecute(); });
      f.forceModalResult(2);
    });
    form->show();
    // Apple's row in the goods-out report, as in the drill-down test.
    forms::doubleClickGridCell(*form->grid, 3, 1);
    EXPECT_FALSE(detail.cellLines);
    EXPECT_EQ(detail.subtitle, "North 0471" + u(" 出貨報表"));
    EXPECT_EQ(detail.third, u("由 ") + "2026/01/11" + u(" 至 ") + "2026/01/13");
  }
}

// A printed report as PNG pages: set VARNEL_SHOTS to keep them.
TEST_F(ReportForms, PrintedReportAsPages) {
  // Sixty more products at North make the stock report long enough for at least two pages.
  enterDocuments();
  for (int i = 0; i < 60; ++i) {
    addProduct("Q" + std::to_string(i), cat, 50, {{a, 50, 0}}, "0" + std::to_string(4710000 + i),
               u("測試貨品 ") + std::to_string(i));
  }
  auto form = branchForm();
  form->stockReportClick();
  const std::string pdf = dir.file("stock.pdf");
  Printout out = printOf([&] { form->printActionExecute(); }, pdf);
  EXPECT_GE(out.pages, 2);
  std::string prefix = shotPath("report_printed_stock");
  // pdftoppm renders every page at 60 dpi to prefix-1.png, prefix-2.png and so on.
  std::string command = "pdftoppm -r 60 -png '" + pdf + "' '" + prefix + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  // The check only looks for the first page image.
  EXPECT_TRUE(std::filesystem::exists(prefix + "-1.png"));
}

// The cells of a workbook's sheet as a real reader finds them: "row col n value"
// for numbers and "row col s text" for texts (UTF-8), empty cells left out.
std::vector<std::string> workbookCells(const std::string& path) {
  // Needs python3 with openpyxl; the full path is used where it exists.
  const char* python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  // Whole-number values print without a decimal part, so 1234.0 reads as "1234", matching
  // expectedCells.
  const std::string script =
      "import openpyxl,sys\n"
      "ws=openpyxl.load_workbook(sys.argv[1]).active\n"
      "for row in ws.iter_rows():\n"
      "  for c in row:\n"
      "    v=c.value\n"
      "    if v is None or v=='': continue\n"
      "    if isinstance(v,(int,float)):\n"
      "      print(c.row,c.column,'n',int(v) if float(v).is_integer() else v)\n"
      "    else:\n"
      "      print(c.row,c.column,'s',v)\n";
  // Script and output sit beside the workbook, in the test's directory.
  std::ofstream(dirOf(path) + "/read.py") << script;
  std::string out = dirOf(path) + "/cells.txt";
  std::string command = std::string(python) + " '" + dirOf(path) + "/read.py' '" + path + "' > '" + out + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<std::string> cells;
  std::ifstream in(out);
  // One line per non-empty cell, in sheet order, row by row.
  for (std::string line; std::getline(in, line);) cells.push_back(line);
  return cells;
}

// What the export of a grid must hold: every column a person sees, from sheet
// column A on; quantities below the title row as numbers.
std::vector<std::string> expectedCells(const ReportFormBase& form) {
  // The columns a person sees are chosen by exportedColumns from the report kind and the column
  // widths, so a column squeezed to one pixel can be left out.
  const forms::StringGrid& grid = *form.grid;
  std::vector<int> widths;
  for (int c = 0; c < grid.colCount(); ++c) widths.push_back(grid.colWidth(c));
  std::vector<int> cols = reports::exportedColumns(form.kind(), widths);
  std::vector<std::string> cells;
  for (int r = 0; r < grid.rowCount(); ++r) {
    for (size_t k = 0; k < cols.size(); ++k) {
      const std::string& text = grid.cell(cols[k], r);
      if (text.empty()) continue;
      // k + 1 is the sheet column, so the first exported column is sheet column A whatever its
      // grid index.
      std::string at = std::to_string(r + 1) + " " + std::to_string(k + 1) + " ";
      std::optional<double> number;
      // The title row always stays text; quantityValue reads "1,234" as 1234.
      if (r > 0 && reports::isQuantityColumn(form.kind(), cols[k], grid.colCount())) number = reports::quantityValue(text);
      if (number) {
        std::ostringstream value;
        value << *number;
        // ostringstream prints 1234 as "1234" and 17 as "17", the same form the reader prints.
        cells.push_back(at + "n " + value.str());
      } else {
        // Converted to UTF-8 because the reader prints UTF-8.
        cells.push_back(at + "s " + big5ToUtf8(text));
      }
    }
  }
  return cells;
}

TEST_F(ReportForms, EveryExportReadBackCellByCell) {
  enterDocuments();
  auto branch = branchForm();
  auto summary = summaryForm();
  std::string chosen;
  // Answers every save dialog with the current chosen path and checks that it asks for an xlsx
  // file.
  forms::setFileDialogAnswerer([&](forms::FileDialogKind, const forms::FileDialogRequest& request) {
    EXPECT_EQ(request.filter, "Excel File (*.xlsx)");
    EXPECT_EQ(request.defaultSuffix, "xlsx");
    return std::optional<std::string>(chosen);
  });
  struct Case {
    const char* name;
    ReportFormBase* form;
    std::function<void()> run;
    // Spot checks that read plainly, beside the full comparison; "2 4 n 17" is Apple's 17 as a
    // number at row 2, column D.
    std::vector<std::string> firstCells;  // a few cells spelt out, beside the full comparison
  };
  std::vector<Case> cases = {
      {"goods out", branch.get(), [&] { branch->soAmountButtonClick(); },
       {"1 1 s 條碼", "1 4 s 數量", "2 1 s 0471", "2 4 n 17", "5 1 s 總數", "5 2 s 3", "5 4 n 22"}},
      {"goods in", branch.get(), [&] { branch->poReportClick(); }, {"2 1 s 0471", "2 4 n 1234"}},
      {"stock", branch.get(), [&] { branch->stockReportClick(); }, {"1 1 s 條碼", "2 1 s 0471", "2 3 n 1317"}},
      {"shortage", branch.get(), [&] { branch->lackProductReportClick(); }, {"2 1 s 1000", "2 3 n 23"}},
      {"no movement", branch.get(),
       [&] {
         // Answers the cut-off question inside the case, as in the no-movement test.
         ScriptedResponder cutOff;
         cutOff.add([](Form& f) {
           static_cast<TInputForm&>(f).inputText->setText("2026/01/13");
           forms::pressKey(&f, Qt::Key_F4);
         });
         branch->noActionButtonClick();
       },
       {"1 1 s 貨品類別", "2 1 s Tools", "2 2 s Bolt", "2 3 s 2026/01/12", "2 4 n 48"}},
      {"goods-out table", summary.get(), [&] { summary->soQuantityReportClick(); },
       {"1 1 s 貨品名稱", "1 2 s North", "2 1 s Apple", "2 2 n 17", "2 5 n 1417"}},
      {"goods-in table", summary.get(), [&] { summary->poButtonClick(); }, {"2 2 n 1234"}},
      {"all stock", summary.get(), [&] { summary->stockReportClick(); }, {"2 1 s Tools", "2 3 n 1417"}},
  };
  // One workbook per case, named by index, so report0.xlsx is the goods-out export reused below.
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    c.run();
    chosen = dir.file("report" + std::to_string(i) + ".xls");  // becomes .xlsx
    ScriptedResponder responder;
    // Result 7 answers the question whether to open the file with no.
    responder.answerWithResult(7);  // do not open it
    // Each form type has its own export action.
    if (auto* b = dynamic_cast<TBranchReportForm*>(c.form)) {
      b->exportActionExecute();
    } else {
      dynamic_cast<TReportForm&>(*c.form).exportActionExecute();
    }
    ASSERT_EQ(responder.shown().size(), 1u) << c.name;
    const std::string xlsx = chosen + "x";
    // The count is every row below the title: goods out has 5 rows, so it says 4, totals row
    // included.
    EXPECT_EQ(responder.shown()[0].labels[0],
              std::to_string(c.form->grid->rowCount() - 1) + u("資料已成功輸出到") + xlsx + u(", 開啟嗎?"))
        << c.name;
    std::vector<std::string> cells = workbookCells(xlsx);
    // Every visible cell, compared as the reader found it.
    EXPECT_EQ(cells, expectedCells(*c.form)) << c.name;
    for (const std::string& cell : c.firstCells) {
      EXPECT_NE(std::find(cells.begin(), cells.end(), cell), cells.end()) << c.name << ": " << cell;
    }
  }

  // The detail export keeps its dates.
  {
    ScriptedResponder responder;
    std::vector<std::string> cells;
    // The detail form is open only inside this answer, so its export runs and is read back here.
    responder.add([&](Form& f) {
      auto& detail = dynamic_cast<TDetailReportForm&>(f);
      chosen = dir.file("detail.xlsx");
      // The inner responder answers the detail export's own open question.
      ScriptedResponder inner;
      inner.answerWithResult(7);
      detail.exportActionExecute();
      cells = workbookCells(chosen);
      EXPECT_EQ(cells, expectedCells(detail));
      f.forceModalResult(2);
    });
    branch->soAmountButtonClick();
    branch->show();
    forms::doubleClickGridCell(*branch->grid, 3, 1);
    EXPECT_NE(std::find(cells.begin(), cells.end(), "2 1 s 2026/01/11"), cells.end());
    // Row 4, column D is the detail's totals, 12 + 5 = 17.
    EXPECT_NE(std::find(cells.begin(), cells.end(), "4 4 n 17"), cells.end());
  }

  // An existing file: "否" keeps it as it was, "是" replaces it.
  chosen = dir.file("report0.xlsx");
  // The goods-out workbook from case 0, kept to check that refusing leaves it untouched.
  std::vector<std::string> before = workbookCells(chosen);
  branch->stockReportClick();
  {
    ScriptedResponder responder;
    // 7 answers the replace question with no, so nothing is written and no success message
    // follows.
    responder.answerWithResult(7);
    branch->exportActionExecute();
    EXPECT_EQ(responder.shown().size(), 1u);
    EXPECT_EQ(responder.shown()[0].labels[0], u("檔案存在, 取代它嗎?"));
    EXPECT_EQ(workbookCells(chosen), before);
  }
  {
    ScriptedResponder responder;
    // 1 agrees to replace and 7 declines to open: two messages.
    responder.answerWithResult(1);
    responder.answerWithResult(7);
    branch->exportActionExecute();
    EXPECT_EQ(responder.shown().size(), 2u);
    EXPECT_EQ(workbookCells(chosen), expectedCells(*branch));
  }

  // A file that cannot be written: the failure is told, no success question.
  chosen = dir.file("no/such/folder/report.xlsx");
  {
    ScriptedResponder responder;
    responder.answerWithResult(1);
    // Goes through the button, the path a person takes.
    forms::clickAt(branch->exportButton);
    ASSERT_EQ(responder.shown().size(), 1u);
    // The one message shown is not the success question.
    EXPECT_EQ(responder.shown()[0].labels[0].find(u("資料已成功輸出到")), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(chosen));
  }
  // Later tests get the normal file dialog back.
  forms::setFileDialogAnswerer(nullptr);
}

// The grid shows the report's table and keeps no cell: after a title click
// the drill-down, the printout and the export follow the rows as shown, and
// a new report shows its rows as the server sent them, without the arrow.
TEST_F(ReportForms, ASortedReportIsDrilledPrintedAndExportedAsShown) {
  enterDocuments();
  auto form = branchForm();
  form->show();
  form->soAmountButtonClick();
  // The grid shows rows through a row source.
  ASSERT_NE(form->grid->rowSource(), nullptr);
  // By quantity: Bolt 2, Cork 3, Apple 17; the totals stay last.
  clickTitle(*form->grid, 4);  // Bolt 2, Cork 3, Apple 17
  ASSERT_EQ(column(*form->grid, 1), (std::vector<std::string>{u("條碼"), "222", "1000", "0471", u("總數")}));
  // Shown row 1 now holds Bolt, the second of the server's data rows, and maps to 1; the totals
  // row at 4 maps to no data row.
  EXPECT_EQ(form->dataRowAt(1), std::optional<int>(1));
  EXPECT_EQ(form->dataRowAt(4), std::nullopt);

  {
    ScriptedResponder responder;
    Rows detail;
    std::string caption;
    responder.add([&](Form& f) {
      detail = gridRows(*dynamic_cast<TDetailReportForm&>(f).grid);
      caption = f.caption();
      f.forceModalResult(2);
    });
    // Row 1 is now Bolt, so the detail is Bolt's one document, not Apple's.
    forms::doubleClickGridCell(*form->grid, 3, 1);
    EXPECT_EQ(caption, "North 222" + u(" 出貨報表"));
    EXPECT_EQ(detail, (Rows{{u("日期"), u("出貨編號"), u("負責員工"), u("數量")},
                            {"2026/01/12", "NS2", adminName, "2"},
                            {u("總數"), "1", "", "2"}}));
  }
  {
    // The printout keeps the order it was made in, whatever the grid does next.
    ScriptedResponder responder;
    std::vector<std::string> printed;
    responder.add([&](Form& f) {
      auto& preview = dynamic_cast<TPrintPreviewForm&>(f);
      // Turning the grid round while the preview is open must not change what the preview holds.
      clickTitle(*form->grid, 4);  // the grid turns round meanwhile
      for (int r = 0; r < preview.printedGrid->rowCount(); ++r) printed.push_back(preview.printedGrid->cell(1, r));
      f.forceModalResult(2);
    });
    form->printActionExecute();
    EXPECT_EQ(printed, (std::vector<std::string>{u("條碼"), "222", "1000", "0471", u("總數")}));
    // After the second click the grid is descending: Apple 17, Cork 3, Bolt 2.
    EXPECT_EQ(column(*form->grid, 1), (std::vector<std::string>{u("條碼"), "0471", "1000", "222", u("總數")}));
  }
  {
    std::string chosen = dir.file("sorted.xlsx");
    forms::setFileDialogAnswerer(
        [&](forms::FileDialogKind, const forms::FileDialogRequest&) { return std::optional<std::string>(chosen); });
    ScriptedResponder responder;
    responder.answerWithResult(7);
    // The export follows the grid as it is now, the descending order.
    form->exportActionExecute();
    forms::setFileDialogAnswerer(nullptr);
    std::vector<std::string> cells = workbookCells(chosen);
    EXPECT_EQ(cells, expectedCells(*form));
    EXPECT_NE(std::find(cells.begin(), cells.end(), "2 1 s 0471"), cells.end());
    // Apple heads the data at sheet row 2 and Bolt is last at row 4.
    EXPECT_NE(std::find(cells.begin(), cells.end(), "4 1 s 222"), cells.end());
  }

  // Fetched again: the server's order, and no arrow on the quantity column.
  ASSERT_TRUE(form->grid->horizontalHeader()->isSortIndicatorShown());
  // A fresh fetch clears the sort arrow and shows the server's order.
  form->soAmountButtonClick();
  EXPECT_FALSE(form->grid->horizontalHeader()->isSortIndicatorShown());
  EXPECT_EQ(column(*form->grid, 1), (std::vector<std::string>{u("條碼"), "0471", "222", "1000", u("總數")}));
  clickTitle(*form->grid, 4);
  // After a fresh fetch the first click is ascending again.
  EXPECT_EQ(form->grid->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
}

}  // namespace
}  // namespace varnel::test
