// Stock corrections against a real server: the quantity a correction is sent
// with, the refusal of one that would take a branch below zero, the new row,
// view and void, and the settings menu's "庫存調整".
#include <gtest/gtest.h>

#include <algorithm>

#include "client/forms/client_globals.h"
#include "client/forms/main_form.h"
#include "client/forms/product_list_form.h"
#include "client/forms/settings_menu_form.h"
#include "client/forms/stock_form.h"
#include "client/forms/stock_list_form.h"
#include "document_fixture.h"
#include "platform/big5_text.h"

namespace varnel {
namespace {

using forms::Form;
using forms::ScriptedResponder;

class StockCorrectionsTest : public test::DocumentFormsTest {
 protected:
  // Each call builds a fresh list owned by the main form and prepared for use, so every case in a
  // loop starts from its own empty grid.
  std::unique_ptr<TStockListForm> openedList() {
    auto list = std::make_unique<TStockListForm>(mainForm.get());
    prepareStockList(*list, *mainForm);
    return list;
  }

  // The editor with the pen chosen (as the picker would) and the quantity typed.
  void choosePenAndType(TStockForm& e, const std::string& quantity) {
    // Fills in the product row and its two text fields directly, the same state the picker leaves
    // behind, so the save path can be tested without going through the picker.
    e.product = ProductListRow{pen, "B1", "P1", big5("原子筆"), 100};
    e.productId->setText("P1");
    e.productName->setText(big5("原子筆"));
    e.quantity->setText(quantity);
  }
};

// Three of the seven typed texts are accepted: "1,000" sends 1000, "2.7" sends 2 and "-5" sends
// -5, so the pen's stock at the shop goes 100 → 1100 → 1102 → 1097. The other four leave it
// unchanged.
TEST_F(StockCorrectionsTest, QuantityIsSentAsParseIntTextReadsIt) {
  struct Case {
    const char* typed;
    int32_t sent;  // 0: refused with "數量錯誤."
  };
  const std::vector<Case> cases = {{"1,000", 1000}, {"2.7", 2}, {"-5", -5},
                                   {"0", 0},        {"", 0},    {"ABC", 0}, {"0.5", 0}};
  int32_t expected = 100;
  for (const Case& c : cases) {
    auto list = openedList();
    ScriptedResponder responder;
    // The editor opens with quantity "-1" and its branch fixed to 門市. When a quantity is refused,
    // focus returns to the quantity field with all its text selected. The step then closes the
    // editor itself, because nothing else would end the modal form.
    responder.add([&](Form& f) {
      auto& e = dynamic_cast<TStockForm&>(f);
      EXPECT_EQ(e.quantity->text(), "-1");
      EXPECT_FALSE(e.branch->isEnabled());
      EXPECT_EQ(e.branch->text(), big5("門市"));
      choosePenAndType(e, c.typed);
      forms::pressKey(&e, Qt::Key_F2);
      if (c.sent == 0) {
        EXPECT_EQ(e.focusWidget(), e.quantity) << c.typed;
        EXPECT_EQ(e.quantity->selectedText().size(), e.quantity->text().size()) << c.typed;
        e.closeForm();
      }
    });
    // Queued after the editor step, this Return dismisses the refusal box. That box is therefore
    // the second form shown.
    if (c.sent == 0) responder.answerWithKey(Qt::Key_Return);
    list->insertActionExecute();
    if (c.sent == 0) {
      ASSERT_EQ(responder.shown().size(), 2u) << c.typed;
      EXPECT_EQ(messageOf(responder.shown()[1]), big5("數量錯誤.")) << c.typed;
      // Row 0 is the title row, so a count of 1 means no correction was added.
      EXPECT_EQ(list->grid->rowCount(), 1) << c.typed;
    } else {
      expected += c.sent;
      ASSERT_EQ(list->grid->rowCount(), 2) << c.typed;
      // Right after the save, the new row holds the text as typed, such as "2.7". Only the fetch
      // at the end shows the server's own formatting.
      EXPECT_EQ(column(*list->grid, 6), std::vector<std::string>{c.typed});  // as typed
      EXPECT_EQ(list->grid->cell(5, 1), big5("否"));
      EXPECT_EQ(list->grid->cell(3, 1), "P1");
      EXPECT_EQ(responder.shown().size(), 1u) << "the editor is not shown again";
    }
    EXPECT_EQ(stockAt(pen, shop), expected) << c.typed;
  }
  // The next fetch shows the server's formatting.
  auto list = openedList();
  list->fetchPage();
  std::vector<std::string> shown = column(*list->grid, 6);
  std::sort(shown.begin(), shown.end());
  // Sorting keeps the check independent of row order. Only the three accepted corrections come
  // back, and "2.7" comes back as "2".
  EXPECT_EQ(shown, (std::vector<std::string>{"-5", "1,000", "2"}));
}

TEST_F(StockCorrectionsTest, ProductIsPickedFromTheProductList) {
  auto list = openedList();
  ScriptedResponder responder;
  responder.add([&](Form& f) {
    auto& e = dynamic_cast<TStockForm&>(f);
    // The sale happens before the picker fetches its page. So the picker shows 8, and the
    // correction of 7 brings the ink to 15.
    storeGoodsOut(shop, "", {{ink, 2}});  // a sale since the picker's page was fetched
    e.selectProductButton->click();
    EXPECT_EQ(e.product.oid, ink);
    EXPECT_EQ(e.productId->text(), "P2");
    EXPECT_EQ(e.productName->text(), big5("墨水"));
    EXPECT_EQ(e.focusWidget(), e.quantity);
    e.quantity->setText("7");
    forms::pressKey(&e, Qt::Key_F2);
  });
  // This step answers the product list, which opens modally inside the first step's click. Steps
  // are used in the order forms appear, not in the order they are nested.
  responder.add([&](Form& f) {  // the product list as picker, showing the shop's stock
    auto* picker = ProductListForm;
    ASSERT_EQ(&f, picker);
    EXPECT_FALSE(picker->actionPanel->visible());
    EXPECT_EQ(picker->branchSelector, shop);
    for (int r = 1; r < picker->grid->rowCount(); ++r) {
      if (picker->grid->cell(2, r) != "P2") continue;
      EXPECT_EQ(picker->grid->cell(4, r), "8");  // today's stock, which the count corrects
      // The double-click picks the row and returns to the editor. That is why, back in the first
      // step, focus is already on the quantity field.
      forms::doubleClickGridCell(*picker->grid, 2, r);
    }
  });
  list->insertActionExecute();
  EXPECT_EQ(stockAt(ink, shop), 15);
  EXPECT_EQ(column(*list->grid, 3), std::vector<std::string>{"P2"});
}

TEST_F(StockCorrectionsTest, SaveNeedsAProductAndABranch) {
  auto list = openedList();
  ScriptedResponder responder;
  responder.add([&](Form& f) {
    auto& e = dynamic_cast<TStockForm&>(f);
    // The product is checked before the branch, so the two messages appear in this order. The
    // editor, plus two messages, gives three forms shown.
    forms::pressKey(&e, Qt::Key_F2);  // no product
    choosePenAndType(e, "3");
    e.branch->setItemIndex(-1);
    forms::pressKey(&e, Qt::Key_F2);  // no branch
    e.closeForm();
  });
  responder.answerWithKey(Qt::Key_Return);
  responder.answerWithKey(Qt::Key_Return);
  list->insertActionExecute();
  ASSERT_EQ(responder.shown().size(), 3u);
  EXPECT_EQ(messageOf(responder.shown()[1]), big5("未選擇貨品."));
  EXPECT_EQ(messageOf(responder.shown()[2]), big5("未選擇分行."));
}

TEST_F(StockCorrectionsTest, BelowZeroIsRefusedAndTheEditorComesBack) {
  auto list = openedList();
  ScriptedResponder responder;
  responder.add([&](Form& f) {
    auto& e = dynamic_cast<TStockForm&>(f);
    // -101 against a stock of 100 would leave -1. The server refuses it, and the editor reopens
    // with its product and quantity still filled in.
    choosePenAndType(e, "-101");
    screenshot(e, "stock_editor");
    forms::pressKey(&e, Qt::Key_F2);
  });
  responder.answerWithKey(Qt::Key_Return);  // "無法加入."
  responder.add([&](Form& f) {
    auto& e = dynamic_cast<TStockForm&>(f);
    EXPECT_EQ(e.product.oid, pen);
    EXPECT_EQ(e.productName->text(), big5("原子筆"));
    EXPECT_EQ(e.quantity->text(), "-101");
    e.closeForm();
  });
  list->insertActionExecute();
  ASSERT_EQ(responder.shown().size(), 3u);
  EXPECT_EQ(messageOf(responder.shown()[1]), big5("無法加入."));
  EXPECT_EQ(list->grid->rowCount(), 1);
  EXPECT_EQ(stockAt(pen, shop), 100);
}

TEST_F(StockCorrectionsTest, ViewAndVoid) {
  int32_t oid = storeCorrection(store, ink, 1234);
  auto list = openedList();
  list->fetchPage();
  ASSERT_EQ(list->grid->rowCount(), 2);
  ASSERT_EQ(list->grid->cell(0, 1), std::to_string(oid));
  auto stale = openedList();  // a list fetched before the void
  stale->fetchPage();
  ScriptedResponder responder;
  responder.add([&](Form&) {
    screenshot(*list, "stock_list");
    // A double-click opens the read-only view, which the next step handles. F4 then voids the row,
    // and only this list shows 是 afterwards. The stale list still shows 否, so its own void is
    // asked for again and refused.
    forms::doubleClickGridCell(*list->grid, 4, 1);
    forms::pressKey(list.get(), Qt::Key_F4);
    EXPECT_EQ(list->grid->cell(5, 1), big5("是"));
    EXPECT_EQ(stale->grid->cell(5, 1), big5("否"));
    forms::pressKey(stale.get(), Qt::Key_F4);
    list->closeForm();
  });
  responder.add([&](Form& f) {
    auto& e = dynamic_cast<TStockForm&>(f);
    EXPECT_FALSE(e.editMode());
    EXPECT_EQ(e.quantity->text(), "1,234");
    EXPECT_FALSE(e.quantity->isEnabled());
    EXPECT_FALSE(e.branch->isEnabled());
    EXPECT_EQ(e.productId->text(), "P2");
    EXPECT_EQ(e.productName->text(), big5("墨水"));
    EXPECT_EQ(e.branch->text(), big5("倉庫"));
    EXPECT_EQ(e.employee->text(), currentEmployeeName);
    EXPECT_FALSE(e.selectProductButton->visible());
    EXPECT_TRUE(e.printButton->visible());
    screenshot(e, "stock_view");
    e.closeForm();
  });
  // The queued answers match, in order: the confirmation from the list, the confirmation from the
  // stale list, and the refusal box.
  responder.answerWithKey(Qt::Key_F4);      // "注銷 '墨水'?"
  responder.answerWithKey(Qt::Key_F4);
  responder.answerWithKey(Qt::Key_Return);  // refused
  list->showModal();
  ASSERT_EQ(responder.shown().size(), 5u);
  EXPECT_EQ(messageOf(responder.shown()[2]), big5("注銷 '墨水'?"));
  EXPECT_EQ(messageOf(responder.shown()[4]), big5("無法注銷 '墨水'"));
  // Voiding undoes the 1234, taking the ink at the store back to 0.
  EXPECT_EQ(stockAt(ink, store), 0);
}

TEST_F(StockCorrectionsTest, ProductFilterAndCondition) {
  storeCorrection(shop, pen, 5);
  storeCorrection(shop, ink, 6);
  auto list = openedList();
  EXPECT_EQ(list->pageCondition(), " and cancel=false");
  list->textFilter->setText("p2");
  // The filter is uppercased into a like clause that comes before the cancel condition.
  EXPECT_EQ(list->pageCondition(), " and product.id like '%P2%' and cancel=false");
  forms::pressKey(list->textFilter, Qt::Key_Return);
  // Return runs the filtered fetch, leaving only the P2 correction, and then clears the filter
  // box.
  EXPECT_EQ(column(*list->grid, 3), std::vector<std::string>{"P2"});
  EXPECT_EQ(list->textFilter->text(), "");
}

TEST_F(StockCorrectionsTest, SettingsMenuOpensTheListWithItsBranches) {
  storeCorrection(shop, pen, 5);
  ScriptedResponder responder;
  responder.add([&](Form& f) {
    auto* menu = dynamic_cast<TSettingForm*>(&f);
    ASSERT_NE(menu, nullptr);
    // The list opens modally inside this click, so its step runs before the menu closes.
    menu->stockButton->click();
    menu->closeForm();
  });
  responder.add([&](Form& f) {
    auto& l = dynamic_cast<TStockListForm&>(f);
    // There are three branches to choose from, with the first selected. The grid holds the title
    // row and the one stored correction.
    EXPECT_EQ(l.branch->itemCount(), 3);
    EXPECT_EQ(l.branch->itemIndex(), 0);
    EXPECT_EQ(l.grid->rowCount(), 2);
    EXPECT_TRUE(l.insertAction->enabled());
    l.closeForm();
  });
  mainForm->settingActionExecute();
  // This checks that every scripted step and every queued answer was used up.
  EXPECT_EQ(responder.unanswered(), 0);
  EXPECT_EQ(responder.stepsLeft(), 0u);
}

}  // namespace
}  // namespace varnel
