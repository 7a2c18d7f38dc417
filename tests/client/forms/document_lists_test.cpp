// The document lists against a real server: the filters and the conditions
// they send, paging through the shared base, view and void, printing an empty
// list, the main window's openers and a lost server.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "client/forms/client_globals.h"
#include "client/forms/main_form.h"
#include "client/forms/po_form.h"
#include "client/forms/po_list_form.h"
#include "client/forms/shift_form.h"
#include "client/forms/shift_list_form.h"
#include "client/forms/so_form.h"
#include "client/forms/so_list_form.h"
#include "client/forms/stock_form.h"
#include "client/forms/stock_list_form.h"
#include "document_fixture.h"
#include "platform/big5_text.h"
#include "platform/forms/desktop.h"

namespace varnel {
namespace {

using forms::Form;
using forms::ScriptedResponder;

// Lists show documents newest first. Comparing sorted number columns keeps the filter checks
// independent of that order.
class DocumentListsTest : public test::DocumentFormsTest {
 protected:
  static std::vector<std::string> sorted(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
  }
};

// The id part of a document number ("S12" -> "12").
std::string idOf(const std::string& number) { return number.substr(number.find_first_of("0123456789")); }

// Stores three goods-in documents and voids the third through the admin session, so active and
// voided filters each have something to list.
TEST_F(DocumentListsTest, FiltersSendTheirConditionAndListTheirDocuments) {
  Stored ab = storeGoodsIn(shop, "AB", {{pen, 1}});
  Stored ok = storeGoodsIn(store, "O'K", {{pen, 2}});
  Stored voided = storeGoodsIn(shop, "XY", {{ink, 3}});
  voidByAdmin("PO", voided.oid);
  auto list = openedList<TPOListForm>(DocumentListKind::goodsIn);

  struct Case {
    const char* name;
    std::function<void(TPOListForm&)> set;
    std::string condition;
    std::vector<std::string> numbers;
  };
  // This clause has no leading space, while the other clauses start with one. The expected strings
  // must carry that exact spacing.
  const std::string shopClause = "and branch=" + std::to_string(shop);
  // Each case shows one normalisation. The number filter's padding is trimmed. The remark filter
  // is trimmed and upper-cased (" ab " becomes '%AB%'). An apostrophe is doubled inside the quoted
  // pattern.
  const std::vector<Case> cases = {
      {"everything active", [](TPOListForm&) {}, " and cancel=false", {ab.number, ok.number}},
      {"voided only", [](TPOListForm& l) { l.cancel->setChecked(false); }, " and cancel=true", {voided.number}},
      {"one branch", [](TPOListForm& l) { l.branch->setItemIndex(1); }, shopClause + " and cancel=false",
       {ab.number}},
      {"branch and number",
       [&](TPOListForm& l) {
         // Index 0 of the branch box is the all-branches entry, so index 1 is the shop.
         l.branch->setItemIndex(1);
         l.id->setText(" " + idOf(ab.number));
       },
       shopClause + " and id=" + idOf(ab.number) + " and cancel=false", {ab.number}},
      {"remark typed in lower case", [](TPOListForm& l) { l.textFilter->setText(" ab "); },
       " and remark like '%AB%' and cancel=false", {ab.number}},
      {"remark with an apostrophe", [](TPOListForm& l) { l.textFilter->setText("O'K"); },
       " and remark like '%O''K%' and cancel=false", {ok.number}},
  };
  for (const Case& c : cases) {
    list->branch->setItemIndex(0);
    list->id->setText("");
    list->textFilter->setText("");
    // A checked box lists documents that are not voided ("cancel=false"). Unchecking it lists
    // voided ones. The filters are reset before each case so that no case inherits another's
    // filter.
    list->cancel->setChecked(true);
    c.set(*list);
    // The condition is checked before searching, so a wrong condition is reported even if the
    // listing also differs.
    EXPECT_EQ(list->pageCondition(), c.condition) << c.name;
    list->searchButtonClick();
    // Column 2 holds the document numbers.
    EXPECT_EQ(sorted(DocumentListsTest::column(*list->grid, 2)), sorted(c.numbers)) << c.name;
  }
}

TEST_F(DocumentListsTest, NumberFilterThatIsNoNumberSendsNothingAndKeepsItsText) {
  Stored ab = storeGoodsIn(shop, "AB", {{pen, 1}});
  auto list = openedList<TPOListForm>(DocumentListKind::goodsIn);
  ScriptedResponder responder;
  // This step runs once the modal list is shown. The list is `shown()[0]` and the conversion error
  // that Enter raises is `shown()[1]`, closed by the Return answer below.
  responder.add([&](Form& f) {
    auto& l = dynamic_cast<TPOListForm&>(f);
    ASSERT_EQ(column(*l.grid, 2), std::vector<std::string>{ab.number});
    l.id->setFocus();
    forms::typeText(l.id, "12a");
    forms::pressKey(l.id, Qt::Key_Return);  // the conversion error is answered by the next step
    // The bad text is kept, upper-cased, and the grid keeps its earlier page.
    EXPECT_EQ(l.id->text(), "12A");
    EXPECT_EQ(column(*l.grid, 2), std::vector<std::string>{ab.number});
    // The connection holds no half request: the next page comes whole.
    l.id->setText("");
    l.searchButtonClick();
    EXPECT_EQ(column(*l.grid, 2), std::vector<std::string>{ab.number});
    l.closeForm();
  });
  responder.answerWithKey(Qt::Key_Return);
  list->showModal();
  ASSERT_EQ(responder.shown().size(), 2u);
  EXPECT_EQ(messageOf(responder.shown()[1]), "'12A' is not a valid integer value");
}

// 60 documents at 25 a page give offsets 0, 25 and 50. The last page shows 51-60 with 10 rows.
// Previous is disabled on the first page and next on the last.
TEST_F(DocumentListsTest, PagesOfSixtyDocumentsByTwentyFive) {
  for (int i = 0; i < 60; ++i) storeGoodsIn(shop, "", {{pen, 1}});
  auto list = openedList<TPOListForm>(DocumentListKind::goodsIn);
  struct Step {
    forms::Button* press;  // null: the first fetch
    const char* display;
    bool previous, next;
    int rows;
  };
  const std::vector<Step> steps = {{nullptr, "1-25", false, true, 25},
                                   {list->nextButton, "26-50", true, true, 25},
                                   {list->nextButton, "51-60", true, false, 10},
                                   {list->previousButton, "26-50", true, true, 25},
                                   {list->previousButton, "1-25", false, true, 25}};
  for (const Step& s : steps) {
    // A null `press` stands for the first fetch, which calls `fetchPage` directly.
    if (s.press) {
      s.press->click();
    } else {
      list->fetchPage();
    }
    EXPECT_EQ(list->totalRecord->caption(), big5("總數: 60"));
    EXPECT_EQ(list->displayRecord->caption(), big5("顯示: ") + s.display);
    EXPECT_EQ(list->previousButton->isEnabled(), s.previous) << s.display;
    EXPECT_EQ(list->nextButton->isEnabled(), s.next) << s.display;
    // Subtracts the one fixed title row, checked on the next line.
    EXPECT_EQ(list->grid->rowCount() - 1, s.rows) << s.display;
    EXPECT_EQ(list->grid->fixedRows(), 1);
  }
  EXPECT_EQ(list->pageStep, 25);

  // Enter in the number filter searches from the page shown, then empties it.
  list->nextButton->click();
  list->nextButton->click();
  list->id->setText("1");
  forms::pressKey(list->id, Qt::Key_Return);
  EXPECT_EQ(list->startOffset, 50);
  EXPECT_EQ(list->displayRecord->caption(), big5("顯示: 51-1"));
  EXPECT_EQ(list->id->text(), "");
}

// With an empty list, F11 and F4 each raise a message box. The two Return answers close them, so
// three forms are shown in all, counting the list.
TEST_F(DocumentListsTest, EmptyListShowsNothingAndPrintsNothing) {
  auto list = openedList<TSOListForm>(DocumentListKind::goodsOut);
  ScriptedResponder responder;
  responder.add([&](Form& f) {
    auto& l = dynamic_cast<TSOListForm&>(f);
    EXPECT_EQ(l.totalRecord->caption(), big5("總數: 0"));
    EXPECT_EQ(l.displayRecord->caption(), big5("顯示: 1-0"));
    EXPECT_FALSE(l.previousButton->isEnabled());
    EXPECT_FALSE(l.nextButton->isEnabled());
    forms::pressKey(&l, Qt::Key_F11);  // "No record."
    forms::pressKey(&l, Qt::Key_F4);   // "請先選擇資料."
    l.closeForm();
  });
  responder.answerWithKey(Qt::Key_Return);
  responder.answerWithKey(Qt::Key_Return);
  list->showModal();
  ASSERT_EQ(responder.shown().size(), 3u);
  EXPECT_EQ(messageOf(responder.shown()[1]), "No record.");
  EXPECT_EQ(messageOf(responder.shown()[2]), big5("請先選擇資料."));
}

// Each list kind opens with its own start date: a year back for goods in, today for goods out,
// three days back for transfers. All three end today.
TEST_F(DocumentListsTest, ListsOpenOnTheirDateRanges) {
  auto goodsIn = openedList<TPOListForm>(DocumentListKind::goodsIn);
  auto goodsOut = openedList<TSOListForm>(DocumentListKind::goodsOut);
  auto transfers = openedList<TShiftListForm>(DocumentListKind::transfer);
  const time_t now = forms::currentTime();
  EXPECT_EQ(goodsIn->fromDate->value(), yearBackRange(now).from);
  EXPECT_EQ(goodsOut->fromDate->value(), todayRange(now).from);
  EXPECT_EQ(transfers->fromDate->value(), threeDaysBackRange(now).from);
  // The casts give the braced list a single element type to deduce.
  for (TDocumentListForm* l : {static_cast<TDocumentListForm*>(goodsIn.get()), static_cast<TDocumentListForm*>(goodsOut.get()),
                               static_cast<TDocumentListForm*>(transfers.get())}) {
    EXPECT_EQ(l->toDate->value(), todayRange(now).to);
  }
}

// The goods in give each branch enough pens for its transfer: the shop 100+900 sends 900, and the
// store 50+1200 sends 1200.
TEST_F(DocumentListsTest, TransferBranchFilterListsBothDirectionsAndSortsQuantitiesAsNumbers) {
  storeGoodsIn(shop, "", {{pen, 900}});
  storeGoodsIn(store, "", {{pen, 1200}});
  Stored out = storeTransfer(shop, store, {{pen, 900}});
  Stored in = storeTransfer(store, shop, {{pen, 1200}});
  auto list = openedList<TShiftListForm>(DocumentListKind::transfer);
  // Filtering on the store matches it as either source or destination, so transfers in both
  // directions are listed.
  list->branch->setItemIndex(2);  // the store
  EXPECT_EQ(list->pageCondition(),
            "and (from=" + std::to_string(store) + " or to=" + std::to_string(store) + ") and cancel=false");
  list->searchButtonClick();
  EXPECT_EQ(sorted(column(*list->grid, 2)), sorted({out.number, in.number}));
  ScriptedResponder responder;
  responder.add([&](Form& f) {
    auto& l = dynamic_cast<TShiftListForm&>(f);
    // Clicking the title cell of column 6 sorts by quantity. The numeric order puts 900 before
    // "1,200", which a text sort would reverse. A second click reverses the order.
    forms::clickGridCell(*l.grid, 6, 0);  // the quantity title
    EXPECT_EQ(column(*l.grid, 6), (std::vector<std::string>{"900", "1,200"}));
    forms::clickGridCell(*l.grid, 6, 0);
    EXPECT_EQ(column(*l.grid, 6), (std::vector<std::string>{"1,200", "900"}));
    screenshot(l, "transfer_list");
    l.closeForm();
  });
  list->showModal();
}

TEST_F(DocumentListsTest, ViewShowsTheStoredDocumentReadOnly) {
  Stored doc = storeGoodsIn(shop, "BILL-7", {{pen, 1000}, {ink, 250}});
  auto list = openedList<TPOListForm>(DocumentListKind::goodsIn);
  ScriptedResponder responder;
  responder.add([&](Form& f) {
    auto& l = dynamic_cast<TPOListForm&>(f);
    // One document gives a title row plus one data row. Column 4 shows its total quantity, 1000 +
    // 250.
    ASSERT_EQ(l.grid->rowCount(), 2);
    EXPECT_EQ(l.grid->cell(4, 1), "1,250");
    screenshot(l, "goods_in_list");
    // The double-click opens the document editor modally within this step. The second responder
    // step handles it, and the list closes only after the editor returns.
    forms::doubleClickGridCell(*l.grid, 2, 1);
    l.closeForm();
  });
  responder.add([&](Form& f) {
    auto& e = dynamic_cast<TPOForm&>(f);
    EXPECT_FALSE(e.editMode());
    EXPECT_EQ(e.id->text(), doc.number);
    EXPECT_EQ(e.remark->text(), "BILL-7");
    EXPECT_FALSE(e.remark->isEnabled());
    EXPECT_EQ(e.employee->text(), currentEmployeeName);
    // In view mode the branch box holds only the document's own branch.
    EXPECT_EQ(e.branch->itemCount(), 1);
    EXPECT_EQ(e.branch->text(), big5("門市"));
    EXPECT_EQ(column(*e.grid, 3), (std::vector<std::string>{big5("原子筆"), big5("墨水")}));
    EXPECT_EQ(column(*e.grid, 4), (std::vector<std::string>{"1,000", "250"}));
    EXPECT_EQ(e.totalQuantity->caption(), "1,250");
    EXPECT_FALSE(e.addItemButton->visible());
    EXPECT_FALSE(e.insertProductButton->visible());
    EXPECT_FALSE(e.barcode->visible());
    EXPECT_TRUE(e.printButton->visible());
    EXPECT_EQ(e.cancelButton->caption(), big5("退出"));
    EXPECT_FALSE(e.grid->editing());
    screenshot(e, "goods_in_view");
    e.closeForm();
  });
  list->showModal();
  // No unanswered steps means both the list and the editor were actually shown.
  EXPECT_EQ(responder.unanswered(), 0);
}

// Void of each kind: the question, "是" on the row, a row already "是" asks
// nothing, and a void the server refuses (someone voided it first).
TEST_F(DocumentListsTest, VoidOfEachKind) {
  // `voidColumn` is where the list shows the void flag: column 3 for goods in and out, column 5
  // for transfers.
  struct Case {
    DocumentListKind kind;
    const char* recordKind;
    int voidColumn;
    std::function<Stored()> store;
    std::function<std::string(const std::string&)> question, refusal;
  };
  const std::vector<Case> cases = {
      {DocumentListKind::goodsIn, "PO", 3, [&] { return storeGoodsIn(shop, "", {{pen, 1}}); },
       [](const std::string& n) { return big5("注消入貨編號'") + n + "'?"; },
       [](const std::string& n) { return big5("無法注消入貨編號'") + n + "'"; }},
      {DocumentListKind::goodsOut, "SO", 3, [&] { return storeGoodsOut(shop, "", {{pen, 1}}); },
       [](const std::string& n) { return big5("注消出貨編號'") + n + "'?"; },
       [](const std::string& n) { return big5("無法注消出貨編號'") + n + "'"; }},
      {DocumentListKind::transfer, "Shift", 5, [&] { return storeTransfer(shop, store, {{pen, 1}}); },
       [](const std::string& n) { return big5("注消調貨編號 '") + n + "'?"; },
       [](const std::string& n) { return big5("無法注消調貨編號 '") + n + "'"; }},
  };
  for (const Case& c : cases) {
    Stored first = c.store();
    Stored second = c.store();
    // The list is held as the base type but built as the concrete list for each kind.
    std::unique_ptr<TDocumentListForm> list;
    if (c.kind == DocumentListKind::goodsIn) list = openedList<TPOListForm>(c.kind);
    if (c.kind == DocumentListKind::goodsOut) list = openedList<TSOListForm>(c.kind);
    if (c.kind == DocumentListKind::transfer) list = openedList<TShiftListForm>(c.kind);
    list->fetchPage();
    // Finds the data row whose number column matches, or -1 when none does.
    auto rowOf = [&](const std::string& number) {
      for (int r = 1; r < list->grid->rowCount(); ++r) {
        if (list->grid->cell(2, r) == number) return r;
      }
      return -1;
    };
    ScriptedResponder responder;
    // The first F4 asks and is answered yes. The second F4 finds the row already "是" and asks
    // nothing. The admin then voids the second document behind the list's back, so the client
    // still shows "否", asks, and the server refuses.
    responder.add([&](Form&) {
      list->grid->setSelectionCell(1, rowOf(first.number));
      forms::pressKey(list.get(), Qt::Key_F4);  // asked, Yes
      EXPECT_EQ(list->grid->cell(c.voidColumn, rowOf(first.number)), big5("是"));
      forms::pressKey(list.get(), Qt::Key_F4);  // already "是": nothing asked
      voidByAdmin(c.recordKind, second.oid);
      list->grid->setSelectionCell(1, rowOf(second.number));
      forms::pressKey(list.get(), Qt::Key_F4);  // asked, Yes, refused
      EXPECT_EQ(list->grid->cell(c.voidColumn, rowOf(second.number)), big5("否"));
      list->closeForm();
    });
    // These answers are used in order: yes to the first question, yes to the second, then Return
    // for the refusal. Together with the list, that makes four shown forms.
    responder.answerWithKey(Qt::Key_F4);
    responder.answerWithKey(Qt::Key_F4);
    responder.answerWithKey(Qt::Key_Return);
    list->showModal();
    ASSERT_EQ(responder.shown().size(), 4u) << c.recordKind;
    EXPECT_EQ(messageOf(responder.shown()[1]), c.question(first.number));
    EXPECT_EQ(messageOf(responder.shown()[2]), c.question(second.number));
    EXPECT_EQ(messageOf(responder.shown()[3]), c.refusal(second.number));
  }
  // In every case, one pen document is voided from the list and the other by the admin. The stock
  // therefore returns to the seeded 100 and 50.
  EXPECT_EQ(stockAt(pen, shop), 100);  // every document voided
  EXPECT_EQ(stockAt(pen, store), 50);
}

TEST_F(DocumentListsTest, GoodsInVoidRefusedAfterTheGoodsLeft) {
  // Voiding this goods in would take back 5 ink while only 3 are left at the shop.
  Stored in = storeGoodsIn(shop, "", {{ink, 5}});  // 10 -> 15
  storeGoodsOut(shop, "", {{ink, 12}});          // 15 -> 3
  auto list = openedList<TPOListForm>(DocumentListKind::goodsIn);
  list->fetchPage();
  ScriptedResponder responder;
  responder.add([&](Form&) {
    // No cell is selected first, so F4 acts on row 1, the only document.
    forms::pressKey(list.get(), Qt::Key_F4);
    EXPECT_EQ(list->grid->cell(3, 1), big5("否"));
    list->closeForm();
  });
  responder.answerWithKey(Qt::Key_F4);
  responder.answerWithKey(Qt::Key_Return);
  list->showModal();
  // The list, the question, and the refusal.
  ASSERT_EQ(responder.shown().size(), 3u);
  EXPECT_EQ(messageOf(responder.shown()[2]), big5("無法注消入貨編號'") + in.number + "'");
  EXPECT_EQ(stockAt(ink, shop), 3);
}

TEST_F(DocumentListsTest, PageFetchAfterTheServerStoppedKeepsTheRows) {
  Stored doc = storeGoodsIn(shop, "", {{pen, 1}});
  auto list = openedList<TPOListForm>(DocumentListKind::goodsIn);
  list->fetchPage();
  ASSERT_EQ(column(*list->grid, 2), std::vector<std::string>{doc.number});
  // Stopping the server makes the next search fail with the reconnect message. The grid keeps the
  // rows fetched before.
  server.reset();  // the server stops
  ScriptedResponder responder;
  responder.answerWithKey(Qt::Key_Return);
  list->searchButtonClick();
  ASSERT_EQ(responder.shown().size(), 1u);
  EXPECT_EQ(messageOf(responder.shown()[0]), big5("無法連線, 請從新連線."));
  EXPECT_EQ(column(*list->grid, 2), std::vector<std::string>{doc.number});
}

// The main window's openers: rights on insert and void, the branches after
// "所有", the employee's own branch preselected, the picker's panel hidden.
TEST_F(DocumentListsTest, MainWindowOpensTheListsWithRightsAndTheEmployeesBranch) {
  test::Rights clerk;
  // The bits select list kinds: insert only for goods in, remove only for transfers, as the cases
  // below expect. The clerk belongs to the store.
  clerk.insert = 0b001;  // goods in only
  clerk.remove = 0b100;  // transfers only
  addEmployeeByRequest("CLERK", "PW", big5("陳大文"), clerk, store);
  std::unique_ptr<TMainForm> window = logIn("CLERK", "PW");
  ASSERT_TRUE(window);
  struct Case {
    std::function<void()> open;
    bool insert, remove;
  };
  const std::vector<Case> cases = {{[&] { window->poActionExecute(); }, true, false},
                                   {[&] { window->soActionExecute(); }, false, false},
                                   {[&] { window->shiftActionExecute(); }, false, true}};
  for (const Case& c : cases) {
    ScriptedResponder responder;
    responder.add([&](Form& f) {
      auto& l = dynamic_cast<TDocumentListForm&>(f);
      EXPECT_EQ(l.insertAction->enabled(), c.insert) << l.caption();
      EXPECT_EQ(l.deleteAction->enabled(), c.remove) << l.caption();
      // The all-branches entry comes first, followed by the two branches. Index 2 is the store,
      // the clerk's own branch.
      ASSERT_EQ(l.branch->itemCount(), 3);
      EXPECT_EQ(l.branch->itemText(0), big5("所有"));
      EXPECT_EQ(l.branch->itemIndex(), 2);  // the store
      // The goods lists filter with "and branch=". The transfer list matches either end with "and
      // (from=".
      EXPECT_EQ(l.pageCondition().rfind("and branch=", 0) == 0 || l.pageCondition().rfind("and (from=", 0) == 0, true);
      l.closeForm();
    });
    c.open();
    // No steps left means the opener actually showed its list modally.
    EXPECT_EQ(responder.stepsLeft(), 0u);
  }
}

}  // namespace
}  // namespace varnel
