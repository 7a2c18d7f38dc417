// Printing a form's controls: each class at its place, labels skipped when
// grey or empty, alignments, check boxes and check lists, invisible
// containers, and a memo that breaks over a page carrying the controls after it.
#include <gtest/gtest.h>

#include <QDir>

#include "client/preview/print_preview_form.h"
#include "platform/forms/qt_text.h"
#include "platform/forms/test_support.h"
#include "platform/print/page_font.h"
#include "print_preview_fixture.h"
#include "support/temp_dir.h"

namespace varnel {
namespace {

using print::DrawKind;
using print::DrawOp;
using test::opsOf;

std::vector<DrawOp> textsOf(const print::Page& page, const std::string& big5Text) {
  std::vector<DrawOp> out;
  for (const auto& op : opsOf(page, DrawKind::text)) {
    if (op.text == big5Text) out.push_back(op);
  }
  return out;
}

// One text op with that text on the page; its top-left corner.
QPointF at(const print::Page& page, const char* utf8) {
  auto ops = textsOf(page, big5(utf8));
  EXPECT_EQ(ops.size(), 1u) << utf8;
  return ops.empty() ? QPointF(-1, -1) : ops[0].p1;
}

// A small document editor: labels, edits, a combo, a check box, a check list,
// a panel with a label inside, a hidden panel, a long memo and a label after it.
struct EditorForm {
  EditorForm() {
    form.setClientSize(800, 600);
    auto label = [&](QWidget* parent, int left, int top, int width, const char* caption) {
      auto* l = new forms::Label(parent);
      l->setBounds(left, top, width, 24);
      l->setCaption(big5(caption));
      return l;
    };
    label(&form, 10, 10, 80, "單號:");
    label(&form, 10, 40, 80, "灰色")->setTextColor(0x808080);
    label(&form, 10, 70, 80, "");
    label(&form, 200, 10, 100, "右邊")->setAlignment(Qt::AlignRight);
    label(&form, 200, 40, 101, "中間")->setAlignment(Qt::AlignHCenter);
    auto* edit = new forms::Edit(&form);
    edit->setBounds(100, 10, 90, 24);
    edit->setText("PO-0001");
    amount = new forms::Edit(&form);
    amount->setProperty("varnelClassName", "TALEdit");
    amount->setAlignment(Qt::AlignRight);
    amount->setBounds(400, 10, 120, 24);
    amount->setText("1,234.50");
    auto* combo = new forms::ComboBox(&form);
    combo->setBounds(100, 40, 90, 24);
    combo->addItem(big5("台北"));
    combo->setItemIndex(0);
    check = new forms::CheckBox(&form);
    check->setBounds(100, 100, 120, 24);
    check->setCaption(big5("已作廢"));
    check->setChecked(true);
    list = new forms::CheckListBox(&form);
    list->setBounds(10, 130, 300, 80);
    list->setColumns(3);
    for (int i = 1; i <= 7; ++i) list->addItem(big5("權限") + std::to_string(i));
    list->setChecked(1, true);
    auto* big = label(&form, 500, 100, 80, "大字");
    big->setFontHeight(30);
    auto* panel = new forms::Panel(&form);
    panel->setBounds(500, 130, 200, 60);
    label(panel, 10, 20, 80, "框內");
    auto* hidden = new forms::Panel(&form);
    hidden->setBounds(500, 200, 200, 60);
    label(hidden, 10, 20, 80, "不見");
    hidden->setVisible(false);
    memo = new forms::Memo(&form);
    memo->setBounds(10, 300, 400, 100);
    memo->setFontHeight(16);
    std::string text;
    for (int i = 0; i < 60; ++i) text += big5("第 ") + std::to_string(i) + big5(" 行") + (i < 59 ? "\n" : "");
    memo->setText(text);
    label(&form, 10, 420, 80, "備註後");
  }
  forms::Form form;
  forms::Edit* amount;
  forms::CheckBox* check;
  forms::CheckListBox* list;
  forms::Memo* memo;
};

class PrintControlsTest : public testing::Test {
 protected:
  test::TempDir dir;
  EditorForm editor;
  TPrintPreviewForm preview{nullptr};
  const print::Page& page(int i) { return preview.GmPreview1->document().page(i); }
};

TEST_F(PrintControlsTest, EachControlPrintsAtItsPlacePlusTheOffset) {
  preview.printControls(&editor.form, 30, 120);
  const auto& p = page(0);
  EXPECT_EQ(at(p, "單號:"), QPointF(40, 130));
  EXPECT_TRUE(textsOf(p, big5("灰色")).empty());
  EXPECT_EQ(at(p, "PO-0001"), QPointF(130, 130));
  EXPECT_EQ(at(p, "台北"), QPointF(130, 160));
  EXPECT_TRUE(textsOf(p, big5("不見")).empty());
  EXPECT_EQ(at(p, "框內"), QPointF(30 + 500 + 10, 120 + 130 + 20));

  auto right = textsOf(p, big5("右邊"));
  ASSERT_EQ(right.size(), 1u);
  EXPECT_NEAR(right[0].p1.x() + print::pageTextWidth(right[0].font, right[0].text), 30 + 200 + 100, 1e-9);
  auto centre = textsOf(p, big5("中間"));
  ASSERT_EQ(centre.size(), 1u);
  // Centred on 30 + 200 + 101 / 2, the half width cut toward zero.
  EXPECT_NEAR(centre[0].p1.x() + print::pageTextWidth(centre[0].font, centre[0].text) / 2, 30 + 200 + 50, 1e-9);
  auto amount = textsOf(p, "1,234.50");
  ASSERT_EQ(amount.size(), 1u);
  EXPECT_NEAR(amount[0].p1.x() + print::pageTextWidth(amount[0].font, amount[0].text), 30 + 400 + 120, 1e-9);

  // The panel's caption is drawn in the font of the control before it.
  auto bigText = textsOf(p, big5("大字"));
  ASSERT_EQ(bigText.size(), 1u);
  EXPECT_EQ(bigText[0].font.pixelSize(), 30);
  auto caption = textsOf(p, "  ");
  ASSERT_EQ(caption.size(), 1u);
  EXPECT_EQ(caption[0].p1, QPointF(30 + 500 + 20, 120 + 130 - 7));
  EXPECT_EQ(caption[0].font.pixelSize(), 30);
}

TEST_F(PrintControlsTest, CheckBoxSquareAndTick) {
  preview.printControls(&editor.form, 30, 120);
  const auto& p = page(0);
  EXPECT_EQ(at(p, "已作廢"), QPointF(150, 220));
  bool square = false;
  for (const auto& r : opsOf(p, DrawKind::rectangle)) {
    if (r.rect() == QRectF(QPointF(120, 220), QPointF(140, 240))) square = r.color == QColor(Qt::black);
  }
  EXPECT_TRUE(square);
  auto lines = opsOf(p, DrawKind::line);
  auto has = [&](QPointF a, QPointF b) {
    for (const auto& l : lines) {
      if (l.p1 == a && l.p2 == b) return true;
    }
    return false;
  };
  EXPECT_TRUE(has({123, 227}, {127, 237}));
  EXPECT_TRUE(has({127, 237}, {137, 223}));
}

TEST_F(PrintControlsTest, CheckListItemsFillColumnsInTurn) {
  preview.printControls(&editor.form, 30, 120);
  const auto& p = page(0);
  // 7 items in 3 columns of 100 px: 3, 3 and 1 (rows per column 7 / 3 + 1).
  const int step = 2 + print::pageFont(editor.list->font()).pixelSize();
  const int expected[7][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}};
  for (int i = 0; i < 7; ++i) {
    const auto item = at(p, ("權限" + std::to_string(i + 1)).c_str());
    EXPECT_EQ(item, QPointF(30 + 10 + 100 * expected[i][0] + 30, 120 + 130 + 1 + step * expected[i][1])) << i;
  }
  // The silver frame of the list, and the tick of item 2 only.
  bool frame = false;
  for (const auto& r : opsOf(p, DrawKind::rectangle)) {
    if (r.rect() == QRectF(40, 250, 300, 80)) frame = r.color == QColor(0xC0, 0xC0, 0xC0);
  }
  EXPECT_TRUE(frame);
  int ticks = 0;
  for (const auto& l : opsOf(p, DrawKind::line)) {
    if (l.p1 == QPointF(40 + 6, 250 + 1 + step + 5)) ++ticks;
  }
  EXPECT_EQ(ticks, 1);
}

TEST_F(PrintControlsTest, LongMemoContinuesOnANewPageWithTheControlsAfterIt) {
  preview.printControls(&editor.form, 30, 120);
  ASSERT_EQ(preview.GmPreview1->pageCount(), 2);
  const int step = 3 + 16;
  // Page height 1122 px - 80: the first line below 1042 is line 33 at
  // 420 + 33 x 19 = 1047; the next line starts the new page at 50 + step.
  EXPECT_EQ(at(page(0), "第 33 行"), QPointF(40, 420 + 33 * step));
  EXPECT_TRUE(textsOf(page(0), big5("第 34 行")).empty());
  EXPECT_EQ(at(page(1), "第 34 行"), QPointF(40, 50 + step));
  EXPECT_EQ(at(page(1), "第 59 行"), QPointF(40, 50 + 26 * step));
  // The label after the memo keeps its place relative to the memo's top.
  EXPECT_EQ(at(page(1), "備註後"), QPointF(40, 50 + (420 - 300)));
}

TEST_F(PrintControlsTest, ClassAncestry) {
  EXPECT_TRUE(TPrintPreviewForm::isKindOf("TComboBox", "TComboBox"));
  EXPECT_TRUE(TPrintPreviewForm::isKindOf("TComboBox", "TCustomComboBox"));
  EXPECT_TRUE(TPrintPreviewForm::isKindOf("TAdvStringGrid", "TStringGrid"));
  EXPECT_FALSE(TPrintPreviewForm::isKindOf("TStringGrid", "TAdvStringGrid"));
  EXPECT_FALSE(TPrintPreviewForm::isKindOf("TEdit", "TComboBox"));
  EXPECT_FALSE(TPrintPreviewForm::isKindOf("", "TObject"));
}

// A document editor's printout under a header, with its item grid; shown in
// the preview for a person to look at.
TEST_F(PrintControlsTest, ScreenshotOfAPrintedEditor) {
  auto grid = test::listGrid(6);
  grid->setParent(&editor.form);
  grid->setBounds(420, 220, 360, 200);
  grid.release();
  editor.memo->setText(big5("送貨前請先致電. 這一行很長很長, 會在備註欄的寬度折成兩行或更多行, 列印時也一樣."));
  preview.cellLines = true;
  preview.lastLeftColumn = 2;
  preview.printHeader(big5("台北總公司"), big5("進貨單"), "");
  preview.printControls(&editor.form, 30, 120);
  forms::ScriptedResponder responder;
  responder.add([&](forms::Form& f) {
    ASSERT_TRUE(forms::renderToPng(f, "editor_preview.png"));
    if (const char* shots = std::getenv("VARNEL_SCREENSHOT_DIR")) {
      QDir().mkpath(shots);
      forms::renderToPng(f, std::string(shots) + "/editor_preview.png");
    }
    f.setModalResult(2);
  });
  preview.showModal();
  EXPECT_EQ(responder.unanswered(), 0);
}

}  // namespace
}  // namespace varnel
