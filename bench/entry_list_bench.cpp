// Filling the entry list: from the directory search, where every computed
// line is parsed and put in name order, and from a large verification file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "entries/entry_list.h"
#include "entries/verify_reader.h"
#include "platform/platform.h"
#include "platform/text_reader.h"

namespace {

// Distinct listing lines for n files, in name order or shuffled (with a
// fixed generator state, so every run uses the same sequence).
std::vector<velt::Text<80>> ListingLines(std::size_t n, bool shuffled) {
  std::vector<velt::Text<80>> lines;
  lines.reserve(n);
  char buffer[32];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(buffer, sizeof buffer, "  F%07zu.DAT  %04zX", i, i & 0xFFFF);
    lines.emplace_back(buffer);
  }
  if (shuffled) {
    std::mt19937 generator(20240611);
    std::shuffle(lines.begin(), lines.end(), generator);
  }
  return lines;
}

// Arguments: the number of lines, and 1 for a shuffled order.
void BM_InsertComputedLines(benchmark::State& state) {
  const auto lines = ListingLines(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    velt::EntryList list;
    for (const auto& line : lines) list.AddComputedLine(line);
    benchmark::DoNotOptimize(list.Size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InsertComputedLines)
    ->ArgNames({"lines", "shuffled"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

// A verification file held in memory, read by the channels' reading rule.
class InMemoryVerifyFile : public velt::TextChannel {
 public:
  explicit InMemoryVerifyFile(std::string bytes) : source_(std::move(bytes)), reader_(source_) {}
  void Write(std::string_view) override {}
  bool Eof() override { return reader_.Eof(); }
  void ReadLn(std::string& line, std::size_t limit) override { reader_.ReadLn(line, limit); }
  void Close() override {}

 private:
  velt::StringSource source_;
  velt::TextReader reader_;
};

// A listing of n files with its heading lines, CR LF line ends and, now and
// then, a line too long to keep whole.
std::string VerifyFileBytes(std::size_t n, bool shuffled) {
  std::string bytes =
      "\r\nIn directory C:\\DATA\r\n  File Name     CRC \r\n  ------------  ----\r\n";
  std::size_t count = 0;
  for (const auto& line : ListingLines(n, shuffled)) {
    bytes.append(line.View());
    if (++count % 1000 == 0) bytes.append(300, '-');
    bytes.append("\r\n");
  }
  return bytes;
}

void BM_LoadVerifyFile(benchmark::State& state) {
  const std::string bytes =
      VerifyFileBytes(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    InMemoryVerifyFile file(bytes);
    velt::EntryList list;
    velt::LoadVerifyFile(file, list);
    benchmark::DoNotOptimize(list.Size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_LoadVerifyFile)
    ->ArgNames({"lines", "shuffled"})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
