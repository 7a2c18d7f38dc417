// What the print preview records: the page header, grids over pages, and the
// controls of a form. Everything is read from the recorded pages.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QtMath>
#include <cstdlib>

#include "client/preview/print_preview_form.h"
#include "platform/forms/controls.h"
#include "platform/print/figure_columns.h"
#include "platform/print/page_font.h"
#include "platform/print/page_painter.h"
#include "print_preview_fixture.h"
#include "support/temp_dir.h"

namespace varnel {
namespace {

// With VARNEL_SCREENSHOT_DIR set, a painted page is kept there to be looked at.
void keepForLooking(const QImage& image, const std::string& name) {
  if (const char* shots = std::getenv("VARNEL_SCREENSHOT_DIR")) {
    QDir().mkpath(shots);
    image.save(QString(shots) + "/" + QString::fromStdString(name));
  }
}

using print::DrawKind;
using print::DrawOp;
using print::mmToPixels;
using test::boxesWithText;
using test::opsOf;

struct HeaderCase {
  const char* title;
  const char* subtitle;
  const char* third;
  double rule;
  std::vector<double> textTops;
};

TEST(PrintHeaderTest, RulesSitBelowTheLinesGiven) {
  const HeaderCase cases[] = {
      {"公司", "", "", 80, {50}},
      {"公司", "存貨報表", "", 100, {50, 75}},
      {"公司", "存貨報表", "2026/12/12", 120, {50, 75, 100}},
      {"公司", "  ", "2026/12/12", 80, {50, 100}},  // the third line stands below the rule
      {"", "", "", 80, {50}},                       // an empty title is still drawn
  };
  for (const auto& c : cases) {
    TPrintPreviewForm form(nullptr);
    form.printHeader(big5(c.title), big5(c.subtitle), big5(c.third));
    const print::Page& page = form.GmPreview1->document().page(0);
    auto lines = opsOf(page, DrawKind::line);
    ASSERT_EQ(lines.size(), 2u) << c.title << c.subtitle << c.third;
    EXPECT_EQ(lines[0].p1, QPointF(50, c.rule));
    EXPECT_EQ(lines[1].p1, QPointF(50, c.rule + 5));
    const double pageWidth = form.GmPreview1->document().pageWidth();
    EXPECT_DOUBLE_EQ(lines[0].p2.x(), pageWidth - 50);
    EXPECT_EQ(lines[0].color, QColor(Qt::black));
    auto texts = opsOf(page, DrawKind::text);
    ASSERT_EQ(texts.size(), c.textTops.size());
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i].p1.y(), c.textTops[i]);
    EXPECT_EQ(form.headerSubtitle, big5(c.subtitle));
  }
}

TEST(PrintHeaderTest, LinesAreCentredInTheirSizesOnTheCurrentOrientation) {
  for (auto orientation : {print::Orientation::portrait, print::Orientation::landscape}) {
    TPrintPreviewForm form(nullptr);
    form.GmPreview1->setOrientation(orientation);
    form.printHeader(big5("台北總公司"), big5("存貨報表"), big5("第三行"));
    const auto texts = opsOf(form.GmPreview1->document().page(0), DrawKind::text);
    ASSERT_EQ(texts.size(), 3u);
    const double pageWidth = form.GmPreview1->document().pageWidth();
    EXPECT_NEAR(pageWidth, orientation == print::Orientation::portrait ? 793.7 : 1122.5, 0.1);
    const int pixels[] = {24, 19, 16};  // 18, 14 and 12 pt
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(texts[i].font.pixelSize(), pixels[i]);
      const double width = print::pageTextWidth(texts[i].font, texts[i].text);
      EXPECT_GT(width, 10);
      EXPECT_NEAR(texts[i].p1.x() + width / 2, pageWidth / 2, 0.01);
    }
  }
}

// ---- grids ----

class PrintGridTest : public testing::Test {
 protected:
  test::TempDir dir;
  TPrintPreviewForm form{nullptr};
  const print::PageDocument& doc() { return form.GmPreview1->document(); }
};

TEST_F(PrintGridTest, RowsRunOverPagesWithTheTitleRowRepeated) {
  auto grid = test::listGrid(100);
  form.printHeader(big5("公司"), big5("存貨報表"), "");
  form.printGrid(50, 130, *grid, 2);
  ASSERT_GE(doc().pageCount(), 3);
  const double bottom = doc().pageHeight() - mmToPixels(5);
  int rowsSeen = 0;
  for (int p = 0; p < doc().pageCount(); ++p) {
    const auto& page = doc().page(p);
    auto titles = boxesWithText(page, big5("名稱"));
    ASSERT_EQ(titles.size(), 1u) << "page " << p + 1;
    EXPECT_DOUBLE_EQ(titles[0].p1.y(), p == 0 ? 130 : mmToPixels(15)) << "page " << p + 1;
    EXPECT_DOUBLE_EQ(titles[0].rect().height(), 24);
    double lowest = 0;
    for (const auto& box : opsOf(page, DrawKind::textBox)) {
      lowest = std::max(lowest, box.p2.y());
      if (box.text.rfind(big5("貨品"), 0) == 0) ++rowsSeen;
    }
    EXPECT_LE(lowest, bottom);
    // The next row would not have fitted.
    if (p + 1 < doc().pageCount()) {
      EXPECT_GT(lowest + 24, bottom);
    }
  }
  EXPECT_EQ(rowsSeen, 100);
}

TEST_F(PrintGridTest, NarrowIdColumnIsHiddenOnlyBelowFivePixels) {
  for (int width : {1, 4, 5}) {
    TPrintPreviewForm f(nullptr);
    auto grid = test::listGrid(2, width);
    f.printGrid(50, 130, *grid, -1);
    const auto& page = f.GmPreview1->document().page(0);
    const bool idPrinted = !boxesWithText(page, "ID").empty();
    EXPECT_EQ(idPrinted, width == 5) << width;
    auto barcode = boxesWithText(page, big5("條碼"));
    ASSERT_EQ(barcode.size(), 1u);
    EXPECT_DOUBLE_EQ(barcode[0].p1.x(), width == 5 ? 55 : 50) << width;
    EXPECT_EQ(grid->colWidth(0), width);
    EXPECT_EQ(f.printedGrid->colWidths[0], width);
  }
}

TEST_F(PrintGridTest, ColumnsAfterLastLeftAreRightAlignedAndCentred) {
  auto grid = test::listGrid(1);
  form.printGrid(50, 130, *grid, 2);
  const auto& page = doc().page(0);
  EXPECT_EQ(boxesWithText(page, big5("貨品1"))[0].alignment, int(Qt::AlignLeft | Qt::AlignVCenter));
  EXPECT_EQ(boxesWithText(page, "3")[0].alignment, int(Qt::AlignRight | Qt::AlignVCenter));
  EXPECT_EQ(form.lastLeftColumn, 2);

  TPrintPreviewForm allLeft(nullptr);
  allLeft.printGrid(50, 130, *grid, -1);
  EXPECT_EQ(allLeft.lastLeftColumn, 4);
  for (const auto& box : opsOf(allLeft.GmPreview1->document().page(0), DrawKind::textBox)) {
    EXPECT_EQ(box.alignment, int(Qt::AlignLeft | Qt::AlignVCenter)) << box.text;
  }
}

// The dark pixels of an image inside a rectangle; a null rectangle when none.
QRect inkIn(const QImage& image, const QRect& area) {
  QRect ink;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (qGray(image.pixel(x, y)) < 128) ink |= QRect(x, y, 1, 1);
    }
  }
  return ink;
}

// The printed cells as a reader sees them, painted at four times the page's
// pixels: the same figure left-aligned in one column and right-aligned in the
// next stands alike in both cells, as far off the top and bottom borders, and
// as far off its own side border, clear of the lines.
TEST_F(PrintGridTest, LeftTextsAndRightFiguresSitAlikeInTheirCells) {
  forms::StringGrid grid(nullptr);
  grid.setColCount(2);
  grid.setRowCount(2);
  for (int c = 0; c < 2; ++c) {
    grid.setColWidth(c, 120);
    grid.setCell(c, 0, big5("數量"));
    grid.setCell(c, 1, "808");
  }
  grid.setFixedRows(1);
  form.cellLines = true;
  form.printGrid(50, 130, grid, 0);
  const double scale = 4;
  QImage image(qCeil(doc().pageWidth() * scale), qCeil(doc().pageHeight() * scale), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.scale(scale, scale);
  print::paintPage(painter, doc().page(0));
  painter.end();
  keepForLooking(image.copy(QRectF(40 * scale, 120 * scale, 260 * scale, 70 * scale).toRect()), "print_cells.png");

  const auto boxes = boxesWithText(doc().page(0), "808");
  ASSERT_EQ(boxes.size(), 2u);
  struct Gaps {
    double top, bottom, side;
  };
  Gaps gaps[2];
  for (int i = 0; i < 2; ++i) {
    const QRectF cell(boxes[i].p1 * scale, boxes[i].p2 * scale);
    // Inside the border lines (a page pixel wide, on the cell's edges).
    const QRect inside = cell.toAlignedRect().adjusted(3, 3, -3, -3);
    const QRect ink = inkIn(image, inside);
    ASSERT_FALSE(ink.isNull()) << i;
    gaps[i].top = (ink.top() - cell.top()) / scale;
    gaps[i].bottom = (cell.bottom() - ink.bottom() - 1) / scale;
    gaps[i].side = (i == 0 ? ink.left() - cell.left() : cell.right() - ink.right() - 1) / scale;
    EXPECT_GE(gaps[i].bottom, 3) << i;  // clear of the bottom border
    EXPECT_GE(gaps[i].side, 3) << i;    // clear of the side border
    EXPECT_NEAR(gaps[i].top, gaps[i].bottom, 2) << i;  // in the middle of the row
  }
  EXPECT_NEAR(gaps[0].top, gaps[1].top, 0.5);
  EXPECT_NEAR(gaps[0].bottom, gaps[1].bottom, 0.5);
  EXPECT_NEAR(gaps[0].side, gaps[1].side, 1);
}

TEST_F(PrintGridTest, CellLinesGiveBlackBordersOtherwiseWhite) {
  for (bool lines : {true, false}) {
    TPrintPreviewForm f(nullptr);
    f.cellLines = lines;
    auto grid = test::listGrid(1);
    f.printGrid(50, 130, *grid, 2);
    auto borders = opsOf(f.GmPreview1->document().page(0), DrawKind::rectangle);
    ASSERT_EQ(borders.size(), 8u);  // 4 printed columns x 2 rows
    for (const auto& b : borders) EXPECT_EQ(b.color, lines ? QColor(Qt::black) : QColor(Qt::white));
  }
}

TEST_F(PrintGridTest, WideGridsContinueWithTheirRightColumnsOnFurtherPages) {
  forms::StringGrid grid(nullptr);
  grid.setColCount(10);
  grid.setRowCount(3);
  grid.setFixedRows(1);
  for (int c = 0; c < 10; ++c) {
    grid.setColWidth(c, 150);
    for (int r = 0; r < 3; ++r) grid.setCell(c, r, "c" + std::to_string(c) + "r" + std::to_string(r));
  }
  form.printGrid(50, 130, grid, 0);
  // 4 columns fit between 50 and the right margin (774.8) on A4 portrait.
  ASSERT_EQ(doc().pageCount(), 3);
  const int firstOnPage[] = {0, 4, 8};
  for (int p = 0; p < 3; ++p) {
    auto first = boxesWithText(doc().page(p), "c" + std::to_string(firstOnPage[p]) + "r0");
    ASSERT_EQ(first.size(), 1u) << p;
    EXPECT_DOUBLE_EQ(first[0].p1.x(), 50);
    EXPECT_DOUBLE_EQ(first[0].p1.y(), p == 0 ? 130 : mmToPixels(15));
  }
  EXPECT_EQ(opsOf(doc().page(2), DrawKind::textBox).size(), 6u);

  TPrintPreviewForm wide(nullptr);
  forms::StringGrid one(nullptr);
  one.setColCount(1);
  one.setColWidth(0, 1000);
  one.setCell(0, 0, "wide");
  wide.printGrid(50, 130, one, -1);
  auto box = boxesWithText(wide.GmPreview1->document().page(0), "wide");
  ASSERT_EQ(box.size(), 1u);
  EXPECT_NEAR(box[0].p2.x(), wide.GmPreview1->document().pageWidth() - mmToPixels(5), 1e-9);
}

// A figure is printed whole, however narrow its column on screen: the
// widest quantities and a total beyond them, in a list as narrow as the stock
// corrections' (數量 50 pixels). The columns still fit the page: the name
// column gives way, the export keeps the screen's widths.
TEST_F(PrintGridTest, FiguresPrintWholeAndTheListKeepsToItsPage) {
  forms::StringGrid grid(nullptr, "TAdvStringGrid");
  const std::vector<const char*> titles = {"ID", "日期", "倉庫", "貨品編號", "貨品名稱", "注銷", "數量"};
  const std::vector<int> widths = {1, 80, 100, 80, 340, 50, 50};
  const std::vector<std::string> figures = {"2,147,483,647", "-2,147,483,648", "-4,294,967,296.00", "7"};
  grid.setColCount(7);
  grid.setRowCount(1 + static_cast<int>(figures.size()));
  for (int c = 0; c < 7; ++c) {
    grid.setCell(c, 0, big5(titles[c]));
    grid.setColWidth(c, widths[c]);
  }
  for (int r = 1; r <= static_cast<int>(figures.size()); ++r) {
    grid.setCell(0, r, std::to_string(r));
    grid.setCell(1, r, "2026/03/10");
    grid.setCell(2, r, big5("門市"));
    grid.setCell(3, r, "P" + std::to_string(r));
    grid.setCell(4, r, big5("不鏽鋼螺絲起子 6 吋"));
    grid.setCell(5, r, big5("否"));
    grid.setCell(6, r, figures[r - 1]);
  }
  grid.setFixedRows(1);
  form.printGrid(50, 130, grid, 5);
  ASSERT_EQ(doc().pageCount(), 1);
  const auto& page = doc().page(0);
  const double right = doc().pageWidth() - mmToPixels(5);
  for (const std::string& figure : figures) {
    auto boxes = boxesWithText(page, figure);
    ASSERT_EQ(boxes.size(), 1u) << figure;
    EXPECT_LE(print::pageTextWidth(boxes[0].font, figure) + 2 * print::kTextBoxPadding, boxes[0].rect().width())
        << figure;
    EXPECT_LE(boxes[0].p2.x(), right) << figure;
  }
  auto name = boxesWithText(page, big5("貨品名稱"));
  ASSERT_EQ(name.size(), 1u);
  EXPECT_LT(name[0].rect().width(), 340);
  EXPECT_GE(name[0].rect().width(), print::kNarrowestTextColumn);
  EXPECT_EQ(boxesWithText(page, big5("日期"))[0].rect().width(), 80);  // only the widest text column gave way
  EXPECT_EQ(form.printedGrid->colWidths, widths);
  EXPECT_EQ(grid.colWidth(6), 50);

  const double scale = 2;
  QImage image(qCeil(doc().pageWidth() * scale), qCeil(doc().pageHeight() * scale), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.scale(scale, scale);
  print::paintPage(painter, page);
  painter.end();
  keepForLooking(image, "print_whole_figures.png");
}

// What counts as a figure: a number as the forms show one.
TEST(FigureText, NumbersAsTheFormsShowThem) {
  for (const char* figure : {"0", "7", "-2,147,483,648", "1,234.50", "-0.5", "2147483647", "99,999,999,999,999.99"}) {
    EXPECT_TRUE(print::isFigureText(figure)) << figure;
  }
  for (const char* text : {"", "-", "1.", ".5", ",1", "1,", "P1", "2026/03/10", "1 234", "--1", "1.2.3", "NAN",
                           "1234567890123456789012345"}) {
    EXPECT_FALSE(print::isFigureText(text)) << text;
  }
}

TEST_F(PrintGridTest, ExportCopyIgnoresLaterChangesToTheGrid) {
  auto grid = test::listGrid(2);
  form.printGrid(50, 130, *grid, 2);
  grid->setCell(2, 1, big5("重新載入"));
  grid->setRowCount(1);
  ASSERT_TRUE(form.printedGrid.has_value());
  EXPECT_EQ(form.printedGrid->rowCount(), 3);
  EXPECT_EQ(form.printedGrid->cell(2, 1), big5("貨品1"));
  EXPECT_EQ(form.printedGrid->fixedRows, 1);
}

}  // namespace
}  // namespace varnel
