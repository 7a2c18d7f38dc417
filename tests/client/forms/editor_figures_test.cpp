// Every figure the document editors show is whole on screen, measured as a
// person would see it: the text's width in the font it is drawn in against
// the room the cell, the in-place editor, the label or the edit gives it.
// Reading the text back proves nothing here: "2,147,483,647" was always in
// the cell; the column was too narrow to show its leading digits.
//
// Both modes of the goods-in, goods-out and transfer editors and of the stock
// correction, with the widest quantities a line can hold (2,147,483,647 and
// -2,147,483,648), typed digit by digit and shown stored; the total, the
// number and the stock label; and the rest of the form as it was.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>

#include "client/forms/po_form.h"
#include "client/forms/po_list_form.h"
#include "client/forms/shift_form.h"
#include "client/forms/shift_list_form.h"
#include "client/forms/so_form.h"
#include "client/forms/so_list_form.h"
#include "client/forms/stock_form.h"
#include "client/preview/print_preview_form.h"
#include "document_fixture.h"
#include "platform/big5_text.h"
#include "platform/forms/desktop.h"
#include "platform/forms/qt_text.h"
#include "platform/print/page_font.h"
#include "records/documents.h"

namespace varnel {
namespace {

using forms::Form;
using forms::ScriptedResponder;

const std::string kMost = "2,147,483,647";
const std::string kLeast = "-2,147,483,648";

double advance(const QFont& font, const QString& text) { return QFontMetricsF(font).horizontalAdvance(text); }

// ---- measures ----

// A grid cell shows its text whole when the text fits the rectangle the grid
// paints it in (the cell less its grid line, 1 pixel in from the left edge
// and 5 from the right) and the cell lies inside the grid's viewport.
::testing::AssertionResult cellWhole(const forms::StringGrid& grid, int col, int row) {
  const QRect cell = grid.visualRect(grid.model()->index(row, col));
  const QString text = forms::toQt(grid.cell(col, row));
  const double needed = advance(grid.font(), text);
  const int room = cell.width() - 1 - 5;
  std::ostringstream why;
  why << "cell (" << col << ", " << row << ") \"" << text.toStdString() << "\" needs " << needed << " px, has " << room
      << " px; cell from " << cell.left() << " to " << cell.right() << " in a viewport of "
      << grid.viewport()->width();
  if (needed > room || cell.left() < 0 || cell.right() >= grid.viewport()->width()) {
    return ::testing::AssertionFailure() << why.str();
  }
  return ::testing::AssertionSuccess() << why.str();
}

// The room a line edit gives its text, laid out as QLineEdit lays it out: its
// contents (inside the frame, when it has one) less the text margins and 2
// pixels on each side.
QRect textRoom(const QLineEdit& edit) {
  QStyleOptionFrame option;
  option.initFrom(&edit);
  option.lineWidth = edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit) : 0;
  option.midLineWidth = 0;
  option.state |= QStyle::State_Sunken;
  option.features = QStyleOptionFrame::None;
  const QRect contents =
      edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit).marginsRemoved(edit.textMargins());
  return contents.adjusted(2, 0, -2, 0);
}

// An edit shows its text whole when the text and the cursor after it fit its
// room; then the first character sits at the room's left edge (nothing
// scrolled out of sight).
::testing::AssertionResult editWhole(QLineEdit& edit) {
  const QRect room = textRoom(edit);
  const double needed = advance(edit.font(), edit.text()) + 1;
  std::ostringstream why;
  why << "\"" << edit.text().toStdString() << "\" needs " << needed << " px, has " << room.width() << " px";
  const int first = edit.cursorPositionAt(QPoint(room.left() + 1, room.center().y()));
  if (needed > room.width() || first != 0) {
    return ::testing::AssertionFailure() << why.str() << "; the edit shows from character " << first;
  }
  return ::testing::AssertionSuccess() << why.str();
}

// A label shows its caption whole when the caption fits its contents and the
// label lies inside its form.
::testing::AssertionResult labelWhole(const QLabel& label) {
  const QRect room = label.contentsRect().marginsRemoved(QMargins(label.margin(), 0, label.margin(), 0));
  const double needed = advance(label.font(), label.text());
  const QRect form = label.parentWidget()->rect();
  std::ostringstream why;
  why << "\"" << label.text().toStdString() << "\" needs " << needed << " px, has " << room.width() << " px at x "
      << label.x();
  if (needed > room.width() || !form.contains(label.geometry())) return ::testing::AssertionFailure() << why.str();
  return ::testing::AssertionSuccess() << why.str();
}

// The grid's columns all show without a sideways scroll bar.
::testing::AssertionResult columnsFit(const forms::StringGrid& grid) {
  int columns = 0;
  for (int c = 0; c < grid.colCount(); ++c) columns += grid.colWidth(c);
  std::ostringstream why;
  why << columns << " px of columns in a viewport of " << grid.viewport()->width();
  if (columns > grid.viewport()->width() || grid.horizontalScrollBar()->isVisible()) {
    return ::testing::AssertionFailure() << why.str();
  }
  return ::testing::AssertionSuccess() << why.str();
}

// ---- the editors ----

struct EditorKind {
  const char* name;
  std::function<std::unique_ptr<TDocumentEditorForm>()> make;
  int quantityCol;
  int nameCol;
};

const std::vector<EditorKind>& editorKinds() {
  static const std::vector<EditorKind> kinds = {
      {"goods_in", [] { return std::make_unique<TPOForm>(nullptr); }, 4, 3},
      {"goods_out", [] { return std::make_unique<TSOForm>(nullptr); }, 4, 3},
      {"transfer", [] { return std::make_unique<TShiftForm>(nullptr); }, 3, 4},
  };
  return kinds;
}

// The figures and texts a document editor shows, each whole; the columns fit.
void expectEditorWhole(const TDocumentEditorForm& e, int quantityCol, int nameCol) {
  const forms::StringGrid& grid = *e.grid;
  for (int r = 1; r < grid.rowCount(); ++r) {
    if (grid.cell(0, r).empty()) continue;
    EXPECT_TRUE(cellWhole(grid, quantityCol, r));
    EXPECT_TRUE(cellWhole(grid, nameCol, r));
    EXPECT_TRUE(cellWhole(grid, 1, r));
    EXPECT_TRUE(cellWhole(grid, 2, r));
  }
  EXPECT_TRUE(columnsFit(grid));
  EXPECT_TRUE(labelWhole(*e.totalQuantity));
  EXPECT_TRUE(labelWhole(*e.totalLabel));
  EXPECT_LE(e.totalLabel->geometry().right(), e.totalQuantity->x()) << "總數: and the total overlap";
  EXPECT_TRUE(labelWhole(*e.stockLeft));
  EXPECT_TRUE(editWhole(*e.id));
}

class EditorFiguresTest : public test::DocumentFormsTest {};

// A stored document with the widest quantities, in view mode: every quantity,
// the total and the number whole; the names and the other columns as they
// were, with no sideways scroll.
TEST_F(EditorFiguresTest, AStoredDocumentShowsItsWidestFiguresWhole) {
  for (const EditorKind& kind : editorKinds()) {
    SCOPED_TRACE(kind.name);
    std::unique_ptr<TDocumentEditorForm> e = kind.make();
    e->setMode(EditorMode::view);
    e->id->setText("S2147483647");
    e->lines.assign({{11, "4710001000011", "P1", big5("原子筆"), kMost},
                     {12, "4710001000028", "P2", big5("墨水"), kLeast},
                     {13, "4710001000035", "P3", big5("不鏽鋼螺絲起子 6 吋 (二十支裝) 附收納盒與替換刀頭"), kLeast},
                     {14, "B4", "P4", big5("便條紙"), "6"}});
    e->showLines();
    e->updateTotal();
    ScriptedResponder responder;
    responder.add([&](Form& f) {
      auto& shown = dynamic_cast<TDocumentEditorForm&>(f);
      EXPECT_EQ(shown.totalQuantity->caption(), "-2,147,483,643");
      expectEditorWhole(shown, kind.quantityCol, kind.nameCol);
      screenshot(shown, std::string("figures_") + kind.name + "_view");
      forms::pressKey(&shown, Qt::Key_F10);
      shown.closeForm();
    });
    responder.add([&](Form& f) {  // the slip: still one upright page, the figures whole
      const print::PageDocument& document = dynamic_cast<TPrintPreviewForm&>(f).GmPreview1->document();
      EXPECT_EQ(document.pageCount(), 1);
      int figures = 0;
      for (const print::DrawOp& op : document.page(0).ops) {
        if (op.kind != print::DrawKind::textBox || (op.text != kMost && op.text != kLeast)) continue;
        ++figures;
        EXPECT_LE(print::pageTextWidth(op.font, op.text) + 2 * print::kTextBoxPadding, op.rect().width()) << op.text;
      }
      EXPECT_EQ(figures, 3);
      f.closeForm();
    });
    e->showModal();
    EXPECT_EQ(responder.unanswered(), 0);
    EXPECT_EQ(responder.stepsLeft(), 0u);
  }
}

// Small figures look as they always did: the 數量 column keeps its 80
// pixels and the 貨品名稱 column its 400.
TEST_F(EditorFiguresTest, SmallFiguresKeepTheColumnsAsTheyWere) {
  for (const EditorKind& kind : editorKinds()) {
    SCOPED_TRACE(kind.name);
    std::unique_ptr<TDocumentEditorForm> e = kind.make();
    e->setMode(EditorMode::view);
    e->lines.assign({{11, "B1", "P1", big5("原子筆"), "12"}, {12, "B2", "P2", big5("墨水"), "1,250"}});
    e->showLines();
    e->updateTotal();
    EXPECT_EQ(e->grid->colWidth(kind.quantityCol), 80);
    EXPECT_EQ(e->grid->colWidth(kind.nameCol), 400);
    EXPECT_EQ(e->totalQuantity->geometry(), QRect(630, 458, 150, 28));
    EXPECT_EQ(e->totalLabel->geometry(), QRect(560, 458, 60, 28));
  }
}


// Types a figure into a quantity cell key by key, as a clerk does; after
// every key the in-place editor shows all that was typed.
void typeFigure(TDocumentEditorForm& e, int col, int row, const std::string& figure) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(e.grid->setCursorCell(col, row));
  if (!e.grid->inPlaceEditor()) e.grid->setEditorMode(true);
  QLineEdit* editor = e.grid->inPlaceEditor();
  ASSERT_NE(editor, nullptr);
  editor->setFocus();
  editor->selectAll();
  for (size_t i = 0; i < figure.size(); ++i) {
    forms::typeText(editor, figure.substr(i, 1));
    QCoreApplication::processEvents();
    editor->repaint();  // as the clerk sees it now
    EXPECT_TRUE(editWhole(*editor)) << "typed " << figure.substr(0, i + 1);
  }
  EXPECT_EQ(e.grid->cell(col, row), figure);
}

// Typing the widest quantities into a new document of each kind: the
// in-place editor shows every digit while they are typed, the cells show
// them once the cursor moved on, the total too, and so do the cells once the
// document was sent ("2,147,483,647"). The names and the other columns stay
// whole, with no sideways scroll.
class TypedFiguresTest : public EditorFiguresTest {
 protected:
  template <class List, class Editor>
  void typeAndLook(DocumentListKind kind, const char* name, int quantityCol, int nameCol,
                   const std::function<void(Editor&)>& header = {}) {
    SCOPED_TRACE(name);
    auto list = openedList<List>(kind);
    ScriptedResponder responder;
    responder.add([&](Form& f) {
      auto& e = dynamic_cast<Editor&>(f);
      if (header) header(e);
      putLine(e, 1, pen, "1");
      putLine(e, 2, ink, "1");
      putLine(e, 3, pad, "1");
      typeFigure(e, quantityCol, 1, "2147483647");
      typeFigure(e, quantityCol, 2, "-2147483648");
      screenshot(e, std::string("figures_") + name + "_typing");
      forms::pressKey(e.grid->inPlaceEditor(), Qt::Key_Return);  // on to the next line
      // Longer than any whole number: thousands separators and decimals.
      typeFigure(e, quantityCol, 3, "-2,147,483,648.00");
      forms::pressKey(e.grid->inPlaceEditor(), Qt::Key_Return);
      QCoreApplication::processEvents();
      EXPECT_EQ(e.totalQuantity->caption(), "-2,147,483,649");
      expectEditorWhole(e, quantityCol, nameCol);
      screenshot(e, std::string("figures_") + name + "_typed");

      e.showAsSent();  // the quantities as the server stores them
      const std::vector<std::string> sent = column(*e.grid, quantityCol);
      EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 3), (std::vector<std::string>{kMost, kLeast, kLeast}));
      QCoreApplication::processEvents();
      expectEditorWhole(e, quantityCol, nameCol);
      screenshot(e, std::string("figures_") + name + "_sent");
      e.closeForm();
    });
    list->insertActionExecute();
    EXPECT_EQ(responder.unanswered(), 0);
  }
};

TEST_F(TypedFiguresTest, TheWidestQuantitiesShowWholeWhileTypedAndOnceSent) {
  typeAndLook<TPOListForm, TPOForm>(DocumentListKind::goodsIn, "goods_in", 4, 3);
  typeAndLook<TSOListForm, TSOForm>(DocumentListKind::goodsOut, "goods_out", 4, 3);
  typeAndLook<TShiftListForm, TShiftForm>(DocumentListKind::transfer, "transfer", 3, 4,
                                          [](TShiftForm& e) { e.to->setItemIndex(1); });
}

// A transfer's total counts every row as a real number, so it can be the
// widest text a total shows: it grows to the left, its caption with it, and
// shrinks back.
TEST_F(TypedFiguresTest, TheWidestTotalShowsWholeAndTheCaptionMovesAlong) {
  auto list = openedList<TShiftListForm>(DocumentListKind::transfer);
  ScriptedResponder responder;
  responder.add([&](Form& f) {
    auto& e = dynamic_cast<TShiftForm&>(f);
    e.to->setItemIndex(1);
    putLine(e, 1, pen, "2147483647");
    putLine(e, 2, ink, "-2147483648");
    typeFigure(e, 3, 3, "-99999999999998.5");  // a free row: it counts in a transfer
    forms::pressKey(e.grid->inPlaceEditor(), Qt::Key_Return);
    EXPECT_EQ(e.totalQuantity->caption(), "-99,999,999,999,999.50");
    expectEditorWhole(e, 3, 4);
    EXPECT_EQ(e.totalQuantity->geometry().right(), 779);  // right-aligned where it was
    screenshot(e, "figures_transfer_widest_total");
    typeFigure(e, 3, 3, "1");
    forms::pressKey(e.grid->inPlaceEditor(), Qt::Key_Return);
    EXPECT_EQ(e.totalQuantity->caption(), "0");
    EXPECT_EQ(e.totalQuantity->geometry(), QRect(630, 458, 150, 28));
    EXPECT_EQ(e.totalLabel->geometry(), QRect(560, 458, 60, 28));
    e.closeForm();
  });
  list->insertActionExecute();
  EXPECT_EQ(responder.unanswered(), 0);
}

// The goods-in of the complaint, stored: 2,147,483,647 and -2,147,483,648
// typed, sent, and shown read-only with the number the server gave.
TEST_F(TypedFiguresTest, AGoodsInOfTheWidestQuantitiesShowsThemWholeOnceStored) {
  const int32_t tools = addCategoryByRequest(big5("工具"));
  const int32_t most = addProductByRequest("P8", big5("螺絲"), tools, {{shop, 0, 0}, {store, 0, 0}}, "B8");
  const int32_t least = addProductByRequest("P9", big5("螺帽"), tools, {{shop, 0, 0}, {store, 0, 0}}, "B9");
  auto list = openedList<TPOListForm>(DocumentListKind::goodsIn);
  ScriptedResponder responder;
  responder.add([&](Form& f) {
    auto& e = dynamic_cast<TPOForm&>(f);
    e.lines[0] = DocumentLine{most, "B8", "P8", big5("螺絲"), "1"};
    e.lines[1] = DocumentLine{least, "B9", "P9", big5("螺帽"), "1"};
    e.showLines();
    typeFigure(e, 4, 1, "2147483647");
    typeFigure(e, 4, 2, "-2147483648");
    forms::pressKey(&e, Qt::Key_F2);
  });
  beforeReshow(responder);
  responder.add([&](Form& f) {  // stored, shown read-only
    auto& e = dynamic_cast<TPOForm&>(f);
    EXPECT_FALSE(e.editMode());
    EXPECT_EQ(column(*e.grid, 4), (std::vector<std::string>{kMost, kLeast}));
    EXPECT_EQ(e.totalQuantity->caption(), "-1");
    expectEditorWhole(e, 4, 3);
    screenshot(e, "figures_goods_in_stored");
    e.closeForm();
  });
  list->insertActionExecute();
  EXPECT_EQ(responder.unanswered(), 0);
  EXPECT_EQ(stockAt(most, shop), INT32_MAX);
  EXPECT_EQ(stockAt(least, shop), INT32_MIN);
}

// The stock correction's one figure, its quantity: shown stored with
// separators, and typed key by key, with or without them.
TEST_F(EditorFiguresTest, AStockCorrectionShowsItsQuantityWholeInBothModes) {
  for (int32_t quantity : {INT32_MAX, INT32_MIN}) {
    SCOPED_TRACE(quantity);
    TStockForm form(nullptr);
    form.setMode(EditorMode::view);
    Stock stock;
    stock.transDate = dbDateTime(forms::currentTime());
    stock.quantity = quantity;
    form.showRecord(stock);
    form.productId->setText("P1");
    form.productName->setText(big5("原子筆"));
    ScriptedResponder responder;
    responder.add([&](Form& f) {
      auto& e = dynamic_cast<TStockForm&>(f);
      EXPECT_EQ(e.quantity->text(), quantity > 0 ? kMost : kLeast);
      EXPECT_TRUE(editWhole(*e.quantity));
      EXPECT_TRUE(labelWhole(*e.quantityHint));
      EXPECT_LE(e.quantity->geometry().right(), e.quantityHint->x());
      screenshot(e, quantity > 0 ? "figures_stock_view_most" : "figures_stock_view_least");
      e.closeForm();
    });
    form.showModal();
    EXPECT_EQ(responder.unanswered(), 0);
  }
  for (const char* typed : {"-2147483648", "-2,147,483,648", "-2,147,483,648.00"}) {
    SCOPED_TRACE(typed);
    TStockForm form(nullptr);
    ScriptedResponder responder;
    responder.add([&](Form& f) {
      auto& e = dynamic_cast<TStockForm&>(f);
      e.quantity->setFocus();
      e.quantity->selectAll();
      const std::string figure = typed;
      for (size_t i = 0; i < figure.size(); ++i) {
        forms::typeText(e.quantity, figure.substr(i, 1));
        QCoreApplication::processEvents();
        e.quantity->repaint();
        EXPECT_TRUE(editWhole(*e.quantity)) << "typed " << figure.substr(0, i + 1);
      }
      EXPECT_EQ(e.quantity->text(), figure);
      EXPECT_TRUE(labelWhole(*e.quantityHint));
      EXPECT_LE(e.quantity->geometry().right(), e.quantityHint->x());
      screenshot(e, std::string("figures_stock_typed_") + std::to_string(figure.size()));
      e.closeForm();
    });
    form.showModal();
    EXPECT_EQ(responder.unanswered(), 0);
  }
}

}  // namespace
}  // namespace varnel
