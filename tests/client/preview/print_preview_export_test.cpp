// The print preview's export: the table built from the printed grid, the
// endings, the overwrite question, failed writes; each file read back by a
// real reader. And the report forms' workbook writer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QUrl>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include "client/preview/grid_export.h"
#include "client/preview/print_preview_form.h"
#include "client/preview/tarvo_excel.h"
#include "platform/export/replaced_file.h"
#include "platform/forms/exception_guard.h"
#include "platform/forms/file_dialogs.h"
#include "platform/forms/shell.h"
#include "platform/forms/test_support.h"
#include "print_preview_fixture.h"
#include "support/temp_dir.h"
#include "support/read_back.h"

namespace varnel {
namespace {

using forms::Form;
using forms::ScriptedResponder;

// Passes the file to test::readBackCells with READ_BACK_SCRIPT; the tests look up entries of row,
// column, s or n, then the text with '|'-joined extras such as a number format or bold,
// tab-separated and zero-based.
std::set<std::string> readBack(const std::string& format, const std::string& path) {
  return test::readBackCells(READ_BACK_SCRIPT, format, path);
}

// True for anything stat can see at the path, a folder included, not only a written file.
bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// ---- the table ----

TEST(GridExportTableTest, HeaderRowsBlankRowsAndNarrowColumnsDropped) {
  // Two data rows under the title row, with an ID column only 1 pixel wide.
  auto grid = test::listGrid(2, 1);
  const auto copy = print::GridSnapshot::of(*grid);
  // The arguments are title, subtitle, third line, then lastLeft 2; the empty subtitle adds no
  // row, which is why rows[1] holds the third line.
  auto table = exportTableOf(copy, big5("公司"), "", " ", 2);
  // "公司" and " " (not trimmed) give rows; two blank rows follow.
  ASSERT_EQ(table.rowCount(), 2 + 2 + 3);
  // Five grid columns less the 1-pixel ID column leave 4.
  ASSERT_EQ(table.columnCount(), 4);
  EXPECT_EQ(table.rows[0][0].text, big5("公司"));
  EXPECT_EQ(table.rows[1][0].text, " ");
  EXPECT_EQ(table.rows[2][0].text, "");
  // Row 4 is the grid's title row, after 2 header rows and 2 blank rows; row 5 is its first data
  // row.
  EXPECT_EQ(table.rows[4][0].text, big5("條碼"));
  EXPECT_EQ(table.rows[5][1].text, big5("貨品1"));
  EXPECT_EQ(table.rows[5][3].text, "1234.50");
  EXPECT_EQ(table.rows[5][3].number, 1234.5);
  EXPECT_FALSE(table.rows[4][3].number);  // the title stays text
  // The grid columns after lastLeft 2 are 數量 and 金額; once the ID column is gone they become
  // exported columns 2 and 3.
  EXPECT_EQ(table.numberColumns, (std::vector<bool>{false, false, true, true}));

  // With no header text there are neither header rows nor blank rows, only the title row and two
  // data rows.
  auto noHeader = exportTableOf(copy, "", "", "", 2);
  EXPECT_EQ(noHeader.rowCount(), 3);
}

TEST(GridExportTableTest, ColumnsKeepTheKindOfTheirGridColumn) {
  // (width of column 0, lastLeftColumn) -> kinds of the exported columns.
  struct Case {
    int col0Width;
    int lastLeft;
    std::vector<bool> numbers;
  };
  // For {1, 1} the dropped ID column shifts grid columns 2 to 4 into exported columns 1 to 3, all
  // numbers; width 80 keeps the ID column, giving five; lastLeft -1 makes every column text, as 4
  // does.
  const Case cases[] = {
      {1, 4, {false, false, false, false}},  // every column text
      {1, 1, {false, true, true, true}},     // the summary table: its first amount column is a number
      {1, 2, {false, false, true, true}},
      {80, 2, {false, false, false, true, true}},
      {5, 0, {true, true, true, true}},      // 5 px prints but is not exported
      {1, -1, {false, false, false, false}},
  };
  for (const auto& c : cases) {
    auto grid = test::listGrid(1, c.col0Width);
    auto table = exportTableOf(print::GridSnapshot::of(*grid), "", "", "", c.lastLeft);
    EXPECT_EQ(table.numberColumns, c.numbers) << c.col0Width << "/" << c.lastLeft;
  }
}

TEST(GridExportTableTest, EndingsPickTheFormat) {
  struct Case {
    const char* name;
    std::optional<std::string> path;
    ExportFormat format;
  };
  // .xls is written as .xlsx and the typed case is kept, so 'a.XLS' gives 'a.XLSx'; .doc is
  // written as RTF; .html, no ending and a bare 'xls' with no dot give no target.
  const Case cases[] = {{"a.xls", "a.xlsx", ExportFormat::workbook}, {"a.XLS", "a.XLSx", ExportFormat::workbook},
                        {"a.xlsx", "a.xlsx", ExportFormat::workbook}, {"a.Csv", "a.Csv", ExportFormat::csv},
                        {"a.htm", "a.htm", ExportFormat::html},       {"a.doc", "a.doc", ExportFormat::rtf},
                        {"a.html", std::nullopt, {}},                 {"a", std::nullopt, {}},
                        {"xls", std::nullopt, {}}};
  for (const auto& c : cases) {
    auto target = exportTargetFor(c.name);
    ASSERT_EQ(target.has_value(), c.path.has_value()) << c.name;
    if (!target) continue;
    EXPECT_EQ(target->path, *c.path);
    EXPECT_EQ(target->format, c.format) << c.name;
  }
}

// ---- the export from the preview ----

class PreviewExportTest : public testing::Test {
 protected:
  // Each hook becomes a recorder: dialog requests are kept and answered with whatever `answer`
  // holds at that moment, opened paths are kept with success reported, and error messages are
  // collected instead of shown.
  void SetUp() override {
    forms::setFileDialogAnswerer([this](forms::FileDialogKind, const forms::FileDialogRequest& request) {
      requests.push_back(request);
      return answer;
    });
    forms::setShellOpener([this](const QUrl& url) {
      opened.push_back(url.toLocalFile().toStdString());
      return true;
    });
    forms::setExceptionDisplay([this](const std::string& message) { errors.push_back(message); });
    grid = test::listGrid(3);
    // Markup, quotes and a comma in one cell, so each writer's escaping must still give the same
    // text back.
    grid->setCell(2, 2, big5("<b>貨品\"2\"</b>, 特價"));
    form.printHeader(big5("台北總公司"), big5("貨品列表"), "");
    form.printGrid(50, 130, *grid, 2);
  }
  // Empties the three hooks, since each captures this fixture, which is gone once the test ends.
  void TearDown() override {
    forms::setFileDialogAnswerer({});
    forms::setShellOpener({});
    forms::setExceptionDisplay({});
  }

  // Presses the export button on the shown form; the steps answer what it asks.
  void exportWith(std::vector<ScriptedResponder::Step> answers) {
    ScriptedResponder responder;
    // Runs once the preview is shown: queues the answers for the boxes the export raises, presses
    // export, then closes the preview with result 2.
    responder.add([&](Form&) {
      for (auto& step : answers) responder.add(step);
      forms::clickAt(form.exportButton);
      form.setModalResult(2);
    });
    form.showModal();
    // Steps this responder posted must not reach the next one, which may
    // live at the same address.
    QCoreApplication::processEvents();
    shown = responder.shown();
    // Zero means every queued answer met a box, so a question the export never asked shows up
    // here.
    EXPECT_EQ(responder.unanswered(), 0);
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    // Entry 0 is the preview itself; each later box gives its first label, or an empty string when
    // it has none.
    for (size_t i = 1; i < shown.size(); ++i) out.push_back(shown[i].labels.empty() ? "" : shown[i].labels[0]);
    return out;
  }

  test::TempDir dir;
  TPrintPreviewForm form{nullptr};
  std::unique_ptr<forms::StringGrid> grid;
  std::optional<std::string> answer;
  std::vector<forms::FileDialogRequest> requests;
  std::vector<std::string> opened;
  std::vector<std::string> errors;
  std::vector<forms::ShownForm> shown;
};

// Result 1 answers yes and 7 answers no to the questions these tests meet.
ScriptedResponder::Step yes() {
  return [](Form& f) { f.setModalResult(1); };
}
ScriptedResponder::Step no() {
  return [](Form& f) { f.setModalResult(7); };
}

TEST_F(PreviewExportTest, EachFormatIsWrittenAndReadsBack) {
  const std::string name = "輸出";
  struct Case {
    const char* chosen;
    const char* written;
    const char* reader;
    std::vector<std::string> cells;
  };
  // Rows 0 and 1 are the header, 2 and 3 blank, 4 the grid title and 6 the second data row: 2 ×
  // 1234.50 = 2468.50, and quantity 3 × 3 = 9, shown as 9.00 in the workbook. Only the workbook
  // keeps numbers, formats and bold; the other readers see text.
  const Case cases[] = {
      {".xls", ".xlsx", "xlsx",
       {"0\t0\ts\t台北總公司", "1\t0\ts\t貨品列表", "4\t0\ts\t條碼", "4\t3\ts\t金額|bold", "6\t0\ts\t04712",
        "6\t1\ts\t<b>貨品\"2\"</b>, 特價", "6\t3\tn\t2468.50|#,##0.00|bold", "7\t2\tn\t9.00|#,##0.00|bold"}},
      {".csv", ".csv", "csv", {"0\t0\ts\t台北總公司", "6\t1\ts\t<b>貨品\"2\"</b>, 特價", "6\t3\ts\t2468.50"}},
      {".htm", ".htm", "html", {"0\t0\ts\t台北總公司", "6\t1\ts\t<b>貨品\"2\"</b>, 特價", "6\t3\ts\t2468.50"}},
      {".doc", ".doc", "rtf", {"0\t0\ts\t台北總公司", "6\t1\ts\t<b>貨品\"2\"</b>, 特價", "6\t3\ts\t2468.50"}},
  };
  for (const auto& c : cases) {
    answer = dir.file(name + c.chosen);
    const std::string written = dir.file(name + c.written);
    // The single yes answers the closing question, which asks whether to open the file, so the
    // shell opener receives the written path.
    exportWith({yes()});
    // 3 is the grid's count of data rows, and the path is the written one, so a chosen .xls shows
    // as .xlsx.
    EXPECT_EQ(messages(), std::vector<std::string>{big5("3 個資料已成功輸出到") + big5(dir.file(name + c.written)) +
                                                   big5(", 開啟嗎?")});
    ASSERT_TRUE(exists(written)) << written;
    auto cells = readBack(c.reader, written);
    for (const auto& line : c.cells) EXPECT_TRUE(cells.count(line)) << c.reader << ": " << line;
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back(), written);
  }
  EXPECT_TRUE(errors.empty());
  ASSERT_FALSE(requests.empty());
  // Only the first dialog request is checked; it offers the four formats, with xlsx as the default
  // suffix.
  EXPECT_EQ(requests[0].filter, big5("Excel File (*.xlsx);;Comma 分隔檔案 (*.csv);;HTML (*.htm);;DOC (*.doc)"));
  EXPECT_EQ(requests[0].defaultSuffix, "xlsx");
}

TEST_F(PreviewExportTest, AnUnknownEndingIsRefusedAndTouchesNothing) {
  for (const char* name : {"old.html", "old"}) {
    answer = dir.file(name);
    std::ofstream(*answer) << "keep";
    // The yes only closes the refusal box; no question about replacing is asked, and the old file
    // keeps its contents.
    exportWith({yes()});
    EXPECT_EQ(messages(), std::vector<std::string>{big5("不支援這種檔案格式, 請用 .xlsx, .csv, .htm 或 .doc.")});
    std::ifstream in(*answer);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
  }
}

TEST_F(PreviewExportTest, AnExistingFileIsReplacedOnlyAfterYes) {
  answer = dir.file("report.csv");
  std::ofstream(*answer) << "old";
  // The file exists, so the replace question comes first, and no keeps the old contents.
  exportWith({no()});
  EXPECT_EQ(messages(), std::vector<std::string>{big5("檔案存在, 取代它嗎?")});
  {
    std::ifstream in(*answer);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
  }
  // Yes replaces the file and no then declines opening it; row 5 is the first data row.
  exportWith({yes(), no()});
  ASSERT_EQ(messages().size(), 2u);
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(readBack("csv", *answer).count("5\t1\ts\t貨品1"));
  EXPECT_TRUE(opened.empty());
}

TEST_F(PreviewExportTest, AFailedWriteIsReportedAndNothingIsLeft) {
  // A folder named like a workbook exists, so the replace question is asked and answered yes, and
  // the write then fails.
  mkdir(dir.file("folder.xlsx").c_str(), 0755);
  for (const std::string& target : {dir.file("missing/report.xlsx"), dir.file("folder.xlsx")}) {
    errors.clear();
    answer = target;
    // The missing folder raises no question, so it gets no steps.
    exportWith(target == dir.file("folder.xlsx") ? std::vector<ScriptedResponder::Step>{yes()}
                                                 : std::vector<ScriptedResponder::Step>{});
    ASSERT_EQ(errors.size(), 1u) << target;
    // rfind at position 0 checks that the message starts with the prefix and the path.
    EXPECT_EQ(errors[0].rfind(big5("無法寫入檔案 ") + target + ": ", 0), 0u) << errors[0];
    for (const auto& m : messages()) EXPECT_EQ(m.find(big5("成功")), std::string::npos);
  }
  EXPECT_TRUE(opened.empty());
  // The override cursor is gone again even after a failed write.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // Only the folder the test made is left.
  EXPECT_EQ(QDir(QString::fromStdString(dir.path())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{"folder.xlsx"});
}

TEST_F(PreviewExportTest, WithoutAGridTheExportIsRefused) {
  // Header only: with no printed grid there is nothing to export.
  TPrintPreviewForm plain(nullptr);
  plain.printHeader(big5("公司"), "", "");
  ScriptedResponder responder;
  responder.add([&](Form&) {
    EXPECT_FALSE(plain.exportButton->visible());
    responder.add(yes());
    // click() presses the hidden button directly, and the refusal box takes the queued yes.
    plain.exportButton->click();
    plain.setModalResult(2);
  });
  plain.showModal();
  ASSERT_EQ(responder.shown().size(), 2u);
  EXPECT_EQ(responder.shown()[1].labels, std::vector<std::string>{big5("無法使用這功能.")});
}

// ---- the report forms' workbook ----

TEST(TarvoExcelTest, GridOfThreeRowsAndFiveColumnsFillsA1ToD3) {
  test::TempDir dir;
  const std::string name = dir.file("報表.xlsx");
  TTarvoExcel excel(name);
  excel.setVisible(false);
  for (int r = 0; r < 3; ++r) {
    // setCell takes column then row, both 1-based: (1, 1) reads back as row 0, column 0, so 格01
    // lands there and 格24 at row 2, column 3.
    for (int c = 1; c < 5; ++c) excel.setCell(c, r + 1, big5("格") + std::to_string(r) + std::to_string(c));
  }
  // Column 2, row 3 held 格22; the number replaces it, so 12 cells remain, and it reads back at row
  // 2, column 1 with the #,##0.00 format.
  excel.setCell(2, 3, 1234.5);
  excel.saveAs(name);
  excel.close();
  auto cells = readBack("xlsx", name);
  EXPECT_EQ(cells.size(), 12u);
  EXPECT_TRUE(cells.count("0\t0\ts\t格01"));
  EXPECT_TRUE(cells.count("2\t3\ts\t格24"));
  EXPECT_TRUE(cells.count("2\t1\tn\t1234.50|#,##0.00"));
}

TEST(TarvoExcelTest, AFailedSaveThrows) {
  test::TempDir dir;
  TTarvoExcel excel(dir.file("missing/report.xlsx"));
  excel.setCell(1, 1, "x");
  // The parent folder does not exist, so the save throws exporting::WriteError.
  EXPECT_THROW(excel.saveAs(dir.file("missing/report.xlsx")), exporting::WriteError);
}

}  // namespace
}  // namespace varnel
