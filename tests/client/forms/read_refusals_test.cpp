// What the screens say when the server refuses a read (a list, a report, a
// record fetched to be shown) with a text of its own: that text, never
// "無法連線, 請從新連線.", which would send the clerk to reconnect. Driven
// through the forms against a real server whose database file became
// unwritable (a failed flush, through the file's seam), and against a peer
// that answers a search with a refusal (a search the server stopped).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/forms/branch_list_form.h"
#include "client/forms/category_list_form.h"
#include "client/forms/client_globals.h"
#include "client/forms/employee_list_form.h"
#include "client/forms/po_form.h"
#include "client/forms/po_list_form.h"
#include "client/forms/product_list_form.h"
#include "client/forms/shift_list_form.h"
#include "client/forms/so_list_form.h"
#include "client/forms/stock_list_form.h"
#include "client/messages/emp_msg_list_form.h"
#include "client/reports/branch_report_form.h"
#include "client/reports/product_move_report_form.h"
#include "client/reports/summary_report_form.h"
#include "client/requests/insert_request.h"
#include "document_fixture.h"
#include "platform/big5_text.h"
#include "platform/forms/test_support.h"
#include "protocol/payload_writer.h"
#include "protocol/record_kinds.h"
#include "protocol/record_layouts.h"
#include "server/operations/unwritable_file.h"
#include "support/canned_reply_server.h"
#include "support/file_fault_seams.h"

namespace varnel::test {
namespace {

using forms::Form;
using forms::ScriptedResponder;

// One way a screen reads from the server, and the action that makes it.
struct Case {
  const char* name;
  std::function<void()> run;
};

class ReadRefusals : public DocumentFormsTest {
 protected:
  FileFaultSeams seams;  // in place before the server starts; none failing yet

  void SetUp() override {
    DocumentFormsTest::SetUp();
    if (HasFatalFailure()) return;
    goodsIn = storeGoodsIn(shop, "BILL", {{pen, 3}});
    goodsOut = storeGoodsOut(shop, "SOLD", {{pen, 1}});
    storeTransfer(shop, store, {{pen, 2}});
    storeCorrection(shop, ink, 5);
  }

  // The database file can no longer be written: the flush of a change
  // fails, and every request after it is refused with its text.
  void failTheFile() {
    syncsToFail = 1;
    ProductCategory category;
    category.id = category.name = "LOST";
    PayloadWriter body;
    writeRecord(category, body);
    InsertAnswer answer = requestInsert(*admin, kinds::kProductCategory, body);
    ASSERT_FALSE(answer.accepted());
    ASSERT_EQ(answer.refusal, big5(kMaybeNotStoredText));
  }

  // Runs each case, answering whatever it shows with Enter, and expects one
  // message box, saying `expected`. The first case's forms are rendered to
  // shot + "_<n>.png".
  static void expectEachSays(const std::vector<Case>& cases, const std::string& expected, const std::string& shot) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ScriptedResponder responder;
      for (int i = 0; i < 4; ++i) {
        responder.add([&, i](Form& f) {
          if (&c == &cases.front()) forms::renderToPng(f, shotPath(shot + "_" + std::to_string(i) + ".png"));
          forms::pressKey(&f, Qt::Key_Return);
        });
      }
      c.run();
      std::vector<std::string> boxes;
      for (const forms::ShownForm& shown : responder.shown()) {
        if (shown.caption == big5("信息")) boxes.push_back(messageOf(shown));
      }
      EXPECT_EQ(boxes, std::vector<std::string>{expected});
    }
  }

  Stored goodsIn, goodsOut;
};

// Every list of the client, as a search or a fetch of its rows, and the
// lists fetched for an action (the branches of a new product).
TEST_F(ReadRefusals, EveryListShowsTheServersText) {
  auto categories = std::make_unique<TProductCategoryListForm>(mainForm.get(), &mainForm->connection);
  auto branches = std::make_unique<TBranchListForm>(mainForm.get(), &mainForm->connection);
  auto employees = std::make_unique<TEmployeeListForm>(mainForm.get(), &mainForm->connection);
  auto goodsInList = openedList<TPOListForm>(DocumentListKind::goodsIn);
  auto goodsOutList = openedList<TSOListForm>(DocumentListKind::goodsOut);
  auto transferList = openedList<TShiftListForm>(DocumentListKind::transfer);
  auto correctionList = std::make_unique<TStockListForm>(mainForm.get());
  prepareStockList(*correctionList, *mainForm);
  auto messages = std::make_unique<TEmpMsgListForm>(mainForm.get());
  messages->connection = &mainForm->connection;
  TPOForm lines(mainForm.get());
  lines.connection = &mainForm->connection;
  ProductListForm->setMode(ListMode::maintenance);  // the document lists made it a picker
  ASSERT_NO_FATAL_FAILURE(failTheFile());

  expectEachSays(
      {
          {"products", [&] { ProductListForm->fetchPage(); }},
          {"the branches of a new product", [&] { ProductListForm->insertActionExecute(); }},
          {"categories", [&] { categories->fetch(); }},
          {"branches", [&] { branches->fetch(); }},
          {"employees", [&] { employees->fetch(); }},
          {"goods in", [&] { goodsInList->searchButtonClick(); }},
          {"goods out", [&] { goodsOutList->searchButtonClick(); }},
          {"transfers", [&] { transferList->searchButtonClick(); }},
          {"stock corrections", [&] { correctionList->searchButtonClick(); }},
          {"the lines of a document", [&] { lines.loadLines(goodsIn.oid); }},
          {"staff messages", [&] { messages->searchButtonClick(); }},
      },
      big5(kFileUnwritableText), "refused_list");
}

// A record fetched to be shown or changed, and a barcode looked up.
TEST_F(ReadRefusals, EveryRecordFetchedShowsTheServersText) {
  auto categories = std::make_unique<TProductCategoryListForm>(mainForm.get(), &mainForm->connection);
  categories->fetch();
  ASSERT_TRUE(categories->grid->setCursorCell(1, 1));
  std::vector<std::unique_ptr<TDocumentListForm>> documents;
  documents.push_back(openedList<TPOListForm>(DocumentListKind::goodsIn));
  documents.push_back(openedList<TSOListForm>(DocumentListKind::goodsOut));
  documents.push_back(openedList<TShiftListForm>(DocumentListKind::transfer));
  auto correctionList = std::make_unique<TStockListForm>(mainForm.get());
  prepareStockList(*correctionList, *mainForm);
  documents.push_back(std::move(correctionList));
  for (auto& list : documents) {
    list->show();  // a double click needs the cells on screen; the show fetches the page
  }
  ASSERT_TRUE(pumpUntil([&] {
    for (auto& list : documents) {
      if (list->grid->rowCount() < 2) return false;
    }
    return true;
  }));
  EmpMsg note;
  note.message = "NOTE";
  note.from = dbReference<Employee>(oid_t(currentEmployee.oid));
  PayloadWriter body;
  writeRecord(note, body);
  ASSERT_TRUE(requestInsert(*admin, kinds::kEmpMsg, body).accepted());
  auto messages = std::make_unique<TEmpMsgListForm>(mainForm.get());
  messages->connection = &mainForm->connection;
  messages->fetchPage();
  ASSERT_GT(messages->grid->rowCount(), 1);
  messages->grid->setSelectionCell(1, 1);
  ProductListForm->setMode(ListMode::maintenance);  // the document lists made it a picker
  ProductListForm->fetchPage();
  ASSERT_GT(ProductListForm->grid->rowCount(), 1);
  ASSERT_NO_FATAL_FAILURE(failTheFile());

  const std::string unwritable = big5(kFileUnwritableText);
  std::vector<Case> cases = {
      {"a product to change", [&] { ProductListForm->updateActionExecute(); }},
      {"a category to change", [&] { categories->updateAction->execute(); }},
      {"a message to view", [&] { messages->updateActionExecute(); }},
  };
  for (auto& list : documents) {
    cases.push_back({"a document to view", [&list] { forms::doubleClickGridCell(*list->grid, 2, 1); }});
  }
  expectEachSays(cases, unwritable, "refused_fetch");

  // A scanned barcode in a new goods-in document: the picker's page is
  // refused first, then the look-up.
  auto goodsInList = openedList<TPOListForm>(DocumentListKind::goodsIn);
  ScriptedResponder responder;
  responder.answerWithResult(1);
  responder.add([](Form& f) {
    auto& editor = dynamic_cast<TPOForm&>(f);
    editor.barcode->setText("B1");
    forms::pressKey(editor.barcode, Qt::Key_Return);
    EXPECT_EQ(editor.grid->cell(0, 1), "") << "no line";
    editor.closeForm();
  });
  responder.answerWithResult(1);
  goodsInList->insertActionExecute();
  ASSERT_EQ(responder.shown().size(), 3u);
  EXPECT_EQ(messageOf(responder.shown()[0]), unwritable);
  EXPECT_EQ(messageOf(responder.shown()[2]), unwritable);
}

// Every report, the drill-down behind a figure and the product movement.
TEST_F(ReadRefusals, EveryReportShowsTheServersText) {
  TBranchReportForm branchReport(nullptr);
  branchReport.connection = &mainForm->connection;
  branchReport.setBranches(BranchDirectory({{shop, big5("門市")}, {store, big5("倉庫")}}));
  branchReport.branch->setItemIndex(0);
  TReportForm summary(nullptr);
  summary.connection = &mainForm->connection;
  summary.fromDate->setValue(knownTime() - 86400);
  summary.toDate->setValue(knownTime() + 2 * 86400);
  summary.soQuantityReportClick();
  ASSERT_GT(summary.grid->rowCount(), 2);
  TProductReportForm movement(nullptr);
  movement.connection = &mainForm->connection;
  movement.setBranches(BranchDirectory({{shop, big5("門市")}}));
  movement.branch->setItemIndex(0);
  movement.pickProduct = [this](int32_t, int32_t& oid, std::string& name) {
    oid = pen;
    name = "P1";
    return true;
  };
  ASSERT_NO_FATAL_FAILURE(failTheFile());

  expectEachSays(
      {
          {"goods out at a branch", [&] { branchReport.soAmountButtonClick(); }},
          {"goods in at a branch", [&] { branchReport.poReportClick(); }},
          {"without movement", [&] { branchReport.noActionButtonClick(); }},
          {"stock at a branch", [&] { branchReport.stockReportClick(); }},
          {"shortage at a branch", [&] { branchReport.lackProductReportClick(); }},
          {"goods out per branch", [&] { summary.soQuantityReportClick(); }},
          {"goods in per branch", [&] { summary.poButtonClick(); }},
          {"all stock", [&] { summary.stockReportClick(); }},
          {"the documents behind a figure", [&] { summary.gridDblClickCell(2, 1); }},
          {"a product's movement", [&] { movement.searchButtonClick(); }},
      },
      big5(kFileUnwritableText), "refused_report");
}

// The main window's own reads: the record of a password change, and the
// login of a reconnection.
TEST_F(ReadRefusals, PasswordChangeAndReconnectionShowTheServersText) {
  ASSERT_NO_FATAL_FAILURE(failTheFile());
  expectEachSays(
      {
          {"password change", [&] { mainForm->passwordActionExecute(); }},
          {"reconnection", [&] { mainForm->reconnectButtonClick(); }},
      },
      big5(kFileUnwritableText), "refused_password_change");
}

// A search the server stopped (its filter ran out of the time it may take)
// is answered -2 and a text: the list says so and keeps what it showed,
// never an empty page that reads as "nothing found".
TEST_F(ReadRefusals, AStoppedSearchSaysSoAndKeepsTheRows) {
  const std::string stopped = big5("搜尋條件太複雜, 搜尋已停止. 請縮小搜尋範圍後再試.");
  std::string reply = std::string("\xFE\xFF\xFF\xFF", 4) + stopped + '\0';
  CannedReplyServer server(reply);
  ClientSession refusing;
  ASSERT_TRUE(refusing.connect(server.address()));

  ProductListForm->fetchPage();
  auto goodsInList = openedList<TPOListForm>(DocumentListKind::goodsIn);
  goodsInList->fetchPage();
  struct Shown {
    int rows;
    std::string total, display;
  };
  auto shownBy = [](forms::StringGrid& grid, forms::Label& total, forms::Label& display) {
    return Shown{grid.rowCount(), total.caption(), display.caption()};
  };
  struct List {
    const char* name;
    ClientSession** connection;
    std::function<void()> search;
    std::function<Shown()> shown;
  };
  ClientSession* productConnection = ProductListForm->connection;
  const std::vector<List> lists = {
      {"products", &ProductListForm->connection, [] { ProductListForm->fetchPage(); },
       [&] { return shownBy(*ProductListForm->grid, *ProductListForm->totalRecord, *ProductListForm->displayRecord); }},
      {"goods in", &goodsInList->connection, [&] { goodsInList->searchButtonClick(); },
       [&] { return shownBy(*goodsInList->grid, *goodsInList->totalRecord, *goodsInList->displayRecord); }},
  };
  for (const List& list : lists) {
    SCOPED_TRACE(list.name);
    const Shown before = list.shown();
    ASSERT_GT(before.rows, 1);
    ClientSession* own = *list.connection;
    *list.connection = &refusing;
    ScriptedResponder responder;
    responder.add([&](Form& f) {
      forms::renderToPng(f, shotPath(std::string("stopped_search_") + (&list == &lists.front() ? "0" : "1") + ".png"));
      forms::pressKey(&f, Qt::Key_Return);
    });
    list.search();
    *list.connection = own;
    ASSERT_EQ(responder.shown().size(), 1u);
    EXPECT_EQ(messageOf(responder.shown()[0]), stopped);
    const Shown after = list.shown();
    EXPECT_EQ(after.rows, before.rows);
    EXPECT_EQ(after.total, before.total);
    EXPECT_EQ(after.display, before.display);
  }
  ProductListForm->connection = productConnection;
}

}  // namespace
}  // namespace varnel::test
