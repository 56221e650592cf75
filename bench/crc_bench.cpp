// Speed of the CRC kernels on data in the caches, of joining the CRCs of
// pieces, of summing a buffer on several threads, and of reading a cached
// file for the CRC in blocks of several sizes against the program's reader
// on 1 to 8 threads.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "checksum/crc.h"
#include "checksum/crc_combine.h"
#include "checksum/crc_kernels.h"
#include "platform/dos_platform.h"
#include "platform/posix/posix_screen.h"
#include "reading/file_queue.h"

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

// A buffer of 256 MiB in memory summed by state.range(0) threads, in chunks
// of 4 MiB taken in turn, the chunk CRCs joined in order: how the CRC itself
// scales with threads, without any reading.
void ThreadedBufferCrc(benchmark::State& state) {
  const unsigned threads = static_cast<unsigned>(state.range(0));
  constexpr std::size_t kSize = std::size_t{256} << 20;
  constexpr std::size_t kChunk = std::size_t{4} << 20;
  static const std::vector<std::uint8_t> data = RandomBytes(kSize);
  std::vector<std::uint16_t> crcs(kSize / kChunk);
  for (auto _ : state) {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      for (std::size_t c; (c = next++) < crcs.size();) {
        crcs[c] = UpdateCrc(0, data.data() + c * kChunk, kChunk);
      }
    };
    std::vector<std::thread> pool;
    for (unsigned i = 1; i < threads; ++i) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    std::uint16_t crc = 0;
    for (std::uint16_t part : crcs) crc = CombineCrc(crc, part, kChunk);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kSize));
}

// The program's own reading of the cached file through the DOS view, as a
// walk asks for it, with state.range(0) threads (1: on the walk's thread).
void FileCrcQueueOnCachedFile(benchmark::State& state) {
  CachedFile& file = TheCachedFile();
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::unique_ptr<Screen> screen = MakeTeletypeScreen(null_fd);
  HostOptions options;
  options.screen = screen.get();
  std::unique_ptr<Host> host = MakeHost(std::move(options));
  DosPlatform platform(*host);
  const std::string path = "C:" + file.path().string();
  for (auto _ : state) {
    bool named = false;
    FileQueue queue(
        platform,
        [&](QueuedFile& next) {
          if (named) return false;
          named = true;
          next.path = path;
          return true;
        },
        static_cast<unsigned>(state.range(0)));
    queue.Next();
    benchmark::DoNotOptimize(queue.Crc());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
  ::close(null_fd);
}

bool RegisterAll() {
  // The kernel that UpdateCrc uses here, for the output's header and for
  // bench/compare.py.
  benchmark::AddCustomContext("velt_crc_kernel", ActiveCrcKernel().name);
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
  for (const char* name : {"ThreadedBufferCrc", "FileCrcQueueOnCachedFile"}) {
    benchmark::RegisterBenchmark(name, std::string(name) == "ThreadedBufferCrc"
                                           ? ThreadedBufferCrc
                                           : FileCrcQueueOnCachedFile)
        ->DenseRange(1, 8)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return true;
}

const bool registered = RegisterAll();

}  // namespace
}  // namespace velt
