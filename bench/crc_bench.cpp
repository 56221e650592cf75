// Speed of the CRC kernels on data in the caches, of joining the CRCs of
// pieces, and of reading a cached file for the CRC in blocks of several sizes
// against the program's reader.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "checksum/crc.h"
#include "checksum/crc_combine.h"
#include "checksum/crc_kernels.h"
#include "platform/posix/posix_block_file.h"

namespace velt {
namespace {

std::vector<std::uint8_t> RandomBytes(std::size_t n) {
  std::mt19937_64 generator(12345);
  std::vector<std::uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
  return bytes;
}

void KernelSpeed(benchmark::State& state, CrcKernel kernel) {
  if (!kernel.supported()) {
    state.SkipWithError((std::string("not run: this CPU lacks ") + kernel.needs).c_str());
    return;
  }
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const std::vector<std::uint8_t> data = RandomBytes(n);
  std::uint16_t crc = 0;
  for (auto _ : state) {
    crc = kernel.update(crc, data.data(), n);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(n));
}

// Joining two CRCs across a back part of the given length: one
// multiplication modulo G per bit set in the length.
void CombineSpeed(benchmark::State& state, std::uint64_t back_length) {
  std::uint16_t crc = 0x1D0F;
  for (auto _ : state) {
    crc = CombineCrc(crc, 0x31C3, back_length);
    benchmark::DoNotOptimize(crc);
  }
}

// A buffer summed in pieces, each from a register of 0, and the pieces
// joined in order: the single-thread cost of summing a file in chunks,
// against Crc/ on the whole buffer.
void ChunkedCrc(benchmark::State& state) {
  const std::size_t n = 16 << 20;
  const std::size_t piece = static_cast<std::size_t>(state.range(0));
  const std::vector<std::uint8_t> data = RandomBytes(n);
  for (auto _ : state) {
    std::uint16_t crc = 0;
    for (std::size_t at = 0; at < n; at += piece) {
      const std::size_t length = std::min(piece, n - at);
      crc = CombineCrc(crc, UpdateCrc(0, data.data() + at, length), length);
    }
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(n));
}

// A cached file of 256 MiB, made once and removed at exit.
class CachedFile {
 public:
  CachedFile() {
    path_ = std::filesystem::temp_directory_path() /
            ("velt-bench-" + std::to_string(::getpid()) + ".bin");
    const std::vector<std::uint8_t> chunk = RandomBytes(1 << 20);
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    for (int i = 0; f != nullptr && i < 256; ++i) std::fwrite(chunk.data(), 1, chunk.size(), f);
    if (f != nullptr) std::fclose(f);
    size_ = std::filesystem::file_size(path_);
  }
  ~CachedFile() { std::filesystem::remove(path_); }
  const std::filesystem::path& path() const { return path_; }
  std::uint64_t size() const { return size_; }

 private:
  std::filesystem::path path_;
  std::uint64_t size_ = 0;
};

CachedFile& TheCachedFile() {
  static CachedFile file;
  return file;
}

// read() into one buffer of the given size, then the CRC over it: what the
// block size of the reader is chosen from.
void ReadLoopWithCrc(benchmark::State& state) {
  CachedFile& file = TheCachedFile();
  const std::size_t block = static_cast<std::size_t>(state.range(0));
  std::unique_ptr<std::uint8_t[]> buffer(new (std::align_val_t{64}) std::uint8_t[block]);
  for (auto _ : state) {
    const int fd = ::open(file.path().c_str(), O_RDONLY);
    std::uint16_t crc = 0;
    for (ssize_t n; (n = ::read(fd, buffer.get(), block)) > 0;) {
      crc = UpdateCrc(crc, buffer.get(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

// The same read loop without the CRC: the cost of reading alone.
void ReadLoopOnly(benchmark::State& state) {
  CachedFile& file = TheCachedFile();
  const std::size_t block = static_cast<std::size_t>(state.range(0));
  std::unique_ptr<std::uint8_t[]> buffer(new (std::align_val_t{64}) std::uint8_t[block]);
  for (auto _ : state) {
    const int fd = ::open(file.path().c_str(), O_RDONLY);
    while (::read(fd, buffer.get(), block) > 0) {
    }
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

// The program's own reader (it maps large files in windows).
void PosixBlockFileWithCrc(benchmark::State& state) {
  CachedFile& file = TheCachedFile();
  BlockBuffer buffer;
  for (auto _ : state) {
    std::unique_ptr<BlockReader> reader = OpenPosixBlockFile(file.path(), "BENCH.BIN", buffer);
    std::uint16_t crc = 0;
    for (auto block = reader->ReadBlock(); !block.empty(); block = reader->ReadBlock()) {
      crc = UpdateCrc(crc, block.data(), block.size());
    }
    reader->Close();
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

bool RegisterAll() {
  for (const CrcKernel& kernel : CrcKernels()) {
    benchmark::RegisterBenchmark((std::string("Crc/") + kernel.name).c_str(), KernelSpeed, kernel)
        ->Arg(64)
        ->Arg(4 << 10)
        ->Arg(64 << 10)
        ->Arg(1 << 20);
  }
  struct CombineCase {
    const char* name;
    std::uint64_t back_length;
  };
  for (const CombineCase& c : {CombineCase{"4MiB", std::uint64_t{4} << 20},
                               CombineCase{"4MiB+4095", (std::uint64_t{4} << 20) + 4095},
                               CombineCase{"2^64-1", ~std::uint64_t{0}}}) {
    benchmark::RegisterBenchmark((std::string("CombineCrc/") + c.name).c_str(), CombineSpeed,
                                 c.back_length);
  }
  benchmark::RegisterBenchmark("ChunkedCrc", ChunkedCrc)
      ->Arg(16 << 20)
      ->Arg(4 << 20)
      ->Arg(64 << 10)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("ReadLoopWithCrc", ReadLoopWithCrc)
      ->RangeMultiplier(2)
      ->Range(16 << 10, 1 << 20)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ReadLoopOnly", ReadLoopOnly)
      ->Arg(64 << 10)
      ->Arg(128 << 10)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("PosixBlockFileWithCrc", PosixBlockFileWithCrc)
      ->Unit(benchmark::kMillisecond);
  return true;
}

const bool registered = RegisterAll();

}  // namespace
}  // namespace velt
