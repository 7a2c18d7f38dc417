// A stock report of 500,000 products shown in its grid, as the report forms
// show one: the grid given the report's rows and its widths. Once with the
// columns fitted to their widest texts, as the forms show reports, and once
// with every column as set, as reports were shown before they fitted: the
// difference is what fitting costs. The rows are the widest a product has:
// a 13-digit barcode, a long id and name, quantities up to 2,147,483,647.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <climits>
#include <memory>
#include <string>

#include "client/reports/report_grid_rows.h"
#include "client/requests/report_replies.h"
#include "platform/big5_text.h"
#include "platform/forms/application.h"
#include "platform/forms/string_grid.h"
#include "protocol/list_rows.h"
#include "protocol/payload_writer.h"
#include "protocol/report_rows.h"

namespace {

using namespace varnel;

// The report's rows shown with every column as set.
class RowsAsSet : public ReportGridRows {
 public:
  using ReportGridRows::ReportGridRows;
  forms::ColumnFit columnFit(int) const override { return forms::ColumnFit::asSet; }
};

std::shared_ptr<const reports::ReportTable> stockReport(int products) {
  PayloadWriter out;
  const std::string name = big5("不鏽鋼螺絲起子 6 吋 (二十支裝) 附收納盒");
  for (int k = 0; k < products; ++k) {
    const std::string barcode = std::to_string(4710000000000LL + k);
    const std::string id = "P-" + std::to_string(k);
    const std::string productName = name + std::to_string(k);
    const int32_t quantity = static_cast<int32_t>((int64_t{k} * 7919 * 7919) % INT32_MAX);
    writeRow(StockRow{barcode.c_str(), id.c_str(), quantity, productName.c_str()}, out);
  }
  writeEndMarker(out);
  return std::make_shared<const reports::ReportTable>(reports::readStockAtBranch(Reply(std::span(out.data(), out.size())), false));
}

// range(0): products; range(1): 1 fitted, 0 every column as set.
void BM_ShowStockReport(benchmark::State& state) {
  const auto table = stockReport(static_cast<int>(state.range(0)));
  const bool fitted = state.range(1) == 1;
  std::vector<int> widths;
  for (const auto& column : table->columns) widths.push_back(column.width);
  int quantityWidth = 0;
  for (auto _ : state) {
    forms::StringGrid grid(nullptr, "TAdvStringGrid");
    grid.setFontHeight(12);
    grid.resize(1000, 600);
    std::shared_ptr<ReportGridRows> rows =
        fitted ? std::make_shared<ReportGridRows>(table) : std::make_shared<RowsAsSet>(table);
    grid.setRowSource(rows);
    grid.setColWidths(widths);
    grid.setFixedRows(1);
    quantityWidth = grid.shownColWidth(2);
  }
  state.counters["quantity_px"] = quantityWidth;
}
BENCHMARK(BM_ShowStockReport)->Args({500000, 0})->Args({500000, 1})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
  varnel::forms::Application app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
