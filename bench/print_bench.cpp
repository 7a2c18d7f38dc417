// Print preview and export of a long report: laying a 10,000-row grid out
// over pages, and writing it as a workbook and as CSV.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <cstdlib>
#include <unistd.h>

#include "client/preview/grid_export.h"
#include "client/preview/print_preview_form.h"
#include "platform/big5_text.h"
#include "platform/export/table_writers.h"
#include "platform/forms/application.h"

namespace {

using namespace varnel;

// A stock report of rows rows: id, barcode, name, four amounts.
std::unique_ptr<forms::StringGrid> stockGrid(int rows) {
  // Row 0 holds the headers and the data rows run from 1 to rows, so the grid has rows + 1 rows.
  // setCell takes the column first, then the row.
  auto grid = std::make_unique<forms::StringGrid>(nullptr);
  grid->setColCount(7);
  const int widths[] = {1, 110, 220, 90, 90, 90, 110};
  for (int c = 0; c < 7; ++c) {
    grid->setColWidth(c, widths[c]);
    grid->setCell(c, 0, big5("欄") + std::to_string(c));
  }
  grid->setRowCount(rows + 1);
  for (int r = 1; r <= rows; ++r) {
    grid->setCell(0, r, std::to_string(r));
    // The barcode is "4710" followed by 100000 + r, so row 1 gets "4710100001".
    grid->setCell(1, r, "4710" + std::to_string(100000 + r));
    grid->setCell(2, r, big5("貨品名稱") + std::to_string(r));
    // Each amount is r times c with ".50" appended, so row 2, column 3 reads "6.50".
    for (int c = 3; c < 7; ++c) grid->setCell(c, r, std::to_string(r * c) + ".50");
  }
  grid->setFixedRows(1);
  return grid;
}

void BM_PrintGridPages(benchmark::State& state) {
  auto grid = stockGrid(static_cast<int>(state.range(0)));
  int pages = 0;
  for (auto _ : state) {
    // A new form is built on each iteration so that pages do not pile up across iterations. The
    // counter reports the page count of the last iteration.
    TPrintPreviewForm form(nullptr);
    form.GmPreview1->setOrientation(print::Orientation::landscape);
    form.printHeader(big5("台北總公司"), big5("存貨報表"), "");
    form.printGrid(50, 150, *grid, 2);
    pages = form.GmPreview1->pageCount();
  }
  state.counters["pages"] = pages;
}
BENCHMARK(BM_PrintGridPages)->Arg(10000)->Unit(benchmark::kMillisecond);

// range(1): 0 workbook, 1 CSV.
void BM_ExportFile(benchmark::State& state) {
  auto grid = stockGrid(static_cast<int>(state.range(0)));
  // The export table is built once, outside the timed loop, so only the writing of the file is
  // measured.
  const auto table = exportTableOf(print::GridSnapshot::of(*grid), big5("台北總公司"), "", "", 2);
  // mkdtemp rewrites the XXXXXX of this array in place. For that reason dir must be a writable
  // array, and both paths are built after the call.
  char dir[] = "/tmp/varnel-print-bench-XXXXXX";
  // Once SkipWithError has been called, the benchmark loop below runs no iterations.
  if (!mkdtemp(dir)) state.SkipWithError("no temporary folder");
  const std::string xlsx = std::string(dir) + "/report.xlsx";
  const std::string csv = std::string(dir) + "/report.csv";
  for (auto _ : state) {
    if (state.range(1) == 0) {
      exporting::writeXlsx(xlsx, table);
    } else {
      exporting::writeCsv(csv, table);
    }
  }
  // Both names are unlinked whichever format ran. The folder can only be removed once it is empty.
  unlink(xlsx.c_str());
  unlink(csv.c_str());
  rmdir(dir);
}
BENCHMARK(BM_ExportFile)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // This is set before the Application is built, so Qt starts without a display.
  qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
  varnel::forms::Application app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
