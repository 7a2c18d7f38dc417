#pragma once
// The print preview ("列印報表"): every print action of the client builds its
// pages here and shows the form modally. The caller creates the form, may set
// the orientation (GmPreview1), lastLeftColumn and cellLines, draws with
// printHeader and printGrid or printControls, then shows and frees it.
// Pages are built before the form is shown; the user pages, zooms, picks a
// printer (or a PDF file) and a paper, prints a range or the current page,
// and exports the last printed grid.
//
// printGrid keeps a copy of the grid (cells, widths, fixed rows, font): the
// export writes what was printed even when the live grid was reloaded since.
// The printed columns are the screen's, widened where a figure would be cut
// (platform/print/figure_columns.h). Controls print their text in the colour
// they have when enabled. No page footer is printed.

#include <optional>
#include <string>
#include <vector>

#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/export/export_table.h"
#include "platform/forms/string_grid.h"
#include "platform/print/grid_printer.h"
#include "platform/print/grid_snapshot.h"
#include "platform/print/preview_widget.h"

namespace varnel {

class TPrintPreviewForm : public forms::Form {
 public:
  explicit TPrintPreviewForm(QWidget* owner);

  // Three centred lines (18, 14 and 12 pt; the last two only when not blank)
  // and a double rule below them, on the current page.
  void printHeader(const std::string& title, const std::string& subtitle, const std::string& third);
  // Lays the grid out from (x, y) over as many pages as it needs. lastLeft:
  // the last left-aligned (text) column, -1 for all columns.
  void printGrid(int x, int y, const forms::StringGrid& grid, int lastLeft);
  // Draws the container's visible child controls at their places plus (x, y).
  void printControls(QWidget* container, int x, int y);
  void printControl(QWidget* control, int x, int y);
  // True when the class or one of its ancestors is named name.
  static bool isKindOf(const std::string& className, const std::string& name);

  std::string headerTitle, headerSubtitle, headerThird;  // as last given to printHeader
  int lastLeftColumn = -1;  // columns up to here print left and export as text
  bool cellLines = false;   // black cell borders in printed grids
  std::optional<print::GridSnapshot> printedGrid;  // the last grid printed

  forms::Panel* toolPanel;
  forms::Button* uFirst;
  forms::Button* uPrevious;
  forms::Button* uNext;
  forms::Button* uLast;
  forms::Button* zoomIn;
  forms::Button* zoomOut;
  forms::Button* printCurrentButton;
  forms::Label* printerLabel;
  forms::ComboBox* printer;
  forms::Label* fromPageLabel;
  forms::Edit* fromPage;
  forms::Label* toPageLabel;
  forms::Edit* toPage;
  forms::Label* pageSizeLabel;
  forms::ComboBox* pageSize;
  forms::Label* pageHeightLabel;
  forms::Edit* pageHeight;
  forms::Label* pageHeightUnit;
  forms::Label* pageWidthLabel;
  forms::Edit* pageWidth;
  forms::Label* pageWidthUnit;
  forms::CheckBox* printFooter;  // never shown: no page footer is printed
  forms::Button* printButton;
  forms::Button* exportButton;
  forms::Button* Button1;
  forms::Action* NoAction;
  forms::StatusBar* StatusBar1;
  print::PreviewWidget* GmPreview1;
  print::GridPrinter GmGridPrint1;
  exporting::ExportTable eGrid;  // what the last export wrote

  // The printer item that prints to a PDF file; always the last item.
  int pdfPrinterIndex() const { return printer->itemCount() - 1; }

 private:
  void FormShow();
  void uFirstClick();
  void uPreviousClick();
  void uNextClick();
  void uLastClick();
  void zoomInClick();
  void zoomOutClick();
  void fromPageKeyPress(int& key);
  void printButtonClick();
  void printCurrentButtonClick();
  void pageSizeChange();
  void pageHeightKeyPress(int& key);
  void exportButtonClick();
  void NoActionExecute();
  void GmGridPrint1DrawCell(int col, int row, const QRectF& rect, print::PageCanvas& canvas);
  void GmGridPrint1GridNewPage();

  void fillPrinters();
  void showCurrentPage();
  void enableNavigation();
  void setPaperEditsEditable(bool editable);
  void printPages(int from, int to);
  void printMemo(QWidget* memo, const std::vector<std::string>& lines, int step, int x, int y);
  void printCheckList(forms::CheckListBox* list, int x, int y);
  void drawBounds(QWidget* control, int x, int y);

  std::vector<std::string> printerNames_;  // system printers (UTF-8), in the combo's order
  int originShift_ = 0;  // how far memo breaking has moved the origin of the controls being printed
};

}  // namespace varnel
