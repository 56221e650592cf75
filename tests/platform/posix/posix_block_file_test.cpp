// The block reading of a POSIX host file, for the CRC.
#include "platform/posix/posix_block_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "checksum/crc.h"
#include "checksum/crc_kernels.h"
#include "support/reference_crc.h"
#include "support/test_platform.h"

namespace velt {
namespace {

namespace fs = std::filesystem;
using testing::BitwiseCrc;
using testing::RandomText;
using testing::TempDir;

// Everything from offset to the end, in reads of block bytes.
std::string ReadFrom(HostBlockFile& file, std::uint64_t offset, std::size_t block) {
  std::string all;
  std::vector<std::uint8_t> buffer(block);
  for (;;) {
    const HostTransfer done = file.ReadAt(offset, buffer.data(), block);
    EXPECT_EQ(done.error, 0);
    if (done.count == 0) return all;
    all.append(reinterpret_cast<const char*>(buffer.data()), done.count);
    offset += done.count;
  }
}

TEST(PosixBlockFileTest, ReadsAtAnyOffsetWhateverTheSize) {
  TempDir dir;
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{65537},
                           (std::size_t{5} << 20) + 123}) {
    const std::string contents = RandomText(size, static_cast<std::uint32_t>(size));
    const auto path = dir.Write("FILE.BIN", contents);
    OpenResult<HostBlockFile> file = OpenPosixBlockFile(path.string());
    ASSERT_TRUE(file) << size;
    EXPECT_EQ(file.opened->Size(), size);
    EXPECT_TRUE(ReadFrom(*file.opened, 0, 65536) == contents) << size;
    EXPECT_TRUE(ReadFrom(*file.opened, size / 3, 4096) == contents.substr(size / 3)) << size;
    EXPECT_EQ(file.opened->Close(), 0);
  }
}

// A file just read looks cached; one whose pages were let go does not,
// where the file system lets them go (tmpfs keeps them); an empty file never.
TEST(PosixBlockFileTest, LooksCachedOnlyWhenThePageCacheHoldsTheFile) {
  TempDir dir;
  const auto path = dir.Write("CACHED.BIN", RandomText(std::size_t{1} << 20, 7));
  {
    // Where reads cannot be asked not to wait (qemu-aarch64 7 has no
    // preadv2, and the C library then refuses RWF_NOWAIT), no file looks
    // cached: the host then reads every one as if from the disk.
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char byte;
    struct iovec vector = {&byte, 1};
    const bool refused =
        ::preadv2(fd, &vector, 1, 0, RWF_NOWAIT) < 0 && (errno == ENOSYS || errno == EOPNOTSUPP);
    ::close(fd);
    if (refused) GTEST_SKIP() << "no reads with RWF_NOWAIT here: nothing ever looks cached";
  }
  OpenResult<HostBlockFile> file = OpenPosixBlockFile(path.string());
  ASSERT_TRUE(file);
  ReadFrom(*file.opened, 0, 65536);
  EXPECT_TRUE(file.opened->LooksCached());

  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::fsync(fd), 0);
  ASSERT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
  char byte;
  struct iovec vector = {&byte, 1};
  const bool dropped = ::preadv2(fd, &vector, 1, 0, RWF_NOWAIT) < 0;
  ::close(fd);
  if (dropped) {
    EXPECT_FALSE(file.opened->LooksCached());
  }

  OpenResult<HostBlockFile> empty = OpenPosixBlockFile(dir.Write("EMPTY.BIN", "").string());
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty.opened->LooksCached());
}

TEST(PosixBlockFileTest, ThreadsReadOneFileAtOnce) {
  TempDir dir;
  const std::string contents = RandomText(std::size_t{8} << 20, 3);
  const auto path = dir.Write("SHARED.BIN", contents);
  OpenResult<HostBlockFile> file = OpenPosixBlockFile(path.string());
  ASSERT_TRUE(file);
  constexpr std::size_t kPart = std::size_t{1} << 20;
  std::vector<std::string> parts(contents.size() / kPart);
  std::vector<std::thread> readers;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    readers.emplace_back([&, i] {
      std::vector<std::uint8_t> buffer(kPart);
      for (std::size_t at = 0; at < kPart;) {
        const HostTransfer done =
            file.opened->ReadAt(i * kPart + at, buffer.data() + at, kPart - at);
        if (done.error != 0 || done.count == 0) return;
        at += done.count;
      }
      parts[i].assign(buffer.begin(), buffer.end());
    });
  }
  for (std::thread& reader : readers) reader.join();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    EXPECT_TRUE(parts[i] == contents.substr(i * kPart, kPart)) << "part " << i;
  }
}

// A duplicate made on another thread reads the file that was opened, after
// its name went to another file: between threads of one table of
// descriptors, and between threads with tables of their own (as the host's
// reading threads have where the kernel lets a duplicate be taken across),
// the opener's table holding the descriptor until then.
TEST(PosixBlockFileTest, DuplicateOnAnotherThreadReadsTheFileThatWasOpened) {
  const std::string contents = RandomText(300000, 5);
  for (const bool own_tables : {false, true}) {
    if (own_tables && !ThreadsMayHaveOwnTables()) {
      std::printf("no duplicates across tables of descriptors here\n");
      continue;
    }
    TempDir dir;
    const auto path = dir.Write("FIRST.BIN", contents);
    const auto other = dir.Write("OTHER.BIN", RandomText(300000, 6));
    // Run on a thread with a table of its own when own_tables is set.
    auto on_thread = [own_tables](const std::function<void()>& body) {
      std::thread([&] {
        if (own_tables) {
          ASSERT_EQ(::close_range(3, ~0u, CLOSE_RANGE_UNSHARE), 0);
        }
        body();
      }).join();
    };
    OpenResult<HostBlockFile> file;
    std::mutex mutex;
    std::condition_variable opened_cv;
    std::condition_variable done_cv;
    bool opened = false;
    bool done = false;
    // The opener keeps its thread, and with it its table, until the reader
    // is done.
    std::thread opener([&] {
      if (own_tables) {
        EXPECT_EQ(::close_range(3, ~0u, CLOSE_RANGE_UNSHARE), 0);
      }
      file = OpenPosixBlockFile(path.string(), own_tables);
      std::unique_lock lock(mutex);
      opened = true;
      opened_cv.notify_all();
      done_cv.wait(lock, [&] { return done; });
      if (file) {
        EXPECT_EQ(file.opened->Close(), 0);
      }
    });
    {
      std::unique_lock lock(mutex);
      opened_cv.wait(lock, [&] { return opened; });
    }
    ASSERT_TRUE(file) << file.error;
    fs::rename(other, path);
    on_thread([&] {
      OpenResult<HostBlockFile> copy = file.opened->Duplicate();
      ASSERT_TRUE(copy) << copy.error << (own_tables ? ", own tables" : ", one table");
      EXPECT_EQ(copy.opened->Size(), contents.size());
      EXPECT_EQ(copy.opened->Identity(), file.opened->Identity());
      EXPECT_TRUE(ReadFrom(*copy.opened, 0, 65536) == contents)
          << (own_tables ? "own tables" : "one table");
      EXPECT_EQ(copy.opened->Close(), 0);
    });
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    done_cv.notify_all();
    opener.join();
  }
}

// Only a regular file opens, and the open never waits: whatever else the
// name holds now is a file that is gone.
TEST(PosixBlockFileTest, OnlyARegularFileOpensAndNothingWaits) {
  TempDir dir;
  fs::create_directory(dir.path() / "FOLDER");
  ASSERT_EQ(::mkfifo((dir.path() / "FIFO").c_str(), 0666), 0);
  fs::create_symlink("/dev/zero", dir.path() / "ZERO");
  fs::create_symlink(dir.path() / "NOWHERE", dir.path() / "BROKEN");
  for (const char* name : {"MISSING", "FOLDER", "FIFO", "ZERO", "BROKEN"}) {
    const auto start = std::chrono::steady_clock::now();
    OpenResult<HostBlockFile> file = OpenPosixBlockFile((dir.path() / name).string());
    EXPECT_FALSE(file) << name;
    EXPECT_EQ(file.error, dos_error::kFileNotFound) << name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << name;
  }
}

// A file under another program's write lease is reported busy at once: the
// open starts the lease's break and leaves the waiting to the caller.
TEST(PosixBlockFileTest, FileUnderALeaseIsBusy) {
  TempDir dir;
  const auto path = dir.Write("LEASED.TXT", "abc");
  const int holder = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ::signal(SIGIO, SIG_IGN);  // the notice of the break
  if (::fcntl(holder, F_SETLEASE, F_WRLCK) != 0) {
    ::close(holder);
    GTEST_SKIP() << "no leases on this file system";
  }
  OpenResult<HostBlockFile> file = OpenPosixBlockFile(path.string());
  EXPECT_FALSE(file);
  EXPECT_EQ(file.error, kHostBusy);
  ::fcntl(holder, F_SETLEASE, F_UNLCK);
  ::close(holder);
  ::signal(SIGIO, SIG_DFL);
  EXPECT_TRUE(OpenPosixBlockFile(path.string()));
}

// CRC of n zero bytes from register r: r * x^(8n) mod G, worked out by
// squaring and multiplying polynomials, independently of every kernel.
std::uint16_t CrcOverZeros(std::uint16_t r, std::uint64_t n) {
  auto multiply_mod = [](std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (int bit = 15; bit >= 0; --bit) {
      product <<= 1;
      if (product & 0x10000) product ^= 0x11021;
      if (b & (1u << bit)) product ^= a;
    }
    return product;
  };
  std::uint32_t result = r;
  std::uint32_t power = 1u << 8;  // x^8: one zero byte
  for (std::uint64_t e = n; e != 0; e >>= 1) {
    if (e & 1) result = multiply_mod(result, power);
    power = multiply_mod(power, power);
  }
  return static_cast<std::uint16_t>(result);
}

TEST(CrcOverZerosTest, AgreesWithTheTableOnShortRuns) {
  const std::vector<std::uint8_t> zeros(3000, 0);
  for (std::size_t n : {0, 1, 2, 17, 1000, 2999}) {
    EXPECT_EQ(CrcOverZeros(0x9DD6, n), UpdateCrcTable(0x9DD6, zeros.data(), n)) << n;
  }
}

// Reads reach beyond 4 GiB: a sparse file of 5 GiB with text at both ends.
// Not in the default run: the kernel zero-fills 5 GiB of page cache for the
// holes, which takes from 2 to 20 seconds depending on the machine. Run it
// with --gtest_also_run_disabled_tests.
TEST(PosixBlockFileTest, DISABLED_CoversAFileBeyondFourGibibytes) {
  TempDir dir;
  const auto path = dir.Write("HUGE.BIN", "abc");
  constexpr std::uint64_t kSize = (std::uint64_t{5} << 30) + 6;
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kSize - 3)), 0);
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "xyz", 3), 3);
    ::close(fd);
  }
  const std::uint16_t expected = BitwiseCrc(CrcOverZeros(BitwiseCrc(0, "abc"), kSize - 6), "xyz");
  OpenResult<HostBlockFile> file = OpenPosixBlockFile(path.string());
  ASSERT_TRUE(file);
  std::vector<std::uint8_t> buffer(1 << 20);
  std::uint16_t crc = 0;
  std::uint64_t total = 0;
  for (HostTransfer done;
       (done = file.opened->ReadAt(total, buffer.data(), buffer.size())).count;) {
    crc = UpdateCrc(crc, buffer.data(), done.count);
    total += done.count;
  }
  EXPECT_EQ(total, kSize);
  EXPECT_EQ(crc, expected);
}

}  // namespace
}  // namespace velt
