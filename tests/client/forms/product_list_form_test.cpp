// The product list and its editor against a real server: paging, the search
// inputs, the quantity column, insert, update, stepping, delete, the picker.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QHeaderView>
#include <cstdint>
#include <cstdlib>

#include "client/requests/product_requests.h"
#include "client/forms/settings_menu_form.h"
#include "client/preview/print_preview_form.h"
#include "platform/print/page_font.h"
#include "platform/print/page_printing.h"
#include "product_forms_fixture.h"

namespace varnel::test {
namespace {

using forms::Form;
using forms::ScriptedResponder;

// The dynamic_cast on a reference throws std::bad_cast when the form a step receives is not a
// product editor, so a step scripted against the wrong form fails the test.
TProductForm& editorOf(Form& form) { return dynamic_cast<TProductForm&>(form); }

// Clears every earlier selection first, so the given row is the only one chosen; the delete test
// then adds more rows on top of it.
void selectOnly(TProductListForm& list, int row) {
  list.grid->clearRowSelection();
  list.grid->setSelectionCell(1, row);
  list.grid->setRowSelected(row, true);
}

// The category combo holds "所有" at index 0 ahead of each category, so combo indexes run one past
// the matching entries of categoryOids (4 items against 3 oids after a category is added).
TEST_F(ProductFormsTest, TheLoginMakesTheListAndTheMainWindowOpensIt) {
  EXPECT_EQ(list->parentWidget(), MainForm);
  EXPECT_EQ(list->category->itemCount(), 3);  // "所有" and the two categories
  EXPECT_EQ(list->category->itemText(1), big5("工具"));
  EXPECT_EQ(list->totalRecord->caption(), big5("總數: 0"));
  EXPECT_TRUE(list->insertAction->enabled());

  // A picker of a document list left it on a branch; the main window's
  // products show the totals in maintenance mode.
  addProducts(2);
  // A negative branchSelector is what a document list's picker leaves behind; F5 must put back
  // maintenance mode, with branchSelector 0 and column 4 showing the total 10 (north 3 plus south
  // 7).
  list->setMode(ListMode::picker);
  list->branchSelector = -north;
  ScriptedResponder r;
  r.add([this](Form& f) {
    EXPECT_EQ(&f, list);
    EXPECT_TRUE(list->actionPanel->visible());
    EXPECT_EQ(cell(4, 1), "10");
    forms::pressKey(&f, Qt::Key_Escape);
  });
  // F5 on the main window shows the list modally; the single scripted step answers that showing,
  // and Escape closes it.
  forms::pressKey(MainForm, Qt::Key_F5);
  EXPECT_EQ(r.shown().size(), 1u);
  EXPECT_EQ(list->branchSelector, 0);

  // A category added meanwhile appears after the settings menu's category list.
  addCategory(big5("新類"), "C9");
  // A settings menu made on the stack is enough to refresh the list's categories; the combo's
  // selection goes back to index 0.
  TSettingForm menu(MainForm, &MainForm->connection);
  menu.productCategoryButtonClick();
  ASSERT_EQ(list->category->itemCount(), 4);
  EXPECT_EQ(list->category->itemText(3), big5("新類"));
  EXPECT_EQ(list->categoryOids.size(), 3u);
  EXPECT_EQ(list->category->itemIndex(), 0);
}

// Pages hold 25 rows: 60 products give 1-25, 26-50 and 51-60. The caption runs from offset+1 to
// offset+rows, e.g. offset 50 with 10 rows gives 51-60, and offset 0 with no rows gives "1-0".
TEST_F(ProductFormsTest, SixtyProductsByTwentyFive) {
  addProducts(60);
  setUpProductList(*list, session(), employee());
  EXPECT_EQ(list->totalRecord->caption(), big5("總數: 60"));
  EXPECT_EQ(list->displayRecord->caption(), big5("顯示: 1-25"));
  EXPECT_FALSE(list->previousButton->enabled());
  EXPECT_TRUE(list->nextButton->enabled());
  EXPECT_EQ(list->dataRowCount(), 25);
  EXPECT_EQ(cell(2, 1), "P01");

  list->nextButton->click();
  EXPECT_EQ(list->displayRecord->caption(), big5("顯示: 26-50"));
  EXPECT_TRUE(list->previousButton->enabled());
  EXPECT_TRUE(list->nextButton->enabled());
  EXPECT_EQ(cell(2, 1), "P26");

  list->nextButton->click();
  EXPECT_EQ(list->displayRecord->caption(), big5("顯示: 51-60"));
  EXPECT_TRUE(list->previousButton->enabled());
  EXPECT_FALSE(list->nextButton->enabled());
  EXPECT_EQ(list->dataRowCount(), 10);
  // The step stays 25 even on the short last page, so the previous button below lands on 26-50.
  EXPECT_EQ(list->pageStep, 25);

  list->previousButton->click();
  EXPECT_EQ(list->displayRecord->caption(), big5("顯示: 26-50"));

  // No product has barcode "NONE", so this search checks the empty result: both paging buttons are
  // off.
  list->barcode->setText("NONE");
  list->searchButton->click();
  EXPECT_EQ(list->totalRecord->caption(), big5("總數: 0"));
  EXPECT_EQ(list->displayRecord->caption(), big5("顯示: 1-0"));
  EXPECT_FALSE(list->previousButton->enabled());
  EXPECT_FALSE(list->nextButton->enabled());
  EXPECT_EQ(list->dataRowCount(), 0);
}

// Only the first non-empty of barcode, id and name narrows the search; the category counts only
// when all three are empty, as the first two cases show by naming another category and still
// finding their match.
TEST_F(ProductFormsTest, SearchInputsTakeTheFirstNonEmptyInOrder) {
  int32_t quoted = addCategory("A'B", "C3");
  addProduct("P01", tools, 1, {}, "B01", "ITEM 01");
  addProduct("P02", food, 1, {}, "B02", "ITEM 02");
  addProduct("Q'1", quoted, 1, {}, "X'1", "O'NEIL");
  setUpProductList(*list, session(), employee());
  ASSERT_EQ(list->category->itemCount(), 4);

  struct Case {
    const char* barcode;
    const char* id;
    const char* name;
    // A combo index: 0 is every category, 1 tools, 2 food, and 3 the "A'B" category.
    int category;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"B02", "P01", "ITEM 01", 1, {"P02"}},      // the barcode wins
      {"", "P0", "NEIL", 2, {"P01", "P02"}},      // then the id
      {"", "", " O'N ", 1, {"Q'1"}},              // then the name, trimmed, apostrophe and all
      {"X'1", "", "", 0, {"Q'1"}},                // an apostrophe in a barcode
      {"", "", "", 2, {"P02"}},                   // then the category
      {"", "", "", 3, {"Q'1"}},                   // a category named with an apostrophe
      {"", "", "", 0, {"P01", "P02", "Q'1"}},     // nothing: every product
      {"", "_0%", "", 0, {"P01", "P02"}},         // LIKE's own signs keep their meaning
  };
  for (const Case& c : cases) {
    // Each failure is labelled with the four inputs joined by '|', so a failing case can be told
    // apart.
    SCOPED_TRACE(std::string(c.barcode) + "|" + c.id + "|" + c.name + "|" + std::to_string(c.category));
    list->barcode->setText(c.barcode);
    list->id->setText(c.id);
    list->name->setText(c.name);
    list->category->setItemIndex(c.category);
    list->searchButton->click();
    std::vector<std::string> ids;
    // Row 0 holds the titles, so data rows start at 1; column 2 holds the id.
    for (int r = 1; r <= list->dataRowCount(); ++r) ids.push_back(cell(2, r));
    EXPECT_EQ(ids, c.ids);
  }
}

// A name with an apostrophe, typed into the name edit and searched with
// Enter, finds its product.
TEST_F(ProductFormsTest, ANameWithAnApostropheTypedAndEnteredIsFound) {
  // A name that holds an apostrophe checks that the name reaches the search intact when it is
  // typed rather than set.
  addProduct("P01", tools, 1, {}, "B01", "ITEM 01");
  addProduct("P02", tools, 1, {}, "B02", "A'B");
  setUpProductList(*list, session(), employee());
  list->show();
  list->name->setFocus();
  // The typed lowercase "a'b" reads back as "A'B", so the name edit upper-cases what is typed; the
  // lowercase search still finds the stored "A'B".
  forms::typeText(list->name, "a'b");
  EXPECT_EQ(list->name->text(), "A'B");
  // Return in the name edit runs the search without the search button.
  forms::pressKey(list->name, Qt::Key_Return);
  ASSERT_EQ(list->dataRowCount(), 1);
  EXPECT_EQ(cell(2, 1), "P02");
  list->close();
}

// The 30 "ITEM" matches fill two pages, so the name is kept; the id "P1" in tools matches P10 to
// P19, one page of 10 rows, so the id and name edits are emptied but the category stays.
TEST_F(ProductFormsTest, OnePageSearchEmptiesIdAndNameOnly) {
  addProducts(30);
  setUpProductList(*list, session(), employee());
  list->name->setText("ITEM");
  list->searchButton->click();
  EXPECT_EQ(list->name->text(), "ITEM");  // two pages

  list->id->setText("P1");
  list->category->setItemIndex(1);
  list->searchButton->click();
  EXPECT_EQ(list->dataRowCount(), 10);
  EXPECT_EQ(list->id->text(), "");
  EXPECT_EQ(list->name->text(), "");
  EXPECT_EQ(list->category->itemIndex(), 1);

  // Enter in a search edit starts from the first page of every category.
  list->barcode->setText("B05");
  // A stale offset and category before Return check that Enter goes back to offset 0 and category
  // 0, giving the caption 1-1.
  list->startOffset = 5;
  forms::pressKey(list->barcode, Qt::Key_Return);
  EXPECT_EQ(list->category->itemIndex(), 0);
  EXPECT_EQ(list->dataRowCount(), 1);
  EXPECT_EQ(list->barcode->text(), "B05");
  EXPECT_EQ(list->displayRecord->caption(), big5("顯示: 1-1"));
}

// With branchSelector 0 column 4 shows the product's total (10); a positive oid shows that
// branch's line (north 3), and so does a negated oid (south 7). fetchPage is needed after each
// change for the column to follow.
TEST_F(ProductFormsTest, QuantityColumnFollowsTheBranchSelector) {
  addProducts(1);
  setUpProductList(*list, session(), employee());
  EXPECT_EQ(cell(4, 1), "10");
  list->branchSelector = north;
  list->fetchPage();
  EXPECT_EQ(cell(4, 1), "3");
  list->branchSelector = -south;
  list->fetchPage();
  EXPECT_EQ(cell(4, 1), "7");
}

// The largest stock a product can hold, 2,147,483,647, shows whole in the
// quantity column, on screen and on paper, and the list still prints upright.
TEST_F(ProductFormsTest, TheLargestStockShowsWholeOnScreenAndOnPaper) {
  // INT32_MAX as both the total and north's line puts the largest stored figure in column 4.
  addProduct("A-100", tools, INT32_MAX, {{north, INT32_MAX, 0}, {south, 0, 0}}, "4710001000011",
             big5("不鏽鋼螺絲起子 6 吋"));
  addProducts(2);
  setUpProductList(*list, session(), employee());
  ASSERT_EQ(list->grid->rowCount(), 4);
  EXPECT_EQ(cell(4, 3), "2147483647");  // listed by name, after "ITEM 01" and "ITEM 02"
  // Both int32 extremes are measured, the negative one too although no row holds it, so any stock
  // the column could show fits its width.
  const int width = list->grid->colWidth(4);
  // As the grid paints a cell: 1 pixel in from the left edge, 5 from the right.
  const QFontMetricsF metrics(list->grid->font());
  for (const char* figure : {"2147483647", "-2147483648"}) {
    EXPECT_LE(metrics.horizontalAdvance(figure) + 6, width) << figure;
  }
  // Sums every column's width, so widening the quantity column is checked not to push the grid
  // past the bound.
  int columns = 0;
  for (int c = 0; c < list->grid->colCount(); ++c) columns += list->grid->colWidth(c);
  EXPECT_LE(columns, 701);
  list->resize(1000, 300);
  EXPECT_TRUE(renderToPng(*list, shotPath("product_list_largest_stock.png")));

  // The preview must hold exactly one text box with the figure, wide enough for the text plus
  // padding on both sides, before the page is also written to a PDF file.
  ScriptedResponder r;
  r.add([](Form& f) {
    auto& preview = dynamic_cast<TPrintPreviewForm&>(f);
    EXPECT_EQ(preview.GmPreview1->orientation(), print::Orientation::portrait);
    const print::PageDocument& document = preview.GmPreview1->document();
    int seen = 0;
    for (const print::DrawOp& op : document.page(0).ops) {
      if (op.kind != print::DrawKind::textBox || op.text != "2147483647") continue;
      ++seen;
      EXPECT_LE(print::pageTextWidth(op.font, op.text) + 2 * print::kTextBoxPadding, op.rect().width());
    }
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(print::printDocument(document, print::PrintTarget{"", shotPath("product_list_largest_stock.pdf")}, 1, 1));
    // Ends the preview's modal loop with result 2, so printActionExecute returns and the step
    // counts as answered.
    preview.setModalResult(2);
  });
  list->printActionExecute();
  EXPECT_EQ(r.unanswered(), 0);
}

// employee() gives the insert, update and delete words the same value, so a cleared bit hits all
// three; the outcomes show bit 4 of permission gates every action, bit 3 gates insert and delete,
// and bit 0 gates update.
TEST_F(ProductFormsTest, RightsEnableWhatTheServerAllows) {
  struct Case {
    int32_t permission, rights;
    bool insert, update, remove;
  };
  const Case cases[] = {
      {kAll, kAll, true, true, true},
      {kAll & ~(1 << 4), kAll, false, false, false},  // no product menu
      {kAll, kAll & ~(1 << 3), false, true, false},   // insert and delete words lack bit 3
      {kAll, kAll & ~1, true, false, true},            // update word lacks bit 0
  };
  for (const Case& c : cases) {
    // setUpProductList is called again on the same list for each case, and that is what re-reads
    // the rights.
    setUpProductList(*list, session(), employee(c.permission, c.rights));
    EXPECT_EQ(list->insertAction->enabled(), c.insert);
    EXPECT_EQ(list->updateAction->enabled(), c.update);
    EXPECT_EQ(list->deleteAction->enabled(), c.remove);
  }
}

// The list shows category 2 (food), and the editor, whose combo has no "所有", opens on food at
// index 1. Its grid has 3 rows: titles plus the two branches.
TEST_F(ProductFormsTest, InsertRefusedForADuplicateBarcodeThenStored) {
  addProducts(2);
  setUpProductList(*list, session(), employee());
  list->category->setItemIndex(2);
  ScriptedResponder r;
  r.add([](Form& f) {
    auto& e = editorOf(f);
    EXPECT_EQ(e.grid->rowCount(), 3);  // the two branches
    EXPECT_EQ(e.grid->cell(1, 1), big5("北倉"));
    EXPECT_EQ(e.category->itemCount(), 2);
    EXPECT_FALSE(e.previousButton->visible());
    EXPECT_EQ(e.category->itemIndex(), 1);  // the list's own choice, 食品
    e.barcode->setText("B01");
    e.name->setText("  NEW THING ");
    // Column 3 of a branch row is that branch's minimum; it is stored as the line's bound (4 for
    // north).
    ASSERT_TRUE(forms::typeIntoCell(*e.grid, 3, 1, "4"));
    e.saveAction->execute();
  });
  // Dismisses the duplicate-barcode refusal; the editor stays open, so shown() ends as editor,
  // message, editor.
  r.answerWithResult(1);  // the refusal
  r.add([](Form& f) {
    auto& e = editorOf(f);
    EXPECT_EQ(e.name->text(), "NEW THING");  // what was typed, trimmed
    e.barcode->setText("B99");
    e.saveAction->execute();
  });
  list->insertActionExecute();
  ASSERT_EQ(r.shown().size(), 3u);
  EXPECT_EQ(said(r.shown()[1]), big5("無法加入, 條碼不可以相同."));
  EXPECT_EQ(r.unanswered(), 0);

  // After the insert the list fetches its page again in food, which holds only the new product.
  EXPECT_EQ(list->totalRecord->caption(), big5("總數: 1"));  // the page again, in 食品
  ASSERT_EQ(cell(3, 1), "NEW THING");
  const int32_t oid = parseDecimalInt(cell(0, 1));
  EXPECT_NE(cell(2, 1), "");  // the server made an id
  // Two products from addProducts plus the new one make 3.
  EXPECT_EQ(countOf("Product"), 3);
  auto lines = productLines(oid);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].branch, north);
  EXPECT_EQ(lines[0].bound, 4);
  auto stored = requestProduct(session(), oid);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->category, food);
  EXPECT_EQ(stored->employee, adminOid);
}

TEST_F(ProductFormsTest, InsertNeedsACategory) {
  setUpProductList(*list, session(), employee());
  list->category->clearItems();
  list->category->addItem(big5("所有"));
  ScriptedResponder r;
  r.answerWithResult(1);
  list->insertActionExecute();
  ASSERT_EQ(r.shown().size(), 1u);
  EXPECT_EQ(said(r.shown()[0]), big5("請先按 [進階設定] 鈕設定貨品類別."));
}

// The third value of each line given to addProducts is the minimum, so south's cell reads "2";
// setting it to 9 leaves the total stock at 10.
TEST_F(ProductFormsTest, UpdatePatchesTheRowAndRefusesAStaleCopy) {
  addProducts(3);
  setUpProductList(*list, session(), employee());
  const int32_t second = parseDecimalInt(cell(0, 2));
  selectOnly(*list, 2);
  ScriptedResponder r;
  r.add([&](Form& f) {
    auto& e = editorOf(f);
    EXPECT_EQ(e.id->text(), "P02");
    EXPECT_EQ(e.category->itemIndex(), 0);
    EXPECT_EQ(e.quantity->text(), "10");
    EXPECT_EQ(e.employee->text(), "");  // seeded without a last changer
    EXPECT_EQ(e.grid->cell(3, 2), "2");
    e.name->setText("RENAMED");
    ASSERT_TRUE(forms::typeIntoCell(*e.grid, 3, 2, "9"));
    e.saveAction->execute();
  });
  list->updateActionExecute();
  EXPECT_EQ(cell(3, 2), "RENAMED");
  EXPECT_EQ(productLines(second)[1].bound, 9);
  EXPECT_EQ(productTotal(second), 10);

  // The admin session stores the product while this editor still holds the copy read before; the
  // save that follows is refused and the list keeps "RENAMED".
  r.add([&](Form& f) {
    // Another client changes the product while this editor is open.
    auto copy = requestProduct(*admin, second);
    ASSERT_TRUE(copy);
    EXPECT_EQ(requestUpdateProduct(*admin, second, copy->record(), copy->lines).result, UpdateResult::done);
    auto& e = editorOf(f);
    EXPECT_NE(e.employee->text(), "");  // the administrator saved it last
    e.name->setText("MINE");
    e.saveAction->execute();
  });
  r.answerWithResult(1);
  list->updateActionExecute();
  // shown() holds the first editor, the second editor and the refusal, so the message is at index
  // 2.
  ASSERT_EQ(r.shown().size(), 3u);
  EXPECT_EQ(said(r.shown()[2]), big5("這記錄已有其他使用者更改了, 不能更改."));
  EXPECT_EQ(cell(3, 2), "RENAMED");
}

// The editor opens on P26, first row of the second page; stepping back must fetch the first page
// for P25, and stepping forward fetches the second again. Each step shows the editor anew, three
// showings in all.
TEST_F(ProductFormsTest, SteppingCrossesPageBoundaries) {
  addProducts(30);
  setUpProductList(*list, session(), employee());
  list->nextButton->click();
  selectOnly(*list, 1);
  ScriptedResponder r;
  r.add([](Form& f) {
    auto& e = editorOf(f);
    EXPECT_EQ(e.id->text(), "P26");
    EXPECT_TRUE(e.previousButton->visible());
    e.prevAction->execute();
  });
  r.add([](Form& f) {
    auto& e = editorOf(f);
    EXPECT_EQ(e.id->text(), "P25");
    e.nextAction->execute();
  });
  r.add([](Form& f) {
    auto& e = editorOf(f);
    EXPECT_EQ(e.id->text(), "P26");
    e.cancelAction->execute();
  });
  list->updateActionExecute();
  EXPECT_EQ(r.shown().size(), 3u);
  // After cancel the list stays on the page of the last product shown, offset 25, with its row
  // selected.
  EXPECT_EQ(list->startOffset, 25);
  EXPECT_EQ(list->grid->selectionTop(), 1);

  // At the end of the list the next-row button is hidden and F4 does nothing.
  selectOnly(*list, 5);
  r.add([](Form& f) {
    auto& e = editorOf(f);
    EXPECT_EQ(e.id->text(), "P30");
    EXPECT_FALSE(e.nextButton->visible());
    forms::pressKey(&e, Qt::Key_F4);
  });
  r.add([](Form& f) {
    EXPECT_EQ(editorOf(f).id->text(), "P30");
    editorOf(f).cancelAction->execute();
  });
  list->updateActionExecute();
  // Only one more showing: F4 opened no new editor, and the next step answered the same open one.
  EXPECT_EQ(r.shown().size(), 4u);
  EXPECT_EQ(r.unanswered(), 0);
}

// P02 is put into a stored goods-in, so deleting it is refused; deletion goes on past it and
// removes P01 and P03, leaving P02 and P04.
TEST_F(ProductFormsTest, DeleteGoesOnPastAProductInUse) {
  addProducts(4);
  setUpProductList(*list, session(), employee());
  receive(parseDecimalInt(cell(0, 2)), 5);
  selectOnly(*list, 1);
  list->grid->setRowSelected(2, true);
  list->grid->setRowSelected(3, true);
  ScriptedResponder r;
  r.answerWithResult(1);  // yes
  r.answerWithResult(1);  // P02 refused
  list->deleteActionExecute();
  ASSERT_EQ(r.shown().size(), 2u);
  // Several rows get a count in the question; a single row gets its id, as the second run shows.
  EXPECT_EQ(said(r.shown()[0]), big5("刪除 3 個資料嗎?"));
  EXPECT_EQ(said(r.shown()[1]), big5("無法刪除編號 'P02'"));
  EXPECT_EQ(countOf("Product"), 2);
  ASSERT_EQ(list->dataRowCount(), 2);
  EXPECT_EQ(cell(2, 1), "P02");
  EXPECT_EQ(cell(2, 2), "P04");

  selectOnly(*list, 1);
  r.answerWithResult(1);
  r.answerWithResult(1);
  list->deleteActionExecute();
  ASSERT_EQ(r.shown().size(), 4u);
  EXPECT_EQ(said(r.shown()[2]), big5("刪除資料編號 'P02' 嗎?"));
  EXPECT_EQ(said(r.shown()[3]), big5("無法刪除編號 'P02'"));
}

// The first save stops at the minimum "x" and puts the grid's cursor back on that cell; the second
// stops at the blank id. The session's connection reports nothing sent, and the stored record
// keeps version 0, id P01 and south's bound 2.
TEST_F(ProductFormsTest, BadMinimumAndEmptiedIdSendNothing) {
  addProducts(1);
  setUpProductList(*list, session(), employee());
  const int32_t oid = parseDecimalInt(cell(0, 1));
  selectOnly(*list, 1);
  ScriptedResponder r;
  r.add([](Form& f) {
    auto& e = editorOf(f);
    ASSERT_TRUE(forms::typeIntoCell(*e.grid, 3, 2, "x"));
    e.saveAction->execute();
  });
  r.answerWithResult(1);
  r.add([](Form& f) {
    auto& e = editorOf(f);
    EXPECT_EQ(e.grid->row(), 2);
    EXPECT_EQ(e.grid->col(), 3);
    ASSERT_TRUE(forms::typeIntoCell(*e.grid, 3, 2, "5"));
    e.id->setText("  ");
    e.saveAction->execute();
  });
  r.answerWithResult(1);
  r.add([](Form& f) { editorOf(f).cancelAction->execute(); });
  list->updateActionExecute();
  ASSERT_EQ(r.shown().size(), 3u);  // the editor stayed open
  EXPECT_EQ(said(r.shown()[1]), "'x' is not a valid integer value");
  EXPECT_EQ(said(r.shown()[2]), big5("請輸入編號."));
  EXPECT_EQ(r.unanswered(), 0);
  EXPECT_EQ(session().connection().sendUsed, 0u);
  EXPECT_EQ(productLines(oid)[1].bound, 2);
  auto stored = requestProduct(session(), oid);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->version, 0);
  EXPECT_EQ(stored->id, "P01");
}

// With "所有" chosen in the list the editor opens with no category (-1). Saving checks the category
// first, then a name blank after trimming, then the barcode.
TEST_F(ProductFormsTest, EditorValidatesInOrderAndSetsEveryMinimum) {
  setUpProductList(*list, session(), employee());
  ScriptedResponder r;
  r.add([](Form& f) {
    auto& e = editorOf(f);
    EXPECT_EQ(e.category->itemIndex(), -1);  // "所有" in the list: none chosen
    e.saveAction->execute();
  });
  r.answerWithResult(1);
  r.add([](Form& f) {
    auto& e = editorOf(f);
    e.category->setItemIndex(0);
    e.name->setText("   ");
    e.saveAction->execute();
  });
  r.answerWithResult(1);
  r.add([](Form& f) {
    auto& e = editorOf(f);
    e.name->setText("NAME");
    e.saveAction->execute();
  });
  r.answerWithResult(1);
  r.add([](Form& f) {
    auto& e = editorOf(f);
    // The second test allows an editor that is not the active window, in which case focus cannot
    // be shown.
    EXPECT_TRUE(e.barcode->hasFocus() || !e.isActiveWindow());
    // A click on the title of column 3 asks for one minimum and writes it into every branch row.
    e.grid->onMouseDown(3, 0);  // the "最低存量" title
  });
  r.add([](Form& f) {
    auto& input = dynamic_cast<TInputForm&>(f);
    EXPECT_EQ(input.msg->caption(), big5("請輸入所有分行的最低存量:"));
    input.inputText->setText("5");
    input.setModalResult(1);
  });
  r.add([](Form& f) {
    auto& e = editorOf(f);
    EXPECT_EQ(e.grid->cell(3, 1), "5");
    EXPECT_EQ(e.grid->cell(3, 2), "5");
    e.grid->onMouseDown(3, 0);
  });
  // Cancelling the prompt leaves the minimums at 5.
  r.answerWithResult(2);  // cancelled: nothing changes
  r.add([](Form& f) {
    auto& e = editorOf(f);
    EXPECT_EQ(e.grid->cell(3, 1), "5");
    e.cancelAction->execute();
  });
  list->insertActionExecute();
  // ASSERT_GE, not EQ, is used, so only the first six showings are checked here.
  ASSERT_GE(r.shown().size(), 6u);
  EXPECT_EQ(said(r.shown()[1]), big5("請選擇類別."));
  EXPECT_EQ(said(r.shown()[2]), big5("名稱錯誤"));
  EXPECT_EQ(said(r.shown()[3]), big5("必須輸入條碼"));
  EXPECT_EQ(r.unanswered(), 0);
}

TEST_F(ProductFormsTest, LastUpdateTextWithoutADate) {
  // Only the time part of a missing date is checked: it ends " 00:00".
  EXPECT_EQ(lastUpdateText(-1).substr(lastUpdateText(-1).size() - 6), " 00:00");
  // 2024-03-05 14:07 in the tests' zone (UTC+8).
  EXPECT_EQ(lastUpdateText(1709618820), "2024/03/05 14:07");
}

// A picker search with a single match returns it without showing the list, sets shown to false,
// and reports the stock of the selected branch (north 3).
TEST_F(ProductFormsTest, PickerTakesASingleMatchWithoutShowing) {
  addProducts(3);
  setUpProductList(*list, session(), employee());
  list->setMode(ListMode::picker);
  list->barcode->setText("B02");
  list->branchSelector = north;
  list->fetchPage();
  ScriptedResponder r;
  bool shown = true;
  auto picked = list->pick(&shown);
  ASSERT_TRUE(picked);
  EXPECT_FALSE(shown);
  EXPECT_TRUE(r.shown().empty());
  EXPECT_EQ(picked->id, "P02");
  EXPECT_EQ(picked->stock, 3);
}

// F2, F3 and F4 do nothing in picker mode, as the list stays shown; Return on the grid picks the
// selected row.
TEST_F(ProductFormsTest, PickerModeIgnoresInsertChangeAndDelete) {
  addProducts(3);
  setUpProductList(*list, session(), employee());
  list->setMode(ListMode::picker);
  list->fetchPage();
  ScriptedResponder r;
  r.add([this](Form& f) {
    forms::pressKey(&f, Qt::Key_F2);
    forms::pressKey(&f, Qt::Key_F3);
    forms::pressKey(&f, Qt::Key_F4);
    EXPECT_TRUE(list->showing());
    EXPECT_TRUE(renderToPng(f, shotPath("product_picker.png")));
    selectOnly(*list, 2);
    forms::pressKey(list->grid, Qt::Key_Return);
  });
  bool shown = false;
  auto picked = list->pick(&shown);
  EXPECT_TRUE(shown);
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->id, "P02");
  EXPECT_EQ(r.shown().size(), 1u);
  EXPECT_EQ(r.unanswered(), 0);

  r.add([](Form& f) { forms::pressKey(&f, Qt::Key_Escape); });
  // Escape closes the picker and pick returns no product.
  EXPECT_FALSE(list->pick());
}

// An empty list prints nothing and shows "No record." instead of a preview.
TEST_F(ProductFormsTest, PrintTheListAndTheEditor) {
  ScriptedResponder r;
  setUpProductList(*list, session(), employee());
  r.answerWithResult(1);
  list->printActionExecute();
  ASSERT_EQ(r.shown().size(), 1u);
  EXPECT_EQ(said(r.shown()[0]), "No record.");

  addProducts(3);
  list->fetchPage();
  r.add([](Form& f) {
    auto& preview = dynamic_cast<TPrintPreviewForm&>(f);
    EXPECT_EQ(preview.GmPreview1->orientation(), print::Orientation::portrait);  // 695 pixels of columns
    EXPECT_EQ(preview.headerTitle, big5("貨品列表"));
    ASSERT_TRUE(preview.printedGrid);
    // The printed grid has 4 rows: titles plus the three products.
    EXPECT_EQ(preview.printedGrid->rowCount(), 4);
    EXPECT_EQ(preview.printedGrid->cell(2, 3), "P03");
    EXPECT_TRUE(renderToPng(preview, shotPath("product_list_print.png")));
    preview.setModalResult(2);
  });
  list->printActionExecute();
  selectOnly(*list, 1);
  // The editor's own print prints its controls with no header, and its branch grid is the printed
  // grid.
  r.add([](Form& f) { editorOf(f).printAction->execute(); });
  r.add([](Form& f) {
    auto& preview = dynamic_cast<TPrintPreviewForm&>(f);
    EXPECT_EQ(preview.headerTitle, "");   // no header
    ASSERT_TRUE(preview.printedGrid);     // the branch grid among the controls
    EXPECT_EQ(preview.printedGrid->cell(1, 1), big5("北倉"));
    preview.setModalResult(2);
  });
  r.add([](Form& f) { editorOf(f).cancelAction->execute(); });
  list->updateActionExecute();
  EXPECT_EQ(r.unanswered(), 0);
  // Four showings: the list's preview, the editor, its preview, and the editor again answered by
  // the cancel step.
  EXPECT_EQ(r.shown().size(), 4u);
}

// A page fetched anew shows the server's order: the arrow of a title click on
// the page before goes with it.
TEST_F(ProductFormsTest, AFetchedPageShowsNoSortArrow) {
  // Two clicks on the id title sort it descending, so P03 comes first.
  addProducts(3);
  setUpProductList(*list, session(), employee());
  QHeaderView& header = *list->grid->horizontalHeader();
  emit header.sectionClicked(2);
  emit header.sectionClicked(2);
  ASSERT_TRUE(header.isSortIndicatorShown());
  ASSERT_EQ(cell(2, 1), "P03");
  // A new search shows the server's order again (P01 first) and drops the sort indicator.
  list->searchButton->click();
  EXPECT_FALSE(header.isSortIndicatorShown());
  EXPECT_EQ(cell(2, 1), "P01");
}

TEST_F(ProductFormsTest, Screenshots) {
  addProduct("A-100", tools, 1234, {{north, 1000, 50}, {south, 234, 20}}, "4710001000011", big5("不鏽鋼螺絲起子 6 吋"));
  addProduct("A-101", tools, 56, {{north, 50, 10}, {south, 6, 10}}, "4710001000028", big5("尖嘴鉗"));
  addProduct("F-200", food, 0, {{north, 0, 5}, {south, 0, 5}}, "4710002000017", big5("烏龍茶 600ml"));
  addProducts(5);
  setUpProductList(*list, session(), employee());
  // The first picture shows north's quantities.
  list->branchSelector = north;
  list->fetchPage();
  list->resize(1000, 400);
  EXPECT_TRUE(renderToPng(*list, shotPath("product_list.png")));

  // The editor of a product saved once, so its last changer and time show.
  list->branchSelector = 0;
  list->fetchPage();
  selectOnly(*list, 6);
  ScriptedResponder r;
  r.add([](Form& f) { editorOf(f).saveAction->execute(); });
  r.add([](Form& f) {
    EXPECT_TRUE(renderToPng(f, shotPath("product_editor.png")));
    editorOf(f).cancelAction->execute();
  });
  // The first call saves the product unchanged, so it gets a last changer and time; the second
  // opens it again for the picture.
  list->updateActionExecute();
  list->updateActionExecute();
  EXPECT_EQ(r.unanswered(), 0);
}

}  // namespace
}  // namespace varnel::test
