#pragma once
// What the four report forms share: the report grid (drawing, the title-click
// sort that keeps the totals row last), running one report over the borrowed
// connection, printing through the print preview, export to a workbook, the
// goods-out drill-down and the help page.
//
// A report is read whole before anything changes: when the server refuses it
// the form shows the server's text, when the exchange fails or the reply is
// broken it says "無法連線, 請從新連線."; either way it keeps its grid,
// caption and header line. Only then does the form set its kind, caption and
// alignment and show the table.
//
// The form keeps the report's table; the grid is a view of it (its rows are
// the table's, report_grid_rows.h) and holds no cell. The sort, the totals
// row, the drill-downs, the printout and the export all read the table.
//
// REQUIRES: `connection` is set by the creator before a report runs; it is
// borrowed from the main window and outlives the form. The program-wide
// companyName and startupDir are those of the login.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/models/report_rules.h"
#include "client/reports/report_grid_rows.h"
#include "client/requests/read_answer.h"
#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/forms/string_grid.h"


namespace varnel {

class ClientSession;
class TDetailReportForm;
using reports::ReportKind;
using reports::ReportTable;

class ReportFormBase : public forms::Form {
 public:
  ClientSession* connection = nullptr;  // borrowed, see REQUIRES
  int reportType = 0;                   // the system's report number (1 goods out, 2 goods in ...)
  int lastLeftColumn = 0;               // columns after it are drawn and printed right-aligned
  std::string headerNote;               // third header line of the printout
  forms::StringGrid* grid = nullptr;

  ReportKind kind() const { return table_->kind(); }
  // The report shown; an empty table before the first.
  const ReportTable& table() const { return *table_; }
  // The table's data row that grid row r shows; none for the titles and the
  // totals row.
  std::optional<int> dataRowAt(int gridRow) const { return rows_->dataRowAt(gridRow); }

  // Whether a title click sorts the grid; public for the tests.
  void gridCanSort(int col, bool& canSort);

 protected:
  explicit ReportFormBase(QWidget* owner);

  // The grid, aligned to fill what the panels leave.
  void buildGrid();
  // The same, with a double click on a cell handed to onCell(col, row): the
  // summary forms open the details behind a figure that way.
  void buildGrid(std::function<void(int col, int row)> onCell);
  // The blue line that says so, hidden until a report with details is shown.
  forms::Label* addDetailHint(QWidget* panel, int left);
  // Today, from its first second to its last.
  static void showToday(forms::DateTimePicker* from, forms::DateTimePicker* to);
  // Controls of the panels along the top, in the order a person reads them.
  forms::Panel* addTopPanel(int height);
  forms::Label* addLabel(QWidget* panel, int left, int top, int width, const char* caption);
  forms::Button* addButton(QWidget* panel, int left, int top, int width, const char* caption,
                           const char* hint = nullptr);
  // "日期由:" from "至" to, at the left of the panel's first line.
  void addPeriodPickers(QWidget* panel, forms::DateTimePicker*& from, forms::DateTimePicker*& to);

  // The table of a report request (client/requests/report_request.h); none
  // after telling why there is none: the server's text for a refusal, else
  // "無法連線, 請從新連線.".
  ReadAnswer<ReportTable> shown(ReadAnswer<ReportTable> table);

  // Shows the table: the grid's columns, widths, rows and fixed title row
  // become the table's.
  void fillGrid(ReportTable table);

  // Prints the grid under the header (companyName, subtitle, third line),
  // landscape when it is wider than 701 px.
  void printReport(const std::string& subtitle, const std::string& third, bool cellLines);
  // Writes every column a person sees into a workbook chosen by the user.
  void exportReport();

  // The goods-out documents behind a figure ("SO_PRODUCT"): asks the server,
  // fills a detail form and shows it when it holds a document.
  void showGoodsOutDetail(const std::string& caption, time_t from, time_t to, const std::string& branchName,
                          const std::string& productOidText);

  void openHelp(const char* page);

  // The printout's date texts.
  static std::string periodText(time_t from, time_t to);  // "由<from>至<to>"

 private:
  void gridDrawCell(int col, int row, bool selected, forms::CellStyle& style);

  std::shared_ptr<const ReportTable> table_;  // never null: the report the grid shows
  std::shared_ptr<ReportGridRows> rows_;      // never null: the grid's rows, over table_
};

}  // namespace varnel
