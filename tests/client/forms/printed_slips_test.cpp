// The printed slips of stored documents, without a server: the widest
// quantities a line can hold print whole, on the slip's one page, and the
// values the editor shows read-only (number, date, branch) print in the text
// colour, not greyed out as on screen.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include "client/forms/po_form.h"
#include "client/forms/shift_form.h"
#include "client/forms/so_form.h"
#include "client/forms/stock_form.h"
#include "client/preview/print_preview_form.h"
#include "platform/big5_text.h"
#include "platform/forms/desktop.h"
#include "platform/forms/test_support.h"
#include "platform/print/page_font.h"
#include "platform/print/page_painter.h"
#include "support/temp_dir.h"

namespace varnel {
namespace {

using forms::Form;
using forms::ScriptedResponder;

const std::string kMost = "2,147,483,647";
const std::string kLeast = "-2,147,483,648";

// The page as it goes to paper, at twice its size, for a person to look at.
void savePage(const print::PageDocument& document, const std::string& name) {
  const char* shots = std::getenv("VARNEL_SHOTS");
  QImage image(static_cast<int>(document.pageWidth() * 2), static_cast<int>(document.pageHeight() * 2),
               QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.scale(2, 2);
  print::paintPage(painter, document.page(0));
  painter.end();
  EXPECT_TRUE(image.save(QString::fromStdString((shots ? std::string(shots) + "/" : std::string()) + name)));
}

// Shows the form, presses F10 on it and hands the slip's pages to check.
void printSlip(Form& form, const std::function<void(const print::PageDocument&)>& check) {
  ScriptedResponder responder;
  responder.add([](Form& f) { forms::pressKey(&f, Qt::Key_F10); });
  responder.add([&check](Form& f) {
    check(dynamic_cast<TPrintPreviewForm&>(f).GmPreview1->document());
    f.closeForm();
  });
  responder.add([](Form& f) { f.closeForm(); });
  form.showModal();
  EXPECT_EQ(responder.unanswered(), 0);
  EXPECT_EQ(responder.stepsLeft(), 0u);
}

std::vector<print::DrawOp> opsWithText(const print::Page& page, const std::string& text) {
  std::vector<print::DrawOp> found;
  for (const print::DrawOp& op : page.ops) {
    if ((op.kind == print::DrawKind::text || op.kind == print::DrawKind::textBox) && op.text == text) {
      found.push_back(op);
    }
  }
  return found;
}

// Drawn whole: a text op is never cut; a text box holds the text and its padding.
bool drawnWhole(const print::DrawOp& op) {
  if (op.kind == print::DrawKind::text) return true;
  return print::pageTextWidth(op.font, op.text) + 2 * print::kTextBoxPadding <= op.rect().width();
}

// The colour of a caption that is printed as it shows on screen.
QColor captionColour(const print::Page& page, const std::string& caption) {
  std::vector<print::DrawOp> ops = opsWithText(page, caption);
  EXPECT_EQ(ops.size(), 1u) << big5ToUtf8(caption);
  return ops.empty() ? QColor() : ops[0].color;
}

struct Slip {
  const char* name;
  std::function<std::unique_ptr<TDocumentEditorForm>()> make;
  std::function<forms::ComboBox*(TDocumentEditorForm&)> readOnlyBranch;
};

TEST(PrintedSlips, TheWidestQuantitiesPrintWholeAndReadOnlyValuesInTheTextColour) {
  test::TempDir dir;
  auto branchOf = [](TDocumentEditorForm& e) { return e.branch; };
  const std::vector<Slip> slips = {
      {"goods_in", [] { return std::make_unique<TPOForm>(nullptr); }, branchOf},
      {"goods_out", [] { return std::make_unique<TSOForm>(nullptr); }, branchOf},
      {"transfer", [] { return std::make_unique<TShiftForm>(nullptr); },
       [](TDocumentEditorForm& e) { return static_cast<TShiftForm&>(e).from; }},
  };
  for (const Slip& slip : slips) {
    SCOPED_TRACE(slip.name);
    std::unique_ptr<TDocumentEditorForm> editor = slip.make();
    editor->setMode(EditorMode::view);
    editor->id->setText("2147483647");
    forms::ComboBox* branch = slip.readOnlyBranch(*editor);
    branch->addItem(big5("門市"));
    branch->setItemIndex(0);
    branch->setEnabled(false);
    editor->lines.assign({{11, "4710001000011", "P1", big5("原子筆"), kMost},
                          {12, "4710001000028", "P2", big5("墨水"), kLeast}});
    editor->showLines();
    const std::string date = forms::dateText(editor->transDate->value());
    printSlip(*editor, [&](const print::PageDocument& document) {
      EXPECT_EQ(document.pageCount(), 1);
      const print::Page& page = document.page(0);
      for (const std::string& quantity : {kMost, kLeast}) {
        std::vector<print::DrawOp> ops = opsWithText(page, quantity);
        ASSERT_EQ(ops.size(), 1u) << quantity;
        EXPECT_TRUE(drawnWhole(ops[0])) << quantity << " in " << ops[0].rect().width() << " px";
        EXPECT_LE(ops[0].rect().right(), document.pageWidth());
      }
      const QColor text = captionColour(page, big5("負責員工:"));
      EXPECT_EQ(text, QColor(Qt::black));
      for (const std::string& readOnly : {std::string("2147483647"), date, big5("門市")}) {
        std::vector<print::DrawOp> ops = opsWithText(page, readOnly);
        ASSERT_EQ(ops.size(), 1u) << big5ToUtf8(readOnly);
        EXPECT_EQ(ops[0].color, text) << big5ToUtf8(readOnly) << " in " << ops[0].color.name().toStdString();
      }
      savePage(document, std::string("slip_") + slip.name + ".png");
    });
  }
}

// The stock correction's slip: its quantity and its read-only branch and date.
TEST(PrintedSlips, AStockCorrectionPrintsItsQuantityWholeAndItsValuesInTheTextColour) {
  test::TempDir dir;
  TStockForm form(nullptr);
  form.setMode(EditorMode::view);
  form.branch->addItem(big5("倉庫"));
  form.branch->setItemIndex(0);
  form.productId->setText("P1");
  form.productName->setText(big5("原子筆"));
  form.quantity->setText(kLeast);
  const std::string date = forms::dateText(form.transDate->value());
  printSlip(form, [&](const print::PageDocument& document) {
    const print::Page& page = document.page(0);
    std::vector<print::DrawOp> quantity = opsWithText(page, kLeast);
    ASSERT_EQ(quantity.size(), 1u);
    EXPECT_TRUE(drawnWhole(quantity[0]));
    const QColor text = captionColour(page, big5("調整數量:"));
    EXPECT_EQ(text, QColor(Qt::black));
    for (const std::string& readOnly : {date, big5("倉庫"), std::string("P1")}) {
      std::vector<print::DrawOp> ops = opsWithText(page, readOnly);
      ASSERT_EQ(ops.size(), 1u) << big5ToUtf8(readOnly);
      EXPECT_EQ(ops[0].color, text) << big5ToUtf8(readOnly) << " in " << ops[0].color.name().toStdString();
    }
    savePage(document, "slip_stock_correction.png");
  });
}

}  // namespace
}  // namespace varnel
