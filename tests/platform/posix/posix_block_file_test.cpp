// The block reader of a POSIX host file, for the CRC.
#include "platform/posix/posix_block_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "checksum/crc.h"
#include "checksum/crc_kernels.h"
#include "support/reference_crc.h"
#include "support/test_platform.h"

namespace velt {
namespace {

using testing::BitwiseCrc;
using testing::RandomText;

using testing::TempDir;

// One read buffer for the readers of these tests, which never overlap.
std::unique_ptr<BlockReader> OpenFile(const std::string& host_path, std::string_view dos_name) {
  static BlockBuffer buffer;
  return OpenPosixBlockFile(host_path, dos_name, buffer);
}

// Everything the reader hands out, in order, up to and including the empty
// block that ends the file.
std::string ReadAll(BlockReader& reader) {
  std::string all;
  for (auto block = reader.ReadBlock(); !block.empty(); block = reader.ReadBlock()) {
    all.append(reinterpret_cast<const char*>(block.data()), block.size());
  }
  return all;
}

TEST(PosixBlockFileTest, DeliversEveryByteOnceWhateverTheSize) {
  TempDir dir;
  BlockBuffer buffer;
  // Around the 16 KiB and 64 KiB block sizes, and files that are mapped in
  // windows, the last one partly.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{16384}, std::size_t{16385},
                           std::size_t{65535}, std::size_t{65536}, std::size_t{65537},
                           std::size_t{4} << 20, (std::size_t{9} << 20) + 123}) {
    const std::string contents = RandomText(size, static_cast<std::uint32_t>(size));
    const auto path = dir.Write("FILE.BIN", contents);
    auto reader = OpenFile(path.string(), "FILE.BIN");
    const std::string read = ReadAll(*reader);
    reader->Close();
    ASSERT_EQ(read.size(), size);
    EXPECT_TRUE(read == contents) << "size " << size;
    // The same through the buffer kept from file to file.
    auto shared = OpenPosixBlockFile(path.string(), "FILE.BIN", buffer);
    EXPECT_TRUE(ReadAll(*shared) == contents) << "size " << size << ", kept buffer";
    shared->Close();
  }
}

TEST(PosixBlockFileTest, OpenFailuresAreInputOutputErrorsAtTheDosName) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "SUB");
  try {
    OpenFile((dir.path() / "GONE.TXT").string(), "C:\\GONE.TXT");
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_EQ(e.code, dos_error::kFileNotFound);
    EXPECT_EQ(e.location, "C:\\GONE.TXT");
  }
  // A folder opens but cannot be read.
  try {
    auto reader = OpenFile((dir.path() / "SUB").string(), "C:\\SUB");
    reader->ReadBlock();
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_EQ(e.code, dos_error::kAccessDenied);
    EXPECT_EQ(e.location, "C:\\SUB");
  }
}

// A file that shrinks while a window of it is mapped: the lost pages read
// as zeros and the reader then stops with a read error, instead of the
// process dying of SIGBUS.
TEST(PosixBlockFileTest, FileThatShrinksWhileMappedIsAReadError) {
  TempDir dir;
  const std::string contents = RandomText(16 << 20, 5);
  const auto path = dir.Write("SHRINK.BIN", contents);
  for (off_t new_size : {off_t{1} << 20, off_t{0}}) {
    dir.Write("SHRINK.BIN", contents);
    auto reader = OpenFile(path.string(), "SHRINK.BIN");
    reader->ReadBlock();                // the first block, read()
    auto window = reader->ReadBlock();  // mapped from here on
    ASSERT_GT(window.size(), 1u << 20);
    ASSERT_EQ(::truncate(path.c_str(), new_size), 0);
    // Touch every byte of the window, as the CRC does.
    UpdateCrc(0, window.data(), window.size());
    try {
      reader->ReadBlock();
      FAIL() << "no error after shrinking to " << new_size;
    } catch (const IoError& e) {
      EXPECT_EQ(e.code, dos_error::kDiskReadError);
      EXPECT_EQ(e.location, "SHRINK.BIN");
    }
  }
  // Reading goes on normally afterwards.
  dir.Write("SHRINK.BIN", contents);
  auto reader = OpenFile(path.string(), "SHRINK.BIN");
  EXPECT_TRUE(ReadAll(*reader) == contents);
  reader->Close();
}

TEST(PosixBlockFileTest, FileThatGrowsWhileReadIsReadToItsNewEnd) {
  TempDir dir;
  const std::string contents = RandomText(5 << 20, 6);
  const std::string more = RandomText(1000, 7);
  const auto path = dir.Write("GROW.BIN", contents);
  auto reader = OpenFile(path.string(), "GROW.BIN");
  auto first = reader->ReadBlock();
  std::string read(reinterpret_cast<const char*>(first.data()), first.size());
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
    ::close(fd);
  }
  read += ReadAll(*reader);
  reader->Close();
  EXPECT_TRUE(read == contents + more);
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

// The CRC covers the whole of a file beyond 4 GiB: a sparse file of 5 GiB
// with text at both ends. Not in the default run: the kernel zero-fills
// 5 GiB of page cache for the holes, which takes from 2 to 20 seconds
// depending on the machine. Run it with --gtest_also_run_disabled_tests.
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
  const std::uint16_t expected =
      BitwiseCrc(CrcOverZeros(BitwiseCrc(0, "abc"), kSize - 6), "xyz");
  auto reader = OpenFile(path.string(), "HUGE.BIN");
  std::uint16_t crc = 0;
  std::uint64_t total = 0;
  for (auto block = reader->ReadBlock(); !block.empty(); block = reader->ReadBlock()) {
    crc = UpdateCrc(crc, block.data(), block.size());
    total += block.size();
  }
  reader->Close();
  EXPECT_EQ(total, kSize);
  EXPECT_EQ(crc, expected);
}

}  // namespace
}  // namespace velt
