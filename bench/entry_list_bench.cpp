// Filling the entry list from the directory search: every computed line is
// parsed and put in name order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "driver/text.h"
#include "entries/entry_list.h"

namespace {

// Distinct listing lines for n files in a shuffled order (fixed generator
// state, so every run inserts the same sequence).
std::vector<velt::Text<80>> ShuffledLines(std::size_t n) {
  std::vector<velt::Text<80>> lines;
  lines.reserve(n);
  char buffer[32];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(buffer, sizeof buffer, "  F%07zu.DAT  %04zX", i, i & 0xFFFF);
    lines.emplace_back(buffer);
  }
  std::mt19937 generator(20240611);
  std::shuffle(lines.begin(), lines.end(), generator);
  return lines;
}

void BM_InsertComputedLines(benchmark::State& state) {
  const auto lines = ShuffledLines(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    velt::EntryList list;
    for (const auto& line : lines) list.AddComputedLine(line);
    benchmark::DoNotOptimize(list.Size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InsertComputedLines)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
