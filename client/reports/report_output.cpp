// The report forms' printout, workbook export and help page.

#include <sys/stat.h>

#include <memory>

#include "client/forms/client_globals.h"
#include "client/preview/print_preview_form.h"
#include "client/reports/report_form_base.h"
#include "client/preview/tarvo_excel.h"
#include "platform/big5_text.h"
#include "platform/forms/desktop.h"
#include "platform/forms/dialog_helpers.h"
#include "platform/forms/file_dialogs.h"
#include "platform/forms/shell.h"

namespace varnel {

namespace {

std::vector<int> gridWidths(const forms::StringGrid& grid) {
  std::vector<int> widths;
  for (int c = 0; c < grid.colCount(); ++c) widths.push_back(grid.isColumnHidden(c) ? 0 : grid.colWidth(c));
  return widths;
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

void ReportFormBase::printReport(const std::string& subtitle, const std::string& third, bool cellLines) {
  auto preview = std::make_unique<TPrintPreviewForm>(this);
  preview->cellLines = cellLines;
  if (reports::printsLandscape(gridWidths(*grid))) preview->GmPreview1->setOrientation(print::Orientation::landscape);
  preview->printHeader(companyName, subtitle, third);
  preview->printGrid(50, 150, *grid, lastLeftColumn);
  preview->showModal();
}

// Every column a person sees goes to the sheet from column A on, in the order
// the grid shows the rows; quantity cells below the title row as numbers
// (read from the table, or from the totals row's text). The workbook replaces
// an existing file only once it is written whole, so "是" deletes nothing.
void ReportFormBase::exportReport() {
  if (grid->rowCount() == 0) {
    ShowMessageBox(big5("沒有資料."), this);
    return;
  }
  forms::FileDialogRequest request;
  request.filter = "Excel File (*.xlsx)";
  request.defaultSuffix = "xlsx";
  std::optional<std::string> chosen = forms::askSaveFileName(request, this);
  if (!chosen) return;
  std::string fileName = *chosen;
  if (endsWith(fileName, ".xls")) fileName += "x";
  if (!endsWith(fileName, ".xlsx")) fileName += ".xlsx";
  struct stat existing;
  if (stat(fileName.c_str(), &existing) == 0 && !AskYesNo(big5("檔案存在, 取代它嗎?"), this)) return;
  const ReportTable& report = *table_;
  const ReportGridRows& rows = *rows_;
  {
    forms::BusyCursor busy;
    TTarvoExcel excel(fileName);
    excel.setVisible(false);
    const std::vector<int> cols = reports::exportedColumns(kind(), gridWidths(*grid));
    for (int r = 0; r < rows.rowCount(); ++r) {
      const std::optional<int> dataRow = rows.dataRowAt(r);
      for (size_t k = 0; k < cols.size(); ++k) {
        const int c = cols[k];
        std::optional<double> number;
        if (r > 0 && reports::isQuantityColumn(kind(), c, report.colCount())) {
          number = dataRow ? report.number(c, *dataRow) : reports::quantityValue(rows.cell(c, r));
        }
        if (number) {
          excel.setCell(int(k) + 1, r + 1, *number);
        } else {
          excel.setCell(int(k) + 1, r + 1, rows.cell(c, r));
        }
      }
    }
    excel.saveAs(fileName);  // throws when the file cannot be written: no success question follows
    excel.close();
  }
  std::string question = std::to_string(rows.rowCount() - 1) + big5("資料已成功輸出到") + fileName + big5(", 開啟嗎?");
  if (AskYesNo(question, this)) forms::shellOpenFile(fileName);
}

void ReportFormBase::openHelp(const char* page) { openClientHelpPage(startupDir, page); }

}  // namespace varnel
