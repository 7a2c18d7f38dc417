/*
 * Sets up the preview window and runs its printing. The constructor lays out the toolbar, binds
 * the buttons, the paper list and the page and paper-size edits to their handlers, and starts an
 * empty document in GmPreview1, over which GmGridPrint1 prints. printGrid hands a trimmed, widened
 * copy of the grid to GmGridPrint1, which calls GmGridPrint1DrawCell for each cell and
 * GmGridPrint1GridNewPage on each new page. FormShow and the navigation buttons move the preview's
 * current page, and enableNavigation refreshes the buttons and the status bar. The print buttons
 * pass a page range to printPages, which sends it to a system printer or a PDF file, while the
 * paper list and size edits change the preview's paper.
 */
#include "client/preview/print_preview_form.h"

#include <charconv>

#include "platform/big5_text.h"
#include "platform/convert_error.h"
#include "platform/forms/dialog_helpers.h"
#include "platform/forms/file_dialogs.h"
#include "platform/forms/qt_text.h"
#include "platform/number_format.h"
#include "platform/print/figure_columns.h"
#include "platform/print/page_font.h"

namespace varnel {

using forms::Button;
using forms::Label;

namespace {

constexpr int kZoom = 80;
constexpr double kMarginMm = 5;
constexpr double kBottomCutOffMm = 5;
constexpr double kContinuationTopMm = 15;
constexpr int kIdColumnWidth = 5;  // this narrow or narrower: an object-id column
constexpr uint32_t kSilver = 0xC0C0C0;
constexpr uint32_t kWhite = 0xFFFFFF;

// The paper list: the standard papers, then the custom size.
constexpr int kCustomPaperIndex = 8;

// The shortest text that reads back as the same real ("215.9", "297").
std::string shortestRealText(double value) {
  // std::to_chars with no format argument gives the shortest text that parses back to the same
  // double; 32 bytes is more than any double needs.
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// A printer's name as the combo shows it (Big5); names Big5 cannot hold show
// their ASCII part.
std::string printerItemText(const std::string& utf8Name) {
  try {
    return utf8ToBig5(utf8Name);
  } catch (const TextConversionError&) {
    std::string ascii;
    for (char c : utf8Name) ascii += static_cast<unsigned char>(c) < 0x80 ? c : '?';
    return ascii;
  }
}

}  // namespace

TPrintPreviewForm::TPrintPreviewForm(QWidget* owner)
    : Form(owner), GmGridPrint1(*(GmPreview1 = new print::PreviewWidget(this))) {
  setCaption(big5("列印報表"));
  setClientSize(1024, 768);
  setPlacement(forms::Placement::screenCenter);
  setFontFamily("新細明體");
  setFontHeight(20);

  toolPanel = new forms::Panel(this);
  toolPanel->setBevel(false);
  toolPanel->setBounds(0, 0, 1024, 76);
  toolPanel->setAlign(forms::Align::top);

  auto button = [this](int left, int top, int width, const char* caption, const char* hint) {
    auto* b = new Button(toolPanel);
    b->setBounds(left, top, width, 32);
    b->setCaption(big5(caption));
    if (hint) b->setToolTip(forms::qtLiteral(hint));
    return b;
  };
  auto label = [this](int left, int top, int width, const char* caption) {
    auto* l = new Label(toolPanel);
    l->setBounds(left, top, width, 32);
    l->setCaption(big5(caption));
    return l;
  };
  auto edit = [this](int left, int top, int width, const char* text) {
    auto* e = new forms::Edit(toolPanel);
    e->setBounds(left, top, width, 32);
    e->setText(big5(text));
    return e;
  };

  uFirst = button(4, 4, 64, "最前", "最前一頁");
  uPrevious = button(70, 4, 64, "前頁", "前一頁");
  uNext = button(136, 4, 64, "後頁", "後一頁");
  uLast = button(202, 4, 64, "最後", "最後一頁");
  for (Button* b : {uFirst, uPrevious, uNext, uLast}) b->setEnabled(false);
  zoomIn = button(280, 4, 80, "放大T", nullptr);
  zoomOut = button(362, 4, 80, "縮小", nullptr);
  printCurrentButton = button(456, 4, 104, "列印此頁", nullptr);
  printerLabel = label(574, 4, 72, "列印機:");
  printer = new forms::ComboBox(toolPanel);
  printer->setBounds(648, 4, 368, 32);

  fromPageLabel = label(4, 40, 72, "頁數由:");
  fromPage = edit(78, 40, 52, "1");
  toPageLabel = label(136, 40, 24, "至");
  toPage = edit(162, 40, 52, "1");
  pageSizeLabel = label(226, 40, 50, "紙張:");
  pageSize = new forms::ComboBox(toolPanel);
  pageSize->setBounds(278, 40, 92, 32);
  for (const print::Paper& paper : print::standardPapers()) pageSize->addItem(paper.name);
  pageSize->addItem(big5("自定"));
  pageHeightLabel = label(380, 40, 50, "高度:");
  pageHeight = edit(432, 40, 64, "297");
  pageHeightUnit = label(498, 40, 46, "(mm)");
  pageWidthLabel = label(548, 40, 50, "寬度:");
  pageWidth = edit(600, 40, 64, "210");
  pageWidthUnit = label(666, 40, 46, "(mm)");
  setPaperEditsEditable(false);
  printFooter = new forms::CheckBox(toolPanel);
  printFooter->setCaption(big5("列印日期"));
  printFooter->setBounds(716, 40, 100, 32);
  printFooter->setVisible(false);
  printButton = button(720, 40, 80, "列印", nullptr);
  exportButton = button(804, 40, 80, "輸出", nullptr);
  NoAction = actionList().add(big5("關閉 Esc"), Qt::Key_Escape, [this] { NoActionExecute(); });
  Button1 = new Button(toolPanel);
  Button1->setBounds(896, 40, 120, 32);
  Button1->bindAction(NoAction);

  StatusBar1 = new forms::StatusBar(this);
  StatusBar1->setBounds(0, 740, 1024, 28);
  StatusBar1->addPanel(100);
  StatusBar1->addPanel(100);
  StatusBar1->setAlign(forms::Align::bottom);
  forms::setAlign(GmPreview1, forms::Align::client);

  uFirst->onClick = [this] { uFirstClick(); };
  uPrevious->onClick = [this] { uPreviousClick(); };
  uNext->onClick = [this] { uNextClick(); };
  uLast->onClick = [this] { uLastClick(); };
  zoomIn->onClick = [this] { zoomInClick(); };
  zoomOut->onClick = [this] { zoomOutClick(); };
  printCurrentButton->onClick = [this] { printCurrentButtonClick(); };
  printButton->onClick = [this] { printButtonClick(); };
  exportButton->onClick = [this] { exportButtonClick(); };
  fromPage->onKeyPress = [this](int& key) { fromPageKeyPress(key); };
  pageHeight->onKeyPress = [this](int& key) { pageHeightKeyPress(key); };
  pageWidth->onKeyPress = [this](int& key) { pageHeightKeyPress(key); };
  pageSize->onChange = [this] { pageSizeChange(); };
  GmGridPrint1.onDrawCell = [this](int col, int row, const QRectF& rect, print::PageCanvas& canvas) {
    GmGridPrint1DrawCell(col, row, rect, canvas);
  };
  GmGridPrint1.onNewPage = [this] { GmGridPrint1GridNewPage(); };
  onShow = [this] { FormShow(); };

  // Construction proper: an empty document with 5-mm margins, the printers,
  // and "A4" selected in the list but not applied.
  GmPreview1->clear();
  GmPreview1->setMargins(kMarginMm);
  GmPreview1->setZoom(kZoom);
  GmGridPrint1.setTopMarginMm(kMarginMm);
  fillPrinters();
  pageSize->setItemIndex(print::a4Index);
}

void TPrintPreviewForm::fillPrinters() {
  print::SystemPrinters printers = print::systemPrinters();
  printerNames_ = printers.names;
  // Combo item i is printerNames_[i], and the PDF item follows them; printPages relies on this
  // order to tell a system printer from the PDF item.
  for (const std::string& name : printerNames_) printer->addItem(printerItemText(name));
  printer->addItem(big5("PDF 檔案"));
  // With no default printer the first item is selected, which is the PDF item when the system has
  // no printers.
  printer->setItemIndex(printers.defaultIndex >= 0 ? printers.defaultIndex : 0);
}

// ---- drawing ----

void TPrintPreviewForm::printHeader(const std::string& title, const std::string& subtitle,
                                    const std::string& third) {
  setPlacement(forms::Placement::maximized);
  headerTitle = title;
  headerSubtitle = subtitle;
  headerThird = third;

  GmPreview1->beginUpdate();
  print::PageCanvas& canvas = GmPreview1->canvas();
  const double pageWidth = GmPreview1->document().pageWidth();
  auto centred = [&](const std::string& text, double points, double y) {
    canvas.setFont(print::pageFontOfPoints(printButton->font(), points));
    canvas.setFontColor(Qt::black);
    canvas.textOut((pageWidth - canvas.textWidth(text)) / 2, y, text);
  };
  // A subtitle or third line made only of blanks counts as absent.
  const bool hasSubtitle = !trimBlanks(subtitle).empty();
  const bool hasThird = !trimBlanks(third).empty();
  centred(title, 18, 50);
  if (hasSubtitle) centred(subtitle, 14, 75);
  if (hasThird) centred(third, 12, 100);

  // The double rule sits 20 below the last line when the lines follow one another: 120 with both
  // extra lines, 100 with the subtitle only, 80 otherwise; the second stroke is 5 below the first.
  const double rule = hasSubtitle && hasThird ? 120 : hasSubtitle ? 100 : 80;
  canvas.setPenColor(Qt::black);
  canvas.line(50, rule, pageWidth - 50, rule);
  canvas.line(50, rule + 5, pageWidth - 50, rule + 5);
  GmPreview1->endUpdate();
}

void TPrintPreviewForm::printGrid(int x, int y, const forms::StringGrid& grid, int lastLeft) {
  // Every call replaces printedGrid, so the export button writes the most recent grid.
  printedGrid = print::GridSnapshot::of(grid);
  // -1 means every column is left-aligned text: with 6 columns, lastLeftColumn becomes 5.
  lastLeftColumn = lastLeft == -1 ? grid.colCount() - 1 : lastLeft;

  // The object-id columns of the lists (1 px) vanish from the printout; the
  // copy printed from is changed, never the grid.
  print::GridSnapshot printing = *printedGrid;
  // Only the first column is dropped, and only when it is narrower than 5 pixels.
  if (printing.colCount() > 0 && printing.colWidths[0] < 5) printing.colWidths[0] = 0;
  // Not the screen's widths alone: a figure is printed whole.
  print::widenFigureColumns(printing, GmGridPrint1.rightEdge() - x);
  if (printing.fixedRows > 0) GmGridPrint1.setRepeatFixedRows(true);
  GmGridPrint1.setBottomCutOffMm(kBottomCutOffMm);
  // The printer holds a pointer to this local copy only for the print call; clearing it afterwards
  // keeps it from pointing at the copy once the copy is gone.
  GmGridPrint1.setGrid(&printing);
  GmGridPrint1.print(x, y);
  GmGridPrint1.setGrid(nullptr);
}

void TPrintPreviewForm::GmGridPrint1DrawCell(int col, int row, const QRectF& rect,
                                             print::PageCanvas& canvas) {
  // With no snapshot, the cell gets an empty text box and no border.
  if (!printedGrid) {
    canvas.textBox(rect, {}, Qt::AlignLeft | Qt::AlignTop);
    return;
  }
  // Without cellLines the border is drawn in white, which does not show on white paper.
  canvas.setPenColor(cellLines ? Qt::black : Qt::white);
  canvas.setBrushColor(QColor());
  canvas.rectangle(rect);
  canvas.setFontColor(Qt::black);
  // A title or a name wider than its printed column ends in "…"; the
  // figures were given the room they need (widenFigureColumns). An object-id
  // column, 5 pixels or less, is not there to be read.
  std::string text = printedGrid->cell(col, row);
  // The width is read from the snapshot, not from the widened copy being printed; a column of 5
  // pixels or less keeps its text unfitted.
  if (printedGrid->colWidths[static_cast<size_t>(col)] > kIdColumnWidth) {
    text = print::pageTextFitted(canvas.font(), text, rect.width() - 2 * print::kTextBoxPadding);
  }
  // Texts and figures alike stand in the middle of the row, as on screen.
  const Qt::Alignment horizontal = col <= lastLeftColumn ? Qt::AlignLeft : Qt::AlignRight;
  canvas.textBox(rect, text, horizontal | Qt::AlignVCenter);
}

// Pages after the first start 15 mm down instead of the 5 mm set in the constructor.
void TPrintPreviewForm::GmGridPrint1GridNewPage() { GmGridPrint1.setTopMarginMm(kContinuationTopMm); }

// ---- showing and paging ----

void TPrintPreviewForm::FormShow() {
  StatusBar1->setPanelText(0, big5("總 ") + std::to_string(GmPreview1->pageCount()) + big5(" 頁"));
  // The "to" edit starts at the last page, so with "from" at 1 the Print button prints everything.
  toPage->setText(std::to_string(GmPreview1->pageCount()));
  uFirstClick();
  exportButton->setVisible(printedGrid.has_value());
  printFooter->setVisible(false);
  printFooter->setChecked(false);
}

void TPrintPreviewForm::showCurrentPage() {
  StatusBar1->setPanelText(1, big5("第 ") + std::to_string(GmPreview1->currentPage()) + big5(" 頁"));
}

void TPrintPreviewForm::enableNavigation() {
  // With a single page both tests fail, and all four buttons stay disabled.
  const bool notFirst = GmPreview1->currentPage() != 1;
  const bool notLast = GmPreview1->currentPage() != GmPreview1->pageCount();
  uFirst->setEnabled(notFirst);
  uPrevious->setEnabled(notFirst);
  uNext->setEnabled(notLast);
  uLast->setEnabled(notLast);
  showCurrentPage();
}

void TPrintPreviewForm::uFirstClick() {
  GmPreview1->firstPage();
  enableNavigation();
}

void TPrintPreviewForm::uPreviousClick() {
  GmPreview1->previousPage();
  enableNavigation();
}

void TPrintPreviewForm::uNextClick() {
  GmPreview1->nextPage();
  enableNavigation();
}

void TPrintPreviewForm::uLastClick() {
  GmPreview1->lastPage();
  enableNavigation();
}

void TPrintPreviewForm::zoomInClick() { GmPreview1->setZoom(GmPreview1->zoom() + print::PreviewWidget::zoomStep); }

void TPrintPreviewForm::zoomOutClick() {
  // The zoom is lowered only while it would stay above zero after the step.
  if (GmPreview1->zoom() > print::PreviewWidget::zoomStep) {
    GmPreview1->setZoom(GmPreview1->zoom() - print::PreviewWidget::zoomStep);
  }
}

void TPrintPreviewForm::fromPageKeyPress(int& key) {
  if (key != Qt::Key_Return) return;
  // Zeroing key consumes the Enter.
  key = 0;
  int page;
  try {
    page = parseDecimalInt(fromPage->text());
  } catch (const ConvertError&) {
    return;
  }
  if (page < 1) {
    ShowMessageBox(big5("頁數不能少過零."), this);
  } else if (page > GmPreview1->pageCount()) {
    ShowMessageBox(big5("頁數不能太過總頁數."), this);
  } else {
    GmPreview1->setCurrentPage(page);
    showCurrentPage();
  }
  // After a message or a jump, the page number is selected so it can be retyped.
  fromPage->setFocus();
  fromPage->selectAll();
}

// ---- printing ----

void TPrintPreviewForm::printPages(int from, int to) {
  print::PrintTarget target;
  const int index = printer->itemIndex();
  // Any index outside the system printers, meaning the PDF item or no selection, prints to a PDF
  // file chosen here; cancelling the dialog prints nothing.
  if (index >= 0 && index < static_cast<int>(printerNames_.size())) {
    target.printerName = printerNames_[index];
  } else {
    forms::FileDialogRequest request;
    request.title = big5("列印到 PDF 檔案");
    request.filter = "PDF (*.pdf)";
    request.defaultSuffix = "pdf";
    std::optional<std::string> file = forms::askSaveFileName(request, this);
    if (!file) return;
    target.pdfFile = *file;
  }
  if (!GmPreview1->print(target, from, to)) ShowMessageBox(big5("無法列印."), this);
}

void TPrintPreviewForm::printButtonClick() {
  // Edits reading 297 by 210 reapply A4 before printing.
  if (RealsEqual(ParseRealText(pageHeight->text()), 297) && RealsEqual(ParseRealText(pageWidth->text()), 210)) {
    GmPreview1->setPaper(print::a4Paper());
  }
  const int from = parseDecimalInt(fromPage->text());
  const int to = parseDecimalInt(toPage->text());
  if (from < 1) {
    ShowMessageBox(big5("頁數不能少過零."), this);
    return;
  }
  if (from > GmPreview1->pageCount()) {
    ShowMessageBox(big5("頁數不能太過總頁數."), this);
    return;
  }
  // The end page is kept between from and the page count: from 2 and to 99 with 5 pages prints
  // pages 2 to 5, while to 0 prints page 2 only.
  printPages(from, std::clamp(to, from, GmPreview1->pageCount()));
}

void TPrintPreviewForm::printCurrentButtonClick() { printPages(GmPreview1->currentPage(), GmPreview1->currentPage()); }

// ---- paper ----

void TPrintPreviewForm::setPaperEditsEditable(bool editable) {
  for (forms::Edit* e : {pageHeight, pageWidth}) {
    e->setReadOnly(!editable);
    // The silver background marks the edits as read-only.
    e->setColor(editable ? kWhite : kSilver);
  }
}

void TPrintPreviewForm::pageSizeChange() {
  const int index = pageSize->itemIndex();
  // For the custom size the edits become editable and their current values are applied at once; if
  // either does not parse, the paper stays as it was.
  if (index == kCustomPaperIndex) {
    setPaperEditsEditable(true);
    try {
      GmPreview1->setPaper({ParseRealText(pageWidth->text()), ParseRealText(pageHeight->text())});
    } catch (const ConvertError&) {
    }
    return;
  }
  // No selection (-1) changes nothing.
  if (index < 0 || index >= kCustomPaperIndex) return;
  const print::Paper& paper = print::standardPapers()[index];
  GmPreview1->setPaper(paper.size);
  // The edits show the chosen paper's size, which is where printButtonClick's 297-by-210 test
  // reads it.
  pageHeight->setText(shortestRealText(paper.size.heightMm));
  pageWidth->setText(shortestRealText(paper.size.widthMm));
  setPaperEditsEditable(false);
}

void TPrintPreviewForm::pageHeightKeyPress(int& key) {
  if (key != Qt::Key_Return) return;
  key = 0;
  // Enter in either edit applies both values as the paper; the edits are read-only unless the
  // custom size is chosen.
  GmPreview1->setPaper({ParseRealText(pageWidth->text()), ParseRealText(pageHeight->text())});
}

void TPrintPreviewForm::NoActionExecute() { closeForm(); }

}  // namespace varnel
