// How fast texts cross between Big5 and UTF-8: the form layer converts every
// cell it shows, so a report grid of thousands of rows leans on this.
#include <benchmark/benchmark.h>

#include "platform/big5_text.h"

static void BM_Utf8ToBig5_ProductName(benchmark::State& state) {
  const std::string name = "不鏽鋼保溫杯 500ml 霧面銀";
  for (auto _ : state) benchmark::DoNotOptimize(varnel::utf8ToBig5(name));
}
BENCHMARK(BM_Utf8ToBig5_ProductName);

static void BM_Big5ToUtf16_ProductName(benchmark::State& state) {
  const std::string name = varnel::big5("不鏽鋼保溫杯 500ml 霧面銀");
  for (auto _ : state) benchmark::DoNotOptimize(varnel::big5ToUtf16(name));
}
BENCHMARK(BM_Big5ToUtf16_ProductName);

BENCHMARK_MAIN();
