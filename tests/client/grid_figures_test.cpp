// Every figure a list or report grid shows is whole on screen, whatever its
// size, measured as a person sees it: the text the grid shows, in its font,
// against the room its cell gives it (the column less its grid line, 1 pixel
// in from the left edge and 5 from the right). Reading the text back proves
// nothing: "2,147,483,647" was always in the cell; the column was too narrow
// to show it.
//
// Every grid of the lists, the staff messages and the reports is filled with
// the widest values the server can send, in its own reply layouts: the
// largest and least quantities, totals of several of them, a 13-digit
// barcode, document numbers of the largest id, the longest branch name. A
// name may give way, but only ending in a visible "…"; so may a title, on
// screen and on the printed page, whose layout stays as it was.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QtMath>
#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client/forms/category_list_form.h"
#include "client/forms/branch_list_form.h"
#include "client/forms/employee_list_form.h"
#include "client/forms/po_list_form.h"
#include "client/forms/product_form.h"
#include "client/forms/product_list_form.h"
#include "client/forms/shift_list_form.h"
#include "client/forms/so_list_form.h"
#include "client/forms/stock_list_form.h"
#include "client/messages/emp_msg_list_form.h"
#include "client/preview/print_preview_form.h"
#include "client/reports/branch_report_form.h"
#include "client/reports/detail_report_form.h"
#include "client/reports/product_move_report_form.h"
#include "client/reports/report_grid_rows.h"
#include "client/reports/summary_report_form.h"
#include "client/requests/report_replies.h"
#include "client/requests/report_request.h"
#include "client/session/client_session.h"
#include "platform/big5_text.h"
#include "platform/forms/qt_text.h"
#include "platform/forms/test_support.h"
#include "platform/number_format.h"
#include "platform/print/figure_columns.h"
#include "platform/print/page_font.h"
#include "platform/print/page_painter.h"
#include "protocol/list_rows.h"
#include "protocol/payload_writer.h"
#include "protocol/report_rows.h"
#include "protocol/text_bounds.h"
#include "support/canned_reply_server.h"
#include "support/deflated.h"
#include "support/local_time.h"
#include "support/temp_dir.h"

namespace varnel::test {
namespace {

using forms::Form;
using forms::ScriptedResponder;
using forms::StringGrid;

// ---- the widest values the server sends ----

const std::string kMost = FormatAmount(INT32_MAX);          // "2,147,483,647"
const std::string kLeast = FormatAmount(INT32_MIN);         // "-2,147,483,648"
const std::string kTwoMost = FormatAmount(2.0 * INT32_MAX);  // "4,294,967,294"
const std::string kFiveMost = FormatAmount(5.0 * INT32_MAX);   // "10,737,418,235"
const std::string kFiveLeast = FormatAmount(5.0 * INT32_MIN);  // "-10,737,418,240"
const std::string kBarcode = "4710088123456";
const std::string kProductId = "P-2147483647";
const std::string kNumber = "S2147483647";  // a prefix and the largest document id
const time_t kWhen = localTime(2026, 3, 10, 12, 0);

std::string u(const char* utf8) { return big5(utf8); }

// A Big5 text of exactly `bytes` bytes: the start, then the filler repeated.
std::string longest(const char* startUtf8, const char* fillerUtf8, size_t bytes) {
  std::string text = big5(startUtf8);
  const std::string filler = big5(fillerUtf8);
  while (text.size() + filler.size() <= bytes) text += filler;
  return text;
}

// The longest branch name the server accepts, and one as staff name a branch.
const std::string kLongestBranch = longest("分店一號倉庫", "倉", text_bounds::kBranchName);
const std::string kBranch = big5("分店一號倉庫");
const std::string kLongName = longest("不鏽鋼螺絲起子 6 吋", "附", text_bounds::kProductName);
const std::string kLongEmployee = longest("陳大文", "文", text_bounds::kEmployeeName);
const std::string kLongCategory = longest("五金工具", "具", text_bounds::kCategoryName);

std::string shotDir() {
  const char* shots = std::getenv("VARNEL_SCREENSHOT_DIR");
  return shots ? std::string(shots) + "/" : std::string();
}

// ---- replies, in the server's layouts ----

struct Reply {
  PayloadWriter out;
  Reply& i(int32_t v) {
    out.putInt(v);
    return *this;
  }
  Reply& t(const std::string& text) {
    out.putText(text);
    return *this;
  }
  template <class Row>
  Reply& row(const Row& r) {
    writeRow(r, out);
    return *this;
  }
  Reply& end() {
    writeEndMarker(out);
    return *this;
  }
  std::string bytes() const { return out.bytes(); }
};

int32_t stamp() { return static_cast<int32_t>(kWhen); }

std::string productPage() {
  Reply r;
  r.i(2);
  r.row(ProductRow{"11", kBarcode.c_str(), kProductId.c_str(), kLongName.c_str(), "2147483647"});
  r.row(ProductRow{"12", kBarcode.c_str(), kProductId.c_str(), u("墨水").c_str(), "-2147483648"});
  return r.end().bytes();
}

std::string masterList(const std::string& id, const std::string& name) {
  Reply r;
  r.i(2);
  r.row(MasterRow{11, id.c_str(), name.c_str()});
  r.row(MasterRow{12, "101", u("門市").c_str()});
  return r.bytes();
}

std::string employeeList() {
  Reply r;
  r.i(2);
  r.row(EmployeeRow{11, "E2147483647", kLongestBranch.c_str(), kLongEmployee.c_str()});
  r.row(EmployeeRow{12, "ADMIN", u("所有").c_str(), u("陳大文").c_str()});
  return r.end().bytes();
}

std::string documentPage() {
  const std::string voided = big5(kVoidedMark), active = big5(kActiveMark);
  const std::string chinesePrefix = kBranch + "2147483647";
  Reply r;
  r.i(3);
  r.row(DocumentRow{"11", stamp(), kNumber.c_str(), active.c_str(), kFiveMost.c_str()});
  r.row(DocumentRow{"12", stamp(), chinesePrefix.c_str(), voided.c_str(), kFiveLeast.c_str()});
  r.row(DocumentRow{"13", stamp(), "S1", active.c_str(), "7"});
  return r.end().bytes();
}

std::string transferPage() {
  const std::string active = big5(kActiveMark);
  Reply r;
  r.i(2);
  r.row(TransferRow{"11", stamp(), kNumber.c_str(), kLongestBranch.c_str(), kBranch.c_str(), active.c_str(),
                    kFiveMost.c_str()});
  r.row(TransferRow{"12", stamp(), kNumber.c_str(), kBranch.c_str(), kLongestBranch.c_str(), active.c_str(),
                    kFiveLeast.c_str()});
  return r.end().bytes();
}

std::string correctionPage() {
  const std::string active = big5(kActiveMark);
  Reply r;
  r.i(3);
  r.row(CorrectionRow{"11", stamp(), kLongestBranch.c_str(), kProductId.c_str(), kLongName.c_str(), active.c_str(),
                      kMost.c_str()});
  r.row(CorrectionRow{"12", stamp(), kBranch.c_str(), kProductId.c_str(), u("墨水").c_str(), active.c_str(),
                      kLeast.c_str()});
  r.row(CorrectionRow{"13", stamp(), kBranch.c_str(), "P1", u("筆").c_str(), active.c_str(),
                      FormatAmount(1234567).c_str()});
  return r.end().bytes();
}

std::string messagePage() {
  const std::string everybody = u("所有");
  const std::string text = longest("請於本週五前盤點", "點", 400);
  Reply r;
  r.i(1);
  r.row(MessageRow{"11", stamp(), kLongEmployee.c_str(), everybody.c_str(), text.c_str()});
  r.end();
  r.row(OnlineRow{"12", kLongEmployee.c_str()});
  return r.end().bytes();
}

std::string goodsSums() {
  Reply r;
  for (int k = 0; k < 5; ++k) {
    const std::string oid = std::to_string(11 + k);
    r.row(MovementSumRow{oid.c_str(), kBarcode.c_str(), kProductId.c_str(), kLongName.c_str(), kMost.c_str()});
  }
  return r.end().bytes();
}

std::string stockRows(int count) {
  Reply r;
  for (int k = 0; k < count; ++k) r.row(StockRow{kBarcode.c_str(), kProductId.c_str(), INT32_MAX, kLongName.c_str()});
  return r.end().bytes();
}

std::string idleRows() {
  Reply r;
  r.row(IdleRow{kLongCategory.c_str(), kLongName.c_str(), stamp(), INT32_MAX});
  r.row(IdleRow{kLongCategory.c_str(), u("墨水").c_str(), 0, INT32_MAX});
  return r.end().bytes();
}

std::string crossTable() {
  const std::vector<std::string> titles = {"ID",      u("貨品名稱"), kBranch, kLongestBranch,
                                           u("總數"), u("存量"),     u("多出"), u("缺少")};
  const std::vector<std::string> product = {"11", kLongName, kMost, kMost, kTwoMost, kMost, kMost, kLeast};
  const std::vector<std::string> footer = {"ID", u("總數 (1):"), kMost, kMost, kTwoMost, kMost, kMost, kLeast};
  Reply r;
  r.i(3);  // two branches and one
  writeCrossTableRow(titles, r.out);
  writeCrossTableRow(product, r.out);
  writeCrossTableRow(footer, r.out);
  return r.end().bytes();
}

std::string allStock() {
  Reply r;
  for (int k = 0; k < 5; ++k) r.row(AllStockRow{kLongCategory.c_str(), kLongName.c_str(), INT32_MAX});
  r.end();
  return deflated(r.bytes());
}

std::string movements() {
  Reply r;
  r.row(ProductMovementRow{stamp(), u("入貨").c_str(), kNumber.c_str(), INT32_MAX});
  r.row(ProductMovementRow{stamp() + 60, u("出貨").c_str(), kNumber.c_str(), INT32_MIN});
  r.row(ProductMovementRow{stamp() + 120, u("存貨更正").c_str(), "", INT32_MIN});
  r.i(0).i(INT32_MAX);
  return r.bytes();
}

std::string goodsOutDetail() {
  Reply r;
  r.row(GoodsOutDetailRow{stamp(), kNumber.c_str(), kLongEmployee.c_str(), kMost.c_str()});
  r.row(GoodsOutDetailRow{stamp(), kNumber.c_str(), u("陳大文").c_str(), kMost.c_str()});
  r.i(0).t("2").t(kTwoMost);
  return r.bytes();
}

// ---- measures ----

double advance(const QFont& font, const QString& text) { return QFontMetricsF(font).horizontalAdvance(text); }

// The room a cell gives its text, as the grid paints it.
int cellRoom(const StringGrid& grid, int col) { return grid.columnWidth(col) - (grid.showGrid() ? 1 : 0) - 1 - 5; }

// The room the title row gives a title, as the header lays a label out.
int titleRoom(const StringGrid& grid, int col) {
  const QHeaderView* header = grid.horizontalHeader();
  QStyleOptionHeader option;
  option.initFrom(header);
  option.state |= QStyle::State_Horizontal;
  option.orientation = Qt::Horizontal;
  option.rect = QRect(0, 0, header->sectionSize(col), std::max(header->height(), 20));
  const QRect label = header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header);
  return label.width() - 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, &option, header);
}

// Shown whole: the text as it is, within its room.
::testing::AssertionResult whole(const QString& full, const QString& shown, const QFont& font, int room) {
  std::ostringstream why;
  why << "\"" << full.toStdString() << "\" shows as \"" << shown.toStdString() << "\", needs " << advance(font, full)
      << " px, has " << room;
  if (shown != full || advance(font, full) > room) return ::testing::AssertionFailure() << why.str();
  return ::testing::AssertionSuccess() << why.str();
}

// Shown whole, or its beginning within its room ending in "…".
::testing::AssertionResult wholeOrMarked(const QString& full, const QString& shown, const QFont& font, int room) {
  if (whole(full, shown, font, room)) return ::testing::AssertionSuccess();
  std::ostringstream why;
  why << "\"" << full.toStdString() << "\" shows as \"" << shown.toStdString() << "\" (" << advance(font, shown)
      << " px) in " << room << " px";
  const bool marked = shown.endsWith(QChar(0x2026)) && full.startsWith(shown.chopped(1));
  if (!marked || advance(font, shown) > room) return ::testing::AssertionFailure() << why.str();
  return ::testing::AssertionSuccess() << why.str();
}

// Every cell and title of a grid as a person sees it. Columns of names may
// show a name cut with its mark; every other text, and a figure anywhere,
// shows whole.
void expectShownWhole(const StringGrid& grid, const std::set<int>& names) {
  const QAbstractItemModel& model = *grid.model();
  ASSERT_GT(grid.rowCount(), 1) << "no data rows";
  for (int c = 0; c < grid.colCount(); ++c) {
    if (grid.isColumnHidden(c) || grid.columnWidth(c) <= 5) continue;  // object ids nobody sees
    SCOPED_TRACE("column " + std::to_string(c));
    for (int r = 1; r < grid.rowCount(); ++r) {
      const std::string text = grid.cell(c, r);
      const QString full = forms::toQt(text);
      const QString shown = model.data(model.index(r, c), Qt::DisplayRole).toString();
      if (names.count(c) && !print::isFigureText(text)) {
        EXPECT_TRUE(wholeOrMarked(full, shown, grid.font(), cellRoom(grid, c))) << "row " << r;
      } else {
        EXPECT_TRUE(whole(full, shown, grid.font(), cellRoom(grid, c))) << "row " << r;
      }
    }
    const QString title = forms::toQt(grid.cell(c, 0));
    if (grid.fixedRows() == 1) {
      const QString shown = model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
      EXPECT_TRUE(wholeOrMarked(title, shown, grid.horizontalHeader()->font(), titleRoom(grid, c))) << "title";
    }
  }
}

// ---- the grids ----

// A form made, shown at a size a clerk's screen gives it, and filled from
// the canned reply; `grid` is the grid looked at.
struct Shown {
  std::shared_ptr<QWidget> form;
  StringGrid* grid = nullptr;
};

template <class F>
std::shared_ptr<F> shownForm(std::shared_ptr<F> form) {
  form->show();
  form->resize(1024, 640);
  QApplication::processEvents();
  return form;
}

std::shared_ptr<TBranchReportForm> branchReport(ClientSession& s) {
  auto form = std::make_shared<TBranchReportForm>(nullptr);
  form->connection = &s;
  form->setBranches(BranchDirectory({{1, kBranch}}));
  form->branch->setItemIndex(0);
  return shownForm(form);
}

std::shared_ptr<TReportForm> summaryReport(ClientSession& s) {
  auto form = std::make_shared<TReportForm>(nullptr);
  form->connection = &s;
  return shownForm(form);
}

struct GridCase {
  const char* name;
  std::string reply;
  std::set<int> names;  // columns of names
  std::function<Shown(ClientSession&)> fill;
};

std::vector<GridCase> gridCases() {
  return {
      {"product_list", productPage(), {3},
       [](ClientSession& s) {
         auto list = std::make_shared<TProductListForm>(nullptr);
         list->connection = &s;
         shownForm(list);
         EXPECT_TRUE(list->fetchPage());
         return Shown{list, list->grid};
       }},
      {"category_list", masterList("C2147483647", kLongCategory), {2},
       [](ClientSession& s) {
         auto list = shownForm(std::make_shared<TProductCategoryListForm>(nullptr, &s));
         list->fetch();
         return Shown{list, list->grid};
       }},
      {"branch_list", masterList("2147483647", kLongestBranch), {2},
       [](ClientSession& s) {
         auto list = shownForm(std::make_shared<TBranchListForm>(nullptr, &s));
         list->fetch();
         return Shown{list, list->grid};
       }},
      {"employee_list", employeeList(), {2, 3},
       [](ClientSession& s) {
         auto list = shownForm(std::make_shared<TEmployeeListForm>(nullptr, &s));
         list->fetch();
         return Shown{list, list->grid};
       }},
      {"goods_in_list", documentPage(), {},
       [](ClientSession& s) {
         auto list = std::make_shared<TPOListForm>(nullptr);
         list->connection = &s;
         shownForm(list);
         return Shown{list, list->grid};
       }},
      {"goods_out_list", documentPage(), {},
       [](ClientSession& s) {
         auto list = std::make_shared<TSOListForm>(nullptr);
         list->connection = &s;
         shownForm(list);
         return Shown{list, list->grid};
       }},
      {"transfer_list", transferPage(), {3, 4},
       [](ClientSession& s) {
         auto list = std::make_shared<TShiftListForm>(nullptr);
         list->connection = &s;
         shownForm(list);
         return Shown{list, list->grid};
       }},
      {"stock_correction_list", correctionPage(), {2, 4},
       [](ClientSession& s) {
         auto list = std::make_shared<TStockListForm>(nullptr);
         list->connection = &s;
         shownForm(list);
         return Shown{list, list->grid};
       }},
      {"message_list", messagePage(), {2, 3, 4},
       [](ClientSession& s) {
         auto list = std::make_shared<TEmpMsgListForm>(nullptr);
         list->connection = &s;
         shownForm(list);
         return Shown{list, list->grid};
       }},
      {"message_list_online", messagePage(), {1},
       [](ClientSession& s) {
         auto list = std::make_shared<TEmpMsgListForm>(nullptr);
         list->connection = &s;
         shownForm(list);
         // Its one column of names holds no figure: it only gives way with its mark.
         return Shown{list, list->online};
       }},
      {"product_editor", "", {1},
       [](ClientSession&) {
         auto editor = std::make_shared<TProductForm>(nullptr);
         editor->setBranchLines({{kLongestBranch, 1, INT32_MAX, INT32_MAX}, {kBranch, 2, INT32_MIN, INT32_MIN}});
         editor->show();
         QApplication::processEvents();
         return Shown{editor, editor->grid};
       }},
      {"branch_report_goods_out", goodsSums(), {3},
       [](ClientSession& s) {
         auto form = branchReport(s);
         form->soAmountButtonClick();
         return Shown{form, form->grid};
       }},
      {"branch_report_goods_in", goodsSums(), {3},
       [](ClientSession& s) {
         auto form = branchReport(s);
         form->poReportClick();
         return Shown{form, form->grid};
       }},
      {"branch_report_without_movement", idleRows(), {0, 1},
       [](ClientSession& s) {
         auto form = branchReport(s);
         ScriptedResponder responder;
         responder.answerWithResult(1);  // the cut-off date offered
         form->noActionButtonClick();
         return Shown{form, form->grid};
       }},
      {"branch_report_stock", stockRows(5), {4},
       [](ClientSession& s) {
         auto form = branchReport(s);
         form->stockReportClick();
         return Shown{form, form->grid};
       }},
      {"branch_report_shortage", stockRows(2), {4},
       [](ClientSession& s) {
         auto form = branchReport(s);
         form->lackProductReportClick();
         return Shown{form, form->grid};
       }},
      {"summary_goods_out_table", crossTable(), {1},
       [](ClientSession& s) {
         auto form = summaryReport(s);
         form->soQuantityReportClick();
         return Shown{form, form->grid};
       }},
      {"summary_goods_in_table", crossTable(), {1},
       [](ClientSession& s) {
         auto form = summaryReport(s);
         form->poButtonClick();
         return Shown{form, form->grid};
       }},
      {"summary_all_stock", allStock(), {0, 1},
       [](ClientSession& s) {
         auto form = summaryReport(s);
         form->stockReportClick();
         return Shown{form, form->grid};
       }},
      {"product_movement", movements(), {1},
       [](ClientSession& s) {
         auto form = std::make_shared<TProductReportForm>(nullptr);
         form->connection = &s;
         form->setBranches(BranchDirectory({{1, kBranch}}));
         form->branch->setItemIndex(0);
         form->pickProduct = [](int32_t, int32_t& oid, std::string& name) {
           oid = 11;
           name = kLongName;
           return true;
         };
         shownForm(form);
         form->searchButtonClick();
         return Shown{form, form->grid};
       }},
      {"goods_out_detail", goodsOutDetail(), {2},
       [](ClientSession& s) {
         auto form = std::make_shared<TDetailReportForm>(nullptr);
         form->lastLeftColumn = 2;
         auto table = requestGoodsOutDetail(s, kWhen - 86400, kWhen, kBranch, "11");
         EXPECT_TRUE(table.has_value());
         if (table) form->fill(std::move(*table));
         form->grid->setFixedRows(1);
         shownForm(form);
         return Shown{form, form->grid};
       }},
  };
}

// A canned server and the session that talks to it; none for an empty reply.
struct Canned {
  explicit Canned(const std::string& reply) {
    if (reply.empty()) return;
    server = std::make_unique<CannedReplyServer>(reply);
    EXPECT_TRUE(session.connect(server->address()));
  }
  std::unique_ptr<CannedReplyServer> server;
  ClientSession session;
};

class GridFiguresTest : public ::testing::Test {
 protected:
  TempDir dir;
};

// Each grid filled with the widest values: every figure, code, number and
// date whole; a name whole or ending in "…"; every title whole or ending in
// "…". Looked at in the PNGs.
TEST_F(GridFiguresTest, EveryGridShowsItsWidestFiguresWhole) {
  for (const GridCase& c : gridCases()) {
    SCOPED_TRACE(c.name);
    Canned canned(c.reply);
    Shown shown = c.fill(canned.session);
    ASSERT_NE(shown.grid, nullptr);
    QApplication::processEvents();
    expectShownWhole(*shown.grid, c.names);
    EXPECT_TRUE(forms::renderToPng(*shown.form, shotDir() + "grid_figures_" + c.name + ".png"));
  }
}

// Small figures look as they always did: every column as wide as it was set.
TEST_F(GridFiguresTest, SmallFiguresKeepTheColumnsAsSet) {
  const std::string active = big5(kActiveMark);
  Reply page;
  page.i(1).row(CorrectionRow{"11", stamp(), kBranch.c_str(), "P1", u("筆").c_str(), active.c_str(), "-5"}).end();
  Canned canned(page.bytes());
  auto list = std::make_shared<TStockListForm>(nullptr);
  list->connection = &canned.session;
  shownForm(list);
  ASSERT_EQ(list->grid->rowCount(), 2);
  const std::vector<int> widths = {1, 80, 100, 80, 340, 50, 50};
  for (int c = 0; c < list->grid->colCount(); ++c) {
    EXPECT_EQ(list->grid->colWidth(c), widths[static_cast<size_t>(c)]) << c;
    EXPECT_EQ(list->grid->columnWidth(c), widths[static_cast<size_t>(c)]) << c;
  }
}

// The cross table printed: its layout as before (the widths the report sets,
// portrait for two branches), its figures whole, and each title and name
// whole or ending in "…" on the page.
TEST_F(GridFiguresTest, APrintedCrossTableMarksTheTitlesItCuts) {
  Canned canned(crossTable());
  auto form = summaryReport(canned.session);
  form->soQuantityReportClick();
  ASSERT_EQ(form->grid->rowCount(), 3);
  const std::vector<int> widths = {1, 380, 50, 50, 50, 50, 50, 50};
  for (int c = 0; c < form->grid->colCount(); ++c) EXPECT_EQ(form->grid->colWidth(c), widths[static_cast<size_t>(c)]);
  EXPECT_TRUE(forms::renderToPng(*form, shotDir() + "grid_figures_cross_table_screen.png"));

  ScriptedResponder responder;
  responder.add([&](Form& f) {
    auto& preview = dynamic_cast<TPrintPreviewForm&>(f);
    EXPECT_EQ(preview.GmPreview1->orientation(), print::Orientation::portrait);
    ASSERT_TRUE(preview.printedGrid.has_value());
    EXPECT_EQ(preview.printedGrid->colWidths, widths);
    const print::PageDocument& document = preview.GmPreview1->document();
    ASSERT_EQ(document.pageCount(), 1);
    const std::string mark = big5("…");
    std::set<std::string> cells;
    for (int r = 0; r < form->grid->rowCount(); ++r) {
      for (int c = 1; c < form->grid->colCount(); ++c) cells.insert(form->grid->cell(c, r));
    }
    int titles = 0, figures = 0;
    for (const print::DrawOp& op : document.page(0).ops) {
      if (op.kind != print::DrawKind::textBox || op.text.empty()) continue;
      const double room = op.rect().width() - 2 * print::kTextBoxPadding;
      EXPECT_LE(print::pageTextWidth(op.font, op.text), room) << big5ToUtf8(op.text);
      if (cells.count(op.text)) {
        figures += print::isFigureText(op.text);
      } else {
        // Cut with its mark: the beginning of a cell's text, and "…".
        ASSERT_GE(op.text.size(), mark.size()) << big5ToUtf8(op.text);
        EXPECT_EQ(op.text.substr(op.text.size() - mark.size()), mark) << big5ToUtf8(op.text);
        const std::string start = op.text.substr(0, op.text.size() - mark.size());
        bool begins = false;
        for (const std::string& cell : cells) begins = begins || cell.rfind(start, 0) == 0;
        EXPECT_TRUE(begins) << big5ToUtf8(op.text);
        if (kLongestBranch.rfind(start, 0) == 0) ++titles;
      }
    }
    EXPECT_EQ(figures, 12);    // the product's and the footer's six figures each
    EXPECT_GE(titles, 1);      // the longest branch name at least
    const double scale = 2;
    QImage image(qCeil(document.pageWidth() * scale), qCeil(document.pageHeight() * scale), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(scale, scale);
    print::paintPage(painter, document.page(0));
    painter.end();
    EXPECT_TRUE(image.save(QString::fromStdString(shotDir() + "grid_figures_cross_table_printed.png")));
    f.closeForm();
  });
  form->printActionExecute();
  EXPECT_EQ(responder.unanswered(), 0);
}

// A report of many rows names the texts that may be each column's widest
// without the grid measuring every text: whatever the report, the widest of
// the texts it names is the widest of all its texts, the totals row's too.
TEST_F(GridFiguresTest, AReportNamesItsWidestTextsInOneReading) {
  // Quantities of every length and sign, in no order.
  std::vector<int32_t> quantities;
  for (int k = 0; k < 400; ++k) quantities.push_back(static_cast<int32_t>((int64_t{k} * 2654435761u) % INT32_MAX) - k * 5000000);
  quantities.push_back(INT32_MIN);
  quantities.push_back(7);
  std::vector<std::string> names = {u("墨水"), kLongName, "WWWWWW", u("分店一號倉庫")};
  for (int k = 0; k < 50; ++k) names.push_back("P" + std::to_string(k * 37));
  auto nameOf = [&](size_t k) { return names[k % names.size()]; };

  Reply stock, idle, sums, moves, cross;
  std::vector<std::string> texts;  // the texts the rows point at, kept alive
  texts.reserve(quantities.size() * 2);
  for (size_t k = 0; k < quantities.size(); ++k) {
    const std::string& name = texts.emplace_back(nameOf(k));
    const std::string& amount = texts.emplace_back(FormatAmount(quantities[k]));
    stock.row(StockRow{kBarcode.c_str(), name.c_str(), quantities[k], name.c_str()});
    idle.row(IdleRow{name.c_str(), name.c_str(), stamp() + static_cast<int32_t>(k) * 86400, quantities[k]});
    sums.row(MovementSumRow{"11", name.c_str(), name.c_str(), name.c_str(), amount.c_str()});
    moves.row(ProductMovementRow{stamp() + static_cast<int32_t>(k), name.c_str(), name.c_str(), quantities[k]});
  }
  stock.end();
  idle.end();
  sums.end();
  moves.i(0).i(INT32_MAX);
  cross.i(3);
  writeCrossTableRow(std::vector<std::string>{"ID", u("貨品名稱"), kBranch, kLongestBranch, u("總數"), u("存量"),
                                              u("多出"), u("缺少")},
                     cross.out);
  for (size_t k = 0; k < quantities.size(); ++k) {
    const std::string amount = FormatAmount(quantities[k]);
    writeCrossTableRow(std::vector<std::string>{"11", nameOf(k), amount, "0", amount, amount, "0", amount}, cross.out);
  }
  writeCrossTableRow(std::vector<std::string>{"ID", u("總數 (9):"), kMost, "0", kFiveLeast, kMost, "0", kLeast},
                     cross.out);
  cross.end();

  auto reply = [](const Reply& r) { return varnel::Reply(std::span(r.out.data(), r.out.size())); };
  struct Case {
    const char* name;
    reports::ReportTable table;
  };
  std::vector<Case> cases;
  cases.push_back({"stock", reports::readStockAtBranch(reply(stock), false)});
  cases.push_back({"without movement", reports::readWithoutMovement(reply(idle))});
  cases.push_back({"goods out", reports::readGoodsMovement(reply(sums), reports::ReportKind::goodsOut)});
  cases.push_back({"movement", reports::readMovement(reply(moves))});
  cases.push_back({"cross table", reports::readCrossTable(reply(cross), reports::ReportKind::goodsOutTable)});

  StringGrid grid(nullptr, "TAdvStringGrid");
  grid.setFontHeight(12);
  forms::TextWidthEstimate estimate;
  const QFontMetricsF metrics(grid.font());
  for (int c = 32; c < 127; ++c) estimate.ascii[c] = metrics.horizontalAdvance(QChar(c));
  estimate.doubleByte = metrics.horizontalAdvance(QChar(0x570B));
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rows = std::make_shared<ReportGridRows>(std::make_shared<const reports::ReportTable>(std::move(c.table)));
    ASSERT_GT(rows->rowCount(), 400);
    const std::vector<std::vector<std::string>> widest = rows->widestTexts(estimate, 4, 16);
    ASSERT_EQ(widest.size(), static_cast<size_t>(rows->colCount()));
    for (int col = 0; col < rows->colCount(); ++col) {
      int all = 0, named = 0;
      for (int r = 1; r < rows->rowCount(); ++r) all = std::max(all, grid.widthToShow(rows->cell(col, r)));
      for (const std::string& text : widest[static_cast<size_t>(col)]) named = std::max(named, grid.widthToShow(text));
      EXPECT_EQ(named, all) << "column " << col;
      EXPECT_LE(widest[static_cast<size_t>(col)].size(), 16u);
    }
  }
}

}  // namespace
}  // namespace varnel::test
