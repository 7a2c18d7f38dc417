// New goods-in, goods-out and transfer documents end to end: the editor's
// save checks, the request, the new top row of the list, the read-only
// re-show with the number, and the stock on the server; the server's
// refusals with the editor given back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <algorithm>
#include <functional>
#include <optional>

#include "client/forms/client_globals.h"
#include "client/forms/main_form.h"
#include "client/forms/po_form.h"
#include "client/forms/po_list_form.h"
#include "client/forms/product_list_form.h"
#include "client/forms/shift_form.h"
#include "client/forms/shift_list_form.h"
#include "client/forms/so_form.h"
#include "client/forms/so_list_form.h"
#include "client/preview/print_preview_form.h"
#include "platform/print/page_font.h"
#include "platform/print/page_printing.h"
#include "document_fixture.h"
#include "platform/big5_text.h"
#include "platform/forms/desktop.h"

namespace varnel {
namespace {

using forms::Form;
using forms::ScriptedResponder;

// Reuses DocumentFormsTest's products (pen, ink, pad), branches (shop, store) and helpers such as
// putLine, openedList and stockAt.
class DocumentEditorsTest : public test::DocumentFormsTest {};

TEST_F(DocumentEditorsTest, GoodsInStoredWithTheLinesBeforeTheFirstGap) {
  auto list = openedList<TPOListForm>(DocumentListKind::goodsIn);
  const int32_t counter = branch(shop).poId;
  std::string number;
  ScriptedResponder responder;
  responder.add([&](Form&) {
    // F2 on the list opens a new editor and returns only once that editor's nested runs end, so
    // number is already filled by the re-show handler below when the checks run.
    forms::pressKey(list.get(), Qt::Key_F2);
    ASSERT_GE(list->grid->rowCount(), 2);
    // Row 1 is the new top row: date, number, a no flag, and total 6, from 1 + 2 + 3 since "3.9"
    // is cut to 3 and the line after the gap is dropped.
    EXPECT_EQ(list->grid->cell(2, 1), number);
    EXPECT_EQ(list->grid->cell(3, 1), big5("否"));
    EXPECT_EQ(list->grid->cell(4, 1), "6");
    EXPECT_EQ(list->grid->cell(1, 1).substr(0, 10), listDateText(static_cast<int32_t>(forms::currentTime())));
    list->closeForm();
  });
  responder.add([&](Form& f) {  // the new document
    auto& e = dynamic_cast<TPOForm&>(f);
    EXPECT_TRUE(e.editMode());
    EXPECT_FALSE(e.branch->isEnabled());
    EXPECT_EQ(e.branch->text(), big5("門市"));
    EXPECT_EQ(e.employee->text(), currentEmployeeName);
    EXPECT_EQ(e.grid->fixedRows(), 1);  // the title row takes no line
    e.remark->setText("INV-1");
    putLine(e, 1, pen, "1");
    putLine(e, 2, ink, "2X");
    putLine(e, 3, pad, "3.9");
    // Row 4 is left empty, so this line falls after the first gap and is not stored.
    putLine(e, 5, pen, "9");  // after a gap: dropped
    screenshot(e, "goods_in_editor");
    // The first save stops at "2X", and its conversion error is shown as shown()[2]; the cursor
    // lands on that line's quantity cell.
    forms::pressKey(&e, Qt::Key_F2);  // refused: "2X"
    EXPECT_EQ(e.grid->row(), 2);
    EXPECT_EQ(e.grid->col(), 4);
    // A refused save leaves every grid row in place; only a stored document is shown trimmed.
    EXPECT_EQ(e.grid->rowCount(), 13);  // nothing cut yet
    ASSERT_TRUE(forms::typeIntoCell(*e.grid, 4, 2, "2"));
    forms::pressKey(&e, Qt::Key_F2);
  });
  responder.answerWithKey(Qt::Key_Return);  // the conversion error
  beforeReshow(responder);
  responder.add([&](Form& f) {  // shown again, read-only, with its number
    auto& e = dynamic_cast<TPOForm&>(f);
    number = e.id->text();
    EXPECT_FALSE(e.editMode());
    // Title row plus the three stored lines; the line after the gap is gone.
    EXPECT_EQ(e.grid->rowCount(), 4);
    EXPECT_EQ(e.totalQuantity->caption(), "6");
    EXPECT_EQ(e.cancelButton->caption(), big5("退出"));
    e.closeForm();
  });
  list->showModal();
  ASSERT_EQ(responder.shown().size(), 4u);
  EXPECT_EQ(messageOf(responder.shown()[2]), "'2X' is not a valid floating point value");
  // The number is "S" followed by the branch's goods-in counter as read before saving.
  EXPECT_EQ(number, "S" + std::to_string(counter));
  // Shop stock before the document: pen 100, ink 10, pad 1, so adding 1, 2 and 3 gives these;
  // pen's total 151 includes 50 at the store.
  EXPECT_EQ(stockAt(pen, shop), 101);
  EXPECT_EQ(stockAt(ink, shop), 12);
  EXPECT_EQ(stockAt(pad, shop), 4);
  EXPECT_EQ(productTotal(pen), 151);
}

TEST_F(DocumentEditorsTest, InsertWhoseExchangeFailedGivesTheEditorBack) {
  auto list = openedList<TPOListForm>(DocumentListKind::goodsIn);
  ScriptedResponder responder;
  responder.add([&](Form& f) {
    auto& e = dynamic_cast<TPOForm&>(f);
    putLine(e, 1, pen, "1");
    // Stopping the server makes the save's exchange fail, giving the message checked as
    // shown()[1].
    server.reset();  // the server stops
    forms::pressKey(&e, Qt::Key_F2);
  });
  responder.answerWithKey(Qt::Key_Return);  // "Server disconnected."
  beforeReshow(responder);
  responder.add([&](Form& f) {
    auto& e = dynamic_cast<TPOForm&>(f);
    EXPECT_TRUE(e.editMode());
    // The editor comes back in edit mode with its one line kept.
    EXPECT_EQ(column(*e.grid, 0), std::vector<std::string>{std::to_string(pen)});
    e.closeForm();
  });
  // insertActionExecute opens the editor without showing the list, so shown()[0] is the editor
  // itself.
  list->insertActionExecute();
  ASSERT_EQ(responder.shown().size(), 3u);
  EXPECT_EQ(messageOf(responder.shown()[1]), "Server disconnected.");
  // Only the title row: nothing was added to the list.
  EXPECT_EQ(list->grid->rowCount(), 1);
}

// The line entry at work in the goods-in editor: a barcode scanned twice is
// one line of 2, sent with the document.
TEST_F(DocumentEditorsTest, ScannedBarcodesBecomeLines) {
  auto list = openedList<TPOListForm>(DocumentListKind::goodsIn);
  ScriptedResponder responder;
  responder.add([&](Form& f) {
    auto& e = dynamic_cast<TPOForm&>(f);
    for (int i = 0; i < 2; ++i) {
      e.barcode->setText("B1");
      // The same barcode twice adds to the first line's quantity instead of opening a second line.
      forms::pressKey(e.barcode, Qt::Key_Return);
    }
    EXPECT_EQ(column(*e.grid, 0)[0], std::to_string(pen));
    EXPECT_EQ(e.grid->cell(4, 1), "2");
    EXPECT_EQ(e.grid->cell(0, 2), "");
    EXPECT_EQ(e.totalQuantity->caption(), "2");
    // Shows the shop's stock before this document is saved; the save then gives 100 + 2 = 102.
    EXPECT_EQ(e.stockLeft->caption(), big5("貨品庫存量: 100"));
    forms::pressKey(&e, Qt::Key_F2);
  });
  beforeReshow(responder);
  responder.add([](Form& f) { f.closeForm(); });
  list->insertActionExecute();
  EXPECT_EQ(stockAt(pen, shop), 102);
}

// A product picked through the shown picker: its quantity cell is selected,
// so the digits typed next replace the "1" and are what the server stores.
TEST_F(DocumentEditorsTest, TheQuantityTypedAfterAShownPickIsStored) {
  auto list = openedList<TPOListForm>(DocumentListKind::goodsIn);
  ScriptedResponder responder;
  responder.add([&](Form& f) {
    auto& e = dynamic_cast<TPOForm&>(f);
    // Ctrl+A shows the picker, answered by the next handler while this call waits; on return ink
    // sits on row 1 with the quantity cell selected.
    forms::pressKey(&e, Qt::Key_A, Qt::ControlModifier);  // the picker, three products
    EXPECT_EQ(e.grid->cell(0, 1), std::to_string(ink));
    EXPECT_EQ(e.grid->col(), 4);
    // Typing replaces the selected "1", so 10 + 5 = 15 ink is stored.
    forms::typeText(&e, "5");
    forms::pressKey(&e, Qt::Key_Return);
    EXPECT_EQ(e.grid->cell(4, 1), "5");
    forms::pressKey(&e, Qt::Key_F2);
  });
  responder.add([&](Form&) {  // the picker: the second product
    TProductListForm& picker = *ProductListForm;
    ASSERT_EQ(picker.grid->rowCount(), 4);
    // The test does not fix the picker's order, so the row holding ink is looked up among the
    // three product rows.
    const int row = picker.productAt(2)->oid == ink ? 2 : picker.productAt(1)->oid == ink ? 1 : 3;
    picker.grid->clearRowSelection();
    picker.grid->setSelectionCell(1, row);
    picker.grid->setRowSelected(row, true);
    forms::pressKey(picker.grid, Qt::Key_Return);
  });
  beforeReshow(responder);
  responder.add([](Form& f) { f.closeForm(); });
  list->insertActionExecute();
  EXPECT_EQ(stockAt(ink, shop), 15);
}

// A stored goods-out document printed from its editor carries its total
// beside "總數:", on the paper.
TEST_F(DocumentEditorsTest, APrintedDocumentCarriesItsTotal) {
  // Stored straight through the fixture: 5 + 7 = 12 is the total the slip must carry.
  storeGoodsOut(shop, "", {{pen, 5}, {ink, 7}});
  auto list = openedList<TSOListForm>(DocumentListKind::goodsOut);
  list->fetchPage();
  ASSERT_EQ(list->grid->rowCount(), 2);
  ScriptedResponder responder;
  std::vector<std::string> printed;
  responder.add([&](Form&) {
    forms::doubleClickGridCell(*list->grid, 2, 1);
    list->closeForm();
  });
  responder.add([&](Form& f) {
    auto& e = dynamic_cast<TSOForm&>(f);
    EXPECT_EQ(e.totalQuantity->caption(), "12");
    forms::pressKey(&e, Qt::Key_F10);
    e.closeForm();
  });
  responder.add([&](Form& f) {
    auto& preview = dynamic_cast<TPrintPreviewForm&>(f);
    const print::PageDocument& document = preview.GmPreview1->document();
    for (const print::DrawOp& op : document.page(0).ops) {
      if (op.kind != print::DrawKind::text) continue;
      printed.push_back(op.text);
      // On the paper: no text begins within a digit's width of its right edge.
      EXPECT_LT(op.p1.x(), document.pageWidth() - 30) << big5ToUtf8(op.text);
    }
    screenshot(preview, "goods_out_printed");
    EXPECT_TRUE(print::printDocument(document, print::PrintTarget{"", test::shotPath("goods_out_printed.pdf")}, 1, 1));
    preview.closeForm();
  });
  list->showModal();
  EXPECT_NE(std::find(printed.begin(), printed.end(), big5("總數:")), printed.end());
  EXPECT_NE(std::find(printed.begin(), printed.end(), "12"), printed.end());
}

// Quantities typed with decimals go out cut to whole numbers ("2.7" as 2).
// Right after saving, the read-only editor, its printed slip and the new list
// row show the quantities and the total as they were sent, for every kind.
class StoredAsSentTest : public DocumentEditorsTest {
 protected:
  // One check for all three editor kinds; quantityCol and amountCol differ because the transfer
  // editor and its list place those columns elsewhere, and header lets a kind fill fields first.
  template <class List, class Editor>
  void enterAndCheck(DocumentListKind kind, int quantityCol, int amountCol,
                     const std::function<void(Editor&)>& header = {}) {
    SCOPED_TRACE(static_cast<int>(kind));
    auto list = openedList<List>(kind);
    std::vector<std::string> printed;
    ScriptedResponder responder;
    responder.add([&](Form& f) {
      auto& e = dynamic_cast<Editor&>(f);
      if (header) header(e);
      // "2.7" and "3.8" go out as 2 and 3, so the stored total is 5, not the 6.50 their decimal
      // sum would show.
      putLine(e, 1, pen, "2.7");
      putLine(e, 2, ink, "3.8");
      forms::pressKey(&e, Qt::Key_F2);
    });
    beforeReshow(responder);
    responder.add([&](Form& f) {  // stored, shown read-only
      auto& e = dynamic_cast<Editor&>(f);
      EXPECT_EQ(column(*e.grid, quantityCol), (std::vector<std::string>{"2", "3"}));
      EXPECT_EQ(e.totalQuantity->caption(), "5");
      forms::pressKey(&e, Qt::Key_F10);
      e.closeForm();
    });
    responder.add([&](Form& f) {  // its slip
      auto& preview = dynamic_cast<TPrintPreviewForm&>(f);
      for (const print::DrawOp& op : preview.GmPreview1->document().page(0).ops) {
        if (op.kind == print::DrawKind::text || op.kind == print::DrawKind::textBox) printed.push_back(op.text);
      }
      preview.closeForm();
    });
    list->insertActionExecute();
    EXPECT_EQ(responder.unanswered(), 0);
    ASSERT_EQ(list->grid->rowCount(), 2);
    EXPECT_EQ(list->grid->cell(amountCol, 1), "5");
    auto timesPrinted = [&](const char* text) { return std::count(printed.begin(), printed.end(), text); };
    for (const char* sent : {"2", "3", "5"}) EXPECT_GT(timesPrinted(sent), 0) << sent;
    // None of the typed decimals or their sum may reach the slip.
    for (const char* typed : {"2.7", "3.8", "6.50"}) EXPECT_EQ(timesPrinted(typed), 0) << typed;
  }
};

TEST_F(StoredAsSentTest, TheEditorTheSlipAndTheRowShowWhatWasSent) {
  // Starting at pen 100 and ink 10 at the shop, pen 50 and ink 0 at the store, each run moves 2
  // pens and 3 ink: in, out, then to the store.
  enterAndCheck<TPOListForm, TPOForm>(DocumentListKind::goodsIn, 4, 4);
  enterAndCheck<TSOListForm, TSOForm>(DocumentListKind::goodsOut, 4, 4);
  // From is the shop, so index 1 picks the store; index 0 would be the same branch and be refused.
  enterAndCheck<TShiftListForm, TShiftForm>(DocumentListKind::transfer, 3, 6,
                                            [](TShiftForm& e) { e.to->setItemIndex(1); });
  // In, out, then across to the store: 2 and 3 each time.
  EXPECT_EQ(stockAt(pen, shop), 98);
  EXPECT_EQ(stockAt(ink, shop), 7);
  EXPECT_EQ(stockAt(pen, store), 52);
  EXPECT_EQ(stockAt(ink, store), 3);
}

// A 13-digit barcode shows whole in the goods-out editor's 條碼 column and on
// its printed slip, where the quantity still prints on the same page; the
// other editors' barcode columns are as wide.
TEST_F(DocumentEditorsTest, AThirteenDigitBarcodeShowsWholeOnScreenAndOnTheSlip) {
  const std::string barcode = "4710001000011";
  // A long product name with 20 at the shop, so the goods-out document below passes the stock
  // check.
  const int32_t screws = addProductByRequest("A-100", big5("不鏽鋼螺絲起子 6 吋"), addCategoryByRequest(big5("工具")),
                                             {{shop, 20, 0}, {store, 0, 0}}, barcode);
  storeGoodsOut(shop, "", {{screws, 12}, {pen, 3}});
  auto list = openedList<TSOListForm>(DocumentListKind::goodsOut);
  list->fetchPage();
  ASSERT_EQ(list->grid->rowCount(), 2);
  auto fitsOnScreen = [](const forms::StringGrid& grid, const std::string& text) {
    // As the grid paints a cell: 1 pixel in from the left edge, 5 from the right.
    return QFontMetricsF(grid.font()).horizontalAdvance(QString::fromStdString(text)) + 6 <= grid.colWidth(1);
  };
  std::vector<print::DrawOp> boxes;
  ScriptedResponder responder;
  responder.add([&](Form&) {
    forms::doubleClickGridCell(*list->grid, 2, 1);
    list->closeForm();
  });
  responder.add([&](Form& f) {
    auto& e = dynamic_cast<TSOForm&>(f);
    ASSERT_EQ(column(*e.grid, 1), (std::vector<std::string>{barcode, "B1"}));
    EXPECT_TRUE(fitsOnScreen(*e.grid, barcode));
    int columns = 0;
    for (int c = 0; c < e.grid->colCount(); ++c) columns += e.grid->colWidth(c);
    // The total of every column's width stays within the visible area.
    EXPECT_LE(columns, e.grid->viewport()->width());  // no column hides behind a scroll bar
    screenshot(e, "goods_out_barcode");
    forms::pressKey(&e, Qt::Key_F10);
    e.closeForm();
  });
  responder.add([&](Form& f) {
    auto& preview = dynamic_cast<TPrintPreviewForm&>(f);
    const print::PageDocument& document = preview.GmPreview1->document();
    EXPECT_EQ(document.pageCount(), 1);
    for (const print::DrawOp& op : document.page(0).ops) {
      if (op.kind == print::DrawKind::textBox) boxes.push_back(op);
    }
    EXPECT_TRUE(print::printDocument(document, print::PrintTarget{"", test::shotPath("goods_out_barcode_slip.pdf")}, 1, 1));
    preview.closeForm();
  });
  list->showModal();
  EXPECT_EQ(responder.unanswered(), 0);
  auto boxOf = [&](const std::string& text) {
    auto box = std::find_if(boxes.begin(), boxes.end(), [&](const print::DrawOp& op) { return op.text == text; });
    return box == boxes.end() ? std::optional<print::DrawOp>() : std::optional<print::DrawOp>(*box);
  };
  std::optional<print::DrawOp> printed = boxOf(barcode);
  ASSERT_TRUE(printed);
  // The printed box must hold the barcode's width plus padding on both sides.
  EXPECT_LE(print::pageTextWidth(printed->font, barcode) + 2 * print::kTextBoxPadding, printed->rect().width());
  EXPECT_TRUE(boxOf("12"));  // the quantity column on the same page

  // Editors built with no parent and never shown, only to measure their barcode columns.
  TPOForm goodsIn(nullptr);
  TShiftForm transfer(nullptr);
  EXPECT_TRUE(fitsOnScreen(*goodsIn.grid, barcode));
  EXPECT_TRUE(fitsOnScreen(*transfer.grid, barcode));
}

// "加入貨品" without the right to insert products: the message, and the
// product list stays a picker.
TEST_F(DocumentEditorsTest, AddProductWithoutTheRightIsRefused) {
  ASSERT_NE(ProductListForm, nullptr);
  // Disabling the product list's insert action stands for an employee without the right to insert
  // products.
  ProductListForm->insertAction->setEnabled(false);
  auto list = openedList<TPOListForm>(DocumentListKind::goodsIn);
  ScriptedResponder responder;
  responder.add([&](Form& f) {
    auto& e = dynamic_cast<TPOForm&>(f);
    EXPECT_TRUE(e.insertProductButton->visible());
    e.insertProductButton->click();
    // The product list stays in picker mode, with its action panel hidden.
    EXPECT_FALSE(ProductListForm->actionPanel->visible());
    e.closeForm();
  });
  responder.answerWithKey(Qt::Key_Return);
  list->insertActionExecute();
  ASSERT_EQ(responder.shown().size(), 2u);
  EXPECT_EQ(messageOf(responder.shown()[1]), big5("員工沒有權限加入貨品."));
}

TEST_F(DocumentEditorsTest, GoodsInSaveChecks) {
  auto list = openedList<TPOListForm>(DocumentListKind::goodsIn);
  ScriptedResponder responder;
  responder.add([&](Form&) {
    forms::pressKey(list.get(), Qt::Key_F2);
    EXPECT_EQ(list->grid->rowCount(), 1);  // nothing stored
    list->closeForm();
  });
  responder.add([&](Form& f) {
    auto& e = dynamic_cast<TPOForm&>(f);
    forms::pressKey(&e, Qt::Key_F2);  // no line
    putLine(e, 1, pen, "1");
    // With no branch chosen the second check fires, once a line is present.
    e.branch->setItemIndex(-1);
    forms::pressKey(&e, Qt::Key_F2);  // no branch
    e.closeForm();
  });
  responder.answerWithKey(Qt::Key_Return);
  responder.answerWithKey(Qt::Key_Return);
  list->showModal();
  ASSERT_EQ(responder.shown().size(), 4u);
  EXPECT_EQ(messageOf(responder.shown()[2]), big5("請先輸入貨品."));
  EXPECT_EQ(messageOf(responder.shown()[3]), big5("未選擇分行."));
}

TEST_F(DocumentEditorsTest, GoodsOutShortageAtTheThirdLineLeavesNoTrace) {
  auto list = openedList<TSOListForm>(DocumentListKind::goodsOut);
  const int32_t counter = branch(shop).soId;
  ScriptedResponder responder;
  responder.add([&](Form&) {
    forms::pressKey(list.get(), Qt::Key_F2);
    list->closeForm();
  });
  responder.add([&](Form& f) {
    auto& e = dynamic_cast<TSOForm&>(f);
    EXPECT_EQ(e.StatusBar1->panelText(3), big5("F5 貨品條碼"));
    putLine(e, 1, pen, "5");
    putLine(e, 2, ink, "5");
    // The shop holds only one pad, so the server refuses the whole document and no stock changes.
    putLine(e, 3, pad, "2");  // one at the shop
    screenshot(e, "goods_out_editor");
    forms::pressKey(&e, Qt::Key_F2);
  });
  responder.answerWithKey(Qt::Key_Return);  // the server's refusal
  beforeReshow(responder);
  responder.add([&](Form& f) {             // the editor again, lines intact
    auto& e = dynamic_cast<TSOForm&>(f);
    EXPECT_TRUE(e.editMode());
    EXPECT_EQ(column(*e.grid, 0),
              (std::vector<std::string>{std::to_string(pen), std::to_string(ink), std::to_string(pad)}));
    EXPECT_EQ(column(*e.grid, 4), (std::vector<std::string>{"5", "5", "2"}));
    // Lowering the pad quantity to 1 lets the second save be stored.
    ASSERT_TRUE(forms::typeIntoCell(*e.grid, 4, 3, "1"));
    forms::pressKey(&e, Qt::Key_F2);
  });
  beforeReshow(responder);
  responder.add([&](Form& f) {  // stored: read-only
    auto& e = dynamic_cast<TSOForm&>(f);
    EXPECT_EQ(e.id->text(), "S" + std::to_string(counter));
    EXPECT_TRUE(e.remark->isEnabled());  // stays editable, nothing kept
    e.closeForm();
  });
  list->showModal();
  ASSERT_EQ(responder.shown().size(), 5u);
  EXPECT_EQ(messageOf(responder.shown()[2]), big5("便條紙 沒有足夠庫存"));
  // Only the stored document took a number; the refusal used none, so the counter rose by one.
  EXPECT_EQ(branch(shop).soId, counter + 1);
  // Stock after the stored document: pen 100 - 5, ink 10 - 5, pad 1 - 1.
  EXPECT_EQ(stockAt(pen, shop), 95);
  EXPECT_EQ(stockAt(ink, shop), 5);
  EXPECT_EQ(stockAt(pad, shop), 0);
}

TEST_F(DocumentEditorsTest, GoodsOutRowShowsTheServersDateAndViewsByDoubleClickOnly) {
  Stored stored = storeGoodsOut(shop, "note", {{pen, 2}});
  auto list = openedList<TSOListForm>(DocumentListKind::goodsOut);
  ScriptedResponder responder;
  responder.add([&](Form&) {
    ASSERT_EQ(list->grid->rowCount(), 2);
    // F3 opens nothing on this list; only the double-click shows the stored document, so two forms
    // are shown.
    forms::pressKey(list.get(), Qt::Key_F3);  // nothing
    forms::doubleClickGridCell(*list->grid, 1, 1);
    screenshot(*list, "goods_out_list");
    list->closeForm();
  });
  responder.add([&](Form& f) {
    auto& e = dynamic_cast<TSOForm&>(f);
    EXPECT_EQ(e.id->text(), stored.number);
    EXPECT_EQ(e.remark->text(), "note");
    EXPECT_EQ(column(*e.grid, 4), std::vector<std::string>{"2"});
    screenshot(e, "goods_out_view");
    e.closeForm();
  });
  list->showModal();
  EXPECT_EQ(responder.shown().size(), 2u);
}

TEST_F(DocumentEditorsTest, TransferSaveChecksInOrderThenStored) {
  auto list = openedList<TShiftListForm>(DocumentListKind::transfer);
  std::string number;
  ScriptedResponder responder;
  responder.add([&](Form&) {
    forms::pressKey(list.get(), Qt::Key_F2);
    ASSERT_EQ(list->grid->rowCount(), 2);
    EXPECT_EQ(list->grid->cell(2, 1), number);
    EXPECT_EQ(list->grid->cell(3, 1), big5("門市"));
    EXPECT_EQ(list->grid->cell(4, 1), big5("倉庫"));
    EXPECT_EQ(list->grid->cell(5, 1), big5("否"));
    EXPECT_EQ(list->grid->cell(6, 1), "4");
    screenshot(*list, "transfer_list_new_row");
    list->closeForm();
  });
  responder.add([&](Form& f) {
    auto& e = dynamic_cast<TShiftForm&>(f);
    // No control takes the focus, the read-only employee least of all, also
    // once the window is active (as on a desktop).
    e.activateWindow();
    QApplication::setActiveWindow(&e);
    QCoreApplication::processEvents();
    // Either no widget has focus or the form itself holds it.
    EXPECT_TRUE(e.focusWidget() == nullptr || e.focusWidget() == &e)
        << (e.focusWidget() ? e.focusWidget()->metaObject()->className() : "");
    EXPECT_FALSE(e.from->isEnabled());
    EXPECT_EQ(e.from->text(), big5("門市"));
    EXPECT_EQ(e.to->itemIndex(), -1);
    // Checks run in this order: no source, no destination, the same branch on both sides, no line;
    // each refusal is one of shown()[2] to [5].
    EXPECT_EQ(e.grid->rowCount(), 15);
    e.from->setItemIndex(-1);
    forms::pressKey(&e, Qt::Key_F2);  // no source
    e.from->setItemIndex(0);
    forms::pressKey(&e, Qt::Key_F2);  // no destination
    e.to->setItemIndex(0);
    forms::pressKey(&e, Qt::Key_F2);  // the same branch
    e.to->setItemIndex(1);
    forms::pressKey(&e, Qt::Key_F2);  // no line
    putLine(e, 1, pen, "4");
    e.updateTotal();
    screenshot(e, "transfer_editor");
    forms::pressKey(&e, Qt::Key_F2);
  });
  for (int i = 0; i < 4; ++i) responder.answerWithKey(Qt::Key_Return);
  beforeReshow(responder);
  responder.add([&](Form& f) {
    auto& e = dynamic_cast<TShiftForm&>(f);
    number = e.id->text();
    // After storing, the destination can no longer be changed.
    EXPECT_FALSE(e.to->isEnabled());
    e.closeForm();
  });
  list->showModal();
  ASSERT_EQ(responder.shown().size(), 7u);
  EXPECT_EQ(messageOf(responder.shown()[2]), big5("未選擇由分行."));
  EXPECT_EQ(messageOf(responder.shown()[3]), big5("未選擇調至分行."));
  EXPECT_EQ(messageOf(responder.shown()[4]), big5("分行不能相同."));
  EXPECT_EQ(messageOf(responder.shown()[5]), big5("請先輸入貨品."));
  // 4 pens moved: shop 100 - 4 = 96, store 50 + 4 = 54, and the product's total stays 150.
  EXPECT_EQ(stockAt(pen, shop), 96);
  EXPECT_EQ(stockAt(pen, store), 54);
  EXPECT_EQ(productTotal(pen), 150);
}

TEST_F(DocumentEditorsTest, TransferViewShowsBothBranches) {
  Stored stored = storeTransfer(shop, store, {{pen, 7}, {ink, 1}});
  auto list = openedList<TShiftListForm>(DocumentListKind::transfer);
  ScriptedResponder responder;
  responder.add([&](Form&) {
    forms::doubleClickGridCell(*list->grid, 2, 1);
    list->closeForm();
  });
  responder.add([&](Form& f) {
    auto& e = dynamic_cast<TShiftForm&>(f);
    EXPECT_EQ(e.id->text(), stored.number);
    // Viewing a stored transfer, each branch selector holds only that document's branch.
    EXPECT_EQ(e.from->itemCount(), 1);
    EXPECT_EQ(e.from->text(), big5("門市"));
    EXPECT_EQ(e.to->itemCount(), 1);
    EXPECT_EQ(e.to->text(), big5("倉庫"));
    EXPECT_EQ(column(*e.grid, 3), (std::vector<std::string>{"7", "1"}));
    EXPECT_EQ(column(*e.grid, 4), (std::vector<std::string>{big5("原子筆"), big5("墨水")}));
    // The total is 7 + 1 = 8.
    EXPECT_EQ(e.totalQuantity->caption(), "8");
    screenshot(e, "transfer_view");
    e.closeForm();
  });
  list->showModal();
  EXPECT_EQ(responder.shown().size(), 2u);
}

}  // namespace
}  // namespace varnel
