// The print preview shown: paging, the page jump, zoom, papers, page ranges,
// printing to PDF (read back with poppler's tools) and a screenshot.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "client/preview/print_preview_form.h"
#include "platform/forms/file_dialogs.h"
#include "platform/forms/test_support.h"
#include "print_preview_fixture.h"
#include "support/temp_dir.h"

namespace varnel {
namespace {

using forms::Form;
using forms::ScriptedResponder;

// Runs a shell command and returns what it printed.
std::string commandOutput(const std::string& command) {
  // Reads the pipe in 4096-byte pieces until fread gives 0; the exit status is ignored, and a
  // failed popen gives an empty string.
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

int pdfPageCount(const std::string& pdf) {
  // stderr is dropped, so a missing or unreadable PDF gives no Pages line, and the result is -1.
  std::istringstream info(commandOutput("pdfinfo '" + pdf + "' 2>/dev/null"));
  std::string line;
  while (std::getline(info, line)) {
    // stoi skips the spaces after 'Pages:', so 'Pages:     3' gives 3.
    if (line.rfind("Pages:", 0) == 0) return std::stoi(line.substr(6));
  }
  return -1;
}

// Copies a file into VARNEL_SCREENSHOT_DIR when it is set, for a person to look at.
void keepForLooking(const std::string& path) {
  if (const char* shots = std::getenv("VARNEL_SCREENSHOT_DIR")) {
    QDir().mkpath(shots);
    // The copy keeps the file's own name inside the shots folder.
    const QString target = QString(shots) + "/" + QFileInfo(QString::fromStdString(path)).fileName();
    // QFile::copy does not overwrite an existing file, so the earlier copy is removed first.
    QFile::remove(target);
    QFile::copy(QString::fromStdString(path), target);
  }
}

class PrintPreviewFormTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each file dialog the preview opens is recorded and answered with the current `answer`, so
    // printing to PDF writes to a path the test chose.
    forms::setFileDialogAnswerer([this](forms::FileDialogKind, const forms::FileDialogRequest& request) {
      requests.push_back(request);
      return answer;
    });
  }
  void TearDown() override { forms::setFileDialogAnswerer({}); }

  // A preview of a list of dataRows rows under a header.
  void build(TPrintPreviewForm& form, int dataRows) {
    // 100 data rows lay out over three pages and 5 rows over one; column 2 is the last
    // left-aligned column.
    grid = test::listGrid(dataRows);
    form.printHeader(big5("台北總公司"), big5("貨品列表"), "");
    form.printGrid(50, 130, *grid, 2);
  }

  test::TempDir dir;
  std::unique_ptr<forms::StringGrid> grid;
  std::optional<std::string> answer;
  std::vector<forms::FileDialogRequest> requests;
};

struct NavState {
  int page;
  bool first, previous, next, last;
};

// Checks the current page, the enabled state of the four move buttons and the status bar's page
// panel together.
void expectNav(TPrintPreviewForm& f, const NavState& s) {
  EXPECT_EQ(f.GmPreview1->currentPage(), s.page);
  EXPECT_EQ(f.uFirst->isEnabled(), s.first) << "page " << s.page;
  EXPECT_EQ(f.uPrevious->isEnabled(), s.previous) << "page " << s.page;
  EXPECT_EQ(f.uNext->isEnabled(), s.next) << "page " << s.page;
  EXPECT_EQ(f.uLast->isEnabled(), s.last) << "page " << s.page;
  EXPECT_EQ(f.StatusBar1->panelText(1), big5("第 ") + std::to_string(s.page) + big5(" 頁"));
}

TEST_F(PrintPreviewFormTest, PagingEnablesTheButtonsThatCanMove) {
  TPrintPreviewForm form(nullptr);
  build(form, 100);
  // 100 rows under the header fill three pages.
  ASSERT_EQ(form.GmPreview1->pageCount(), 3);
  ScriptedResponder responder;
  responder.add([&](Form&) {
    EXPECT_EQ(form.caption(), big5("列印報表"));
    EXPECT_EQ(form.StatusBar1->panelText(0), big5("總 3 頁"));
    // The To box starts at the last page.
    EXPECT_EQ(form.toPage->text(), "3");
    EXPECT_TRUE(form.exportButton->visible());
    EXPECT_FALSE(form.printFooter->visible());
    // On the first page only next and last can move; on the last page only first and previous.
    expectNav(form, {1, false, false, true, true});
    forms::clickAt(form.uNext);
    expectNav(form, {2, true, true, true, true});
    forms::clickAt(form.uLast);
    expectNav(form, {3, true, true, false, false});
    forms::clickAt(form.uPrevious);
    expectNav(form, {2, true, true, true, true});
    forms::clickAt(form.uFirst);
    expectNav(form, {1, false, false, true, true});
    form.setModalResult(2);
  });
  form.showModal();
  EXPECT_EQ(responder.unanswered(), 0);

  TPrintPreviewForm single(nullptr);
  // Header only: one page, so no button can move, and export is hidden because there is no grid.
  single.printHeader(big5("公司"), "", "");
  ScriptedResponder one;
  one.add([&](Form&) {
    expectNav(single, {1, false, false, false, false});
    EXPECT_FALSE(single.exportButton->visible());
    // Escape closes the preview with result 2, the same result the other tests set to close it.
    forms::pressKey(&single, Qt::Key_Escape);
  });
  EXPECT_EQ(single.showModal(), 2);
}

TEST_F(PrintPreviewFormTest, PageJumpChecksTheNumberTyped) {
  TPrintPreviewForm form(nullptr);
  build(form, 100);
  struct JumpCase {
    const char* text;
    const char* message;  // nullptr: no message
    int page;             // the current page afterwards
  };
  // 0 and 4 lie outside pages 1 to 3, so they show a box and the page stays at 2; 'abc' is ignored
  // without a box; each case starts from the page the one before left.
  const JumpCase cases[] = {{"2", nullptr, 2}, {"0", "頁數不能少過零.", 2}, {"4", "頁數不能太過總頁數.", 2},
                            {"abc", nullptr, 2}, {"3", nullptr, 3}};
  ScriptedResponder responder;
  responder.add([&](Form&) {
    for (const auto& c : cases) {
      // Counting boxes before each case ties any new box to the case that raised it.
      const size_t shownBefore = responder.shown().size();
      if (c.message) {
        // A step is queued only for the cases that expect a box.
        responder.add([](Form& box) { box.setModalResult(1); });
      }
      form.fromPage->setText(c.text);
      form.fromPage->setFocus();
      forms::pressKey(form.fromPage, Qt::Key_Return);
      EXPECT_EQ(form.GmPreview1->currentPage(), c.page) << c.text;
      if (c.message) {
        ASSERT_EQ(responder.shown().size(), shownBefore + 1) << c.text;
        EXPECT_EQ(responder.shown().back().labels, std::vector<std::string>{big5(c.message)});
      } else {
        EXPECT_EQ(responder.shown().size(), shownBefore) << c.text;
      }
    }
    // The jump leaves the buttons as they were.
    EXPECT_FALSE(form.uFirst->isEnabled());
    // The status bar follows the jump to page 3.
    EXPECT_EQ(form.StatusBar1->panelText(1), big5("第 3 頁"));
    form.setModalResult(2);
  });
  form.showModal();
  EXPECT_EQ(responder.unanswered(), 0);
}

TEST_F(PrintPreviewFormTest, ZoomMovesInStepsAndStopsAtTen) {
  TPrintPreviewForm form(nullptr);
  // The preview starts at zoom 80 before it is shown.
  EXPECT_EQ(form.GmPreview1->zoom(), 80);
  ScriptedResponder responder;
  responder.add([&](Form&) {
    forms::clickAt(form.zoomIn);
    EXPECT_EQ(form.GmPreview1->zoom(), 90);
    // Twenty steps of 10 down from 90 would pass zero; the zoom stops at 10.
    for (int i = 0; i < 20; ++i) forms::clickAt(form.zoomOut);
    EXPECT_EQ(form.GmPreview1->zoom(), 10);
    form.setModalResult(2);
  });
  form.showModal();
}

TEST_F(PrintPreviewFormTest, PaperItemsResizeThePagesAndCustomMakesTheSizeEditable) {
  TPrintPreviewForm form(nullptr);
  build(form, 5);
  const int pages = form.GmPreview1->pageCount();
  // Nine paper items: the preset ones fill the width and height boxes, read-only on grey, while
  // the last one, index 8, takes the typed size.
  EXPECT_EQ(form.pageSize->itemCount(), 9);
  EXPECT_EQ(form.pageSize->text(), "A4");
  EXPECT_TRUE(form.pageHeight->isReadOnly());
  auto choose = [&](int index) {
    form.pageSize->setItemIndex(index);
    // Emits activated, as a user's pick would, besides setting the index.
    emit form.pageSize->activated(index);
  };
  struct PaperCase {
    int index;
    double width, height;
    const char* widthText;
    const char* heightText;
  };
  const PaperCase cases[] = {{0, 297, 420, "297", "420"},     {4, 182, 257, "182", "257"},
                             {6, 215.9, 279.4, "215.9", "279.4"}, {7, 215.9, 355.6, "215.9", "355.6"},
                             {1, 210, 297, "210", "297"}};
  for (const auto& c : cases) {
    choose(c.index);
    EXPECT_EQ(form.GmPreview1->paper(), (print::PaperSize{c.width, c.height})) << c.index;
    EXPECT_EQ(form.pageWidth->text(), c.widthText);
    EXPECT_EQ(form.pageHeight->text(), c.heightText);
    EXPECT_TRUE(form.pageWidth->isReadOnly());
    EXPECT_EQ(form.pageWidth->palette().color(QPalette::Base), QColor(0xC0, 0xC0, 0xC0));
  }
  form.pageWidth->setText("100");
  form.pageHeight->setText("150");
  // Index 8 reads the typed 100 × 150 and makes the boxes editable on white.
  choose(8);
  EXPECT_EQ(form.GmPreview1->paper(), (print::PaperSize{100, 150}));
  EXPECT_FALSE(form.pageHeight->isReadOnly());
  EXPECT_EQ(form.pageHeight->palette().color(QPalette::Base), QColor(Qt::white));
  form.pageWidth->setText("120");
  int key = Qt::Key_Return;
  form.pageWidth->setFocus();
  // Return in the width box applies 120 × 150 without choosing the item again.
  forms::pressKey(form.pageWidth, Qt::Key_Return);
  EXPECT_EQ(form.GmPreview1->paper(), (print::PaperSize{120, 150}));
  form.pageWidth->setText("x");
  choose(8);  // a non-number ends quietly
  EXPECT_EQ(form.GmPreview1->paper(), (print::PaperSize{120, 150}));
  (void)key;
  EXPECT_EQ(form.GmPreview1->pageCount(), pages);  // nothing was laid out again
}

TEST_F(PrintPreviewFormTest, PrintersEndWithThePdfFile) {
  TPrintPreviewForm form(nullptr);
  ASSERT_GE(form.printer->itemCount(), 1);
  // The PDF entry sits at pdfPrinterIndex, which the tests select to print to a file.
  EXPECT_EQ(form.printer->itemText(form.pdfPrinterIndex()), big5("PDF 檔案"));
  EXPECT_GE(form.printer->itemIndex(), 0);
}

struct RangeCase {
  const char* from;
  const char* to;
  int pages;            // printed, -1: nothing
  const char* message;  // shown instead
};

TEST_F(PrintPreviewFormTest, PrintRangesArePrintedToPdfOrRefused) {
  // A To value beyond the last page, as 9, prints up to page 3; from 3 to 1 prints one page; 0 and
  // 4 are refused with a box and no PDF.
  const RangeCase cases[] = {{"1", "3", 3, nullptr},
                             {"2", "9", 2, nullptr},
                             {"3", "1", 1, nullptr},
                             {"0", "3", -1, "頁數不能少過零."},
                             {"4", "4", -1, "頁數不能太過總頁數."}};
  int n = 0;
  for (const auto& c : cases) {
    // Each case uses a fresh form, so the page boxes and the printer choice start over.
    TPrintPreviewForm form(nullptr);
    build(form, 100);
    const std::string pdf = dir.file("range" + std::to_string(n++) + ".pdf");
    // Each case's dialog answer is its own numbered PDF.
    answer = pdf;
    ScriptedResponder responder;
    responder.add([&](Form&) {
      form.printer->setItemIndex(form.pdfPrinterIndex());
      form.fromPage->setText(c.from);
      form.toPage->setText(c.to);
      if (c.message) responder.add([](Form& box) { box.setModalResult(1); });
      forms::clickAt(form.printButton);
      form.setModalResult(2);
    });
    form.showModal();
    EXPECT_EQ(responder.unanswered(), 0);
    if (c.message) {
      ASSERT_EQ(responder.shown().size(), 2u) << c.from;
      EXPECT_EQ(responder.shown()[1].labels, std::vector<std::string>{big5(c.message)});
      // The chosen path does not exist, so the refusal wrote nothing.
      EXPECT_FALSE(QFile::exists(QString::fromStdString(pdf)));
    } else {
      EXPECT_EQ(pdfPageCount(pdf), c.pages) << c.from << "-" << c.to;
    }
  }
  ASSERT_FALSE(requests.empty());
  // The print dialog's title, filter and default suffix come from the first request.
  EXPECT_EQ(requests[0].title, big5("列印到 PDF 檔案"));
  EXPECT_EQ(requests[0].filter, "PDF (*.pdf)");
  EXPECT_EQ(requests[0].defaultSuffix, "pdf");
}

TEST_F(PrintPreviewFormTest, PrintingNowhereSaysSo) {
  TPrintPreviewForm form(nullptr);
  build(form, 3);
  // The folder does not exist, so writing the PDF fails.
  answer = dir.file("missing/folder/out.pdf");
  ScriptedResponder responder;
  responder.add([&](Form&) {
    form.printer->setItemIndex(form.pdfPrinterIndex());
    responder.add([](Form& box) { box.setModalResult(1); });
    // Printing the current page fails, and the form reports it in a box that the queued step
    // closes.
    forms::clickAt(form.printCurrentButton);
    form.setModalResult(2);
  });
  form.showModal();
  ASSERT_EQ(responder.shown().size(), 2u);
  EXPECT_EQ(responder.shown()[1].labels, std::vector<std::string>{big5("無法列印.")});
}

// The PDF of a two-page report, its text read back by pdftotext and its pages
// turned into PNGs by pdftoppm; and a screenshot of the preview.
TEST_F(PrintPreviewFormTest, PdfAndScreenshotShowTheReport) {
  TPrintPreviewForm form(nullptr);
  // Cell lines give black borders; landscape and 40 rows make two pages.
  form.cellLines = true;
  form.GmPreview1->setOrientation(print::Orientation::landscape);
  grid = test::listGrid(40);
  form.printHeader(big5("台北總公司"), big5("存貨報表"), big5("2026/12/01 至 2026/12/12"));
  form.printGrid(50, 150, *grid, 2);
  ASSERT_EQ(form.GmPreview1->pageCount(), 2);
  const std::string pdf = dir.file("report.pdf");
  answer = pdf;
  ScriptedResponder responder;
  responder.add([&](Form& f) {
    forms::clickAt(form.uNext);
    ASSERT_TRUE(forms::renderToPng(f, "preview_page2.png"));
    keepForLooking(dir.file("preview_page2.png"));
    forms::clickAt(form.uFirst);
    ASSERT_TRUE(forms::renderToPng(f, "preview.png"));
    keepForLooking(dir.file("preview.png"));
    form.printer->setItemIndex(form.pdfPrinterIndex());
    forms::clickAt(form.printButton);
    f.setModalResult(2);
  });
  form.showModal();
  EXPECT_EQ(responder.unanswered(), 0);
  ASSERT_EQ(pdfPageCount(pdf), 2);
  const std::string text = commandOutput("pdftotext -layout '" + pdf + "' -");
  // 49360.50 is the last row's amount, 40 × 1234 plus .50, so rows from the second page reached
  // the PDF.
  for (const char* expected : {"台北總公司", "存貨報表", "貨品40", "49360.50", "條碼"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  }
  // At 60 dpi pdftoppm names its pages report-1.png and report-2.png after the given prefix.
  ASSERT_EQ(std::system(("pdftoppm -png -r 60 '" + pdf + "' '" + dir.file("report") + "'").c_str()), 0);
  for (const char* page : {"report-1.png", "report-2.png"}) {
    QImage image(QString::fromStdString(dir.file(page)));
    ASSERT_FALSE(image.isNull()) << page;
    EXPECT_GT(image.width(), image.height());  // landscape
    keepForLooking(dir.file(page));
  }
  keepForLooking(pdf);
}

}  // namespace
}  // namespace varnel
