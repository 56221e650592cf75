// The CRC itself: its table, its text form and every kernel against a
// bit-by-bit reference that shares no code with them.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "checksum/crc.h"
#include "checksum/crc_kernels.h"
#include "checksum/crc_math.h"
#include "support/reference_crc.h"

namespace velt {

// gtest names the kernel in failure messages.
void PrintTo(const CrcKernel& kernel, std::ostream* os) {
  *os << kernel.name;
}

namespace {

using testing::BitwiseCrc;
using testing::RandomBytes;

const std::uint8_t* Bytes(std::string_view s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

struct WorkedValue {
  std::string_view contents;
  std::uint16_t crc;
  std::string_view text;
};
constexpr WorkedValue kWorkedValues[] = {
    {"", 0x0000, "0000"},
    {"A", 0x58E5, "58E5"},
    {"abc", 0x9DD6, "9DD6"},
    {"123456789", 0x31C3, "31C3"},
};

TEST(CrcTableTest, HoldsTheStandardEntries) {
  EXPECT_EQ(CrcTable[0], 0x0000);
  EXPECT_EQ(CrcTable[1], 0x1021);
  EXPECT_EQ(CrcTable[2], 0x2042);
  EXPECT_EQ(CrcTable[128], 0x9188);
  EXPECT_EQ(CrcTable[255], 0x1EF0);
  for (unsigned i = 0; i < 256; ++i) {
    const std::uint8_t byte = static_cast<std::uint8_t>(i);
    EXPECT_EQ(CrcTable[i], BitwiseCrc(0, &byte, 1)) << "entry " << i;
  }
}

TEST(CrcTextTest, FourUpperCaseDigitsHighByteFirst) {
  struct Case {
    std::uint16_t crc;
    std::string_view text;
  };
  for (const Case& c : {Case{0x0A05, "0A05"}, Case{0x0000, "0000"}, Case{0xFFFF, "FFFF"},
                        Case{0xABCD, "ABCD"}, Case{0x31C3, "31C3"}, Case{0x00F0, "00F0"}}) {
    EXPECT_EQ(CrcText(c.crc).View(), c.text);
  }
  EXPECT_EQ(HexByte(0x0F).View(), "0F");
  EXPECT_EQ(HexByte(0xA0).View(), "A0");
}

TEST(CrcTextTest, WorkedValuesThroughUpdateCrc) {
  for (const WorkedValue& v : kWorkedValues) {
    const std::uint16_t crc = UpdateCrc(0, Bytes(v.contents), v.contents.size());
    EXPECT_EQ(crc, v.crc) << '"' << v.contents << '"';
    EXPECT_EQ(CrcText(crc).View(), v.text);
  }
}

TEST(CrcMathTest, FoldingAndBarrettConstants) {
  // Values worked out by hand for a fold across one 128-bit lane.
  EXPECT_EQ(crc_math::FoldAcross(128).low, std::uint64_t{0xEB23} << 48);
  EXPECT_EQ(crc_math::FoldAcross(128).high, std::uint64_t{0x10E2} << 48);
  EXPECT_EQ(crc_math::BarrettQuotient(), 0x88981A38D020D9A1u);
  // The CRC of the byte 0x80 followed by k zero bytes is x^(7 + 8k + 16)
  // mod G.
  for (unsigned k = 0; k < 40; ++k) {
    std::vector<std::uint8_t> bytes(k + 1, 0);
    bytes[0] = 0x80;
    EXPECT_EQ(crc_math::XPowerMod(8 * k + 23), BitwiseCrc(0, bytes.data(), bytes.size())) << k;
  }
}

// Asked for while the test program's static objects are made, before any
// test runs and maybe before the objects of the library's own files.
const std::uint16_t kCrcAtStartUp = UpdateCrc(0, Bytes("123456789"), 9);
const CrcKernel* const kKernelAtStartUp = &ActiveCrcKernel();

TEST(CrcKernelChoiceTest, ChosenForACrcAskedForAtStartUp) {
  EXPECT_EQ(kCrcAtStartUp, 0x31C3);
  EXPECT_EQ(kKernelAtStartUp, &ActiveCrcKernel());
}

TEST(CrcKernelChoiceTest, ActiveKernelIsSupportedAndIsTheFastest) {
  const CrcKernel& active = ActiveCrcKernel();
  EXPECT_TRUE(active.supported());
  for (const CrcKernel& kernel : CrcKernels()) {
    if (&kernel > &active) {
      EXPECT_FALSE(kernel.supported()) << kernel.name;
    }
  }
  std::vector<std::uint8_t> data = RandomBytes(5000, 7);
  EXPECT_EQ(UpdateCrc(0x1234, data.data(), data.size()),
            BitwiseCrc(0x1234, data.data(), data.size()));
}

class CrcKernelTest : public ::testing::TestWithParam<CrcKernel> {
 protected:
  void SetUp() override {
    // Said in the output: a kernel skipped here is not tested by this run.
    if (!GetParam().supported()) {
      GTEST_SKIP() << GetParam().name << " NOT TESTED: this CPU lacks " << GetParam().needs;
    }
  }
  std::uint16_t Update(std::uint16_t crc, const std::uint8_t* data, std::size_t n) {
    return GetParam().update(crc, data, n);
  }
};

TEST_P(CrcKernelTest, WorkedValues) {
  for (const WorkedValue& v : kWorkedValues) {
    EXPECT_EQ(Update(0, Bytes(v.contents), v.contents.size()), v.crc) << '"' << v.contents << '"';
  }
}

TEST_P(CrcKernelTest, EveryLengthAtEveryOffset) {
  constexpr std::size_t kMaxLength = 1100;
  constexpr std::size_t kOffsets = 64;
  const std::vector<std::uint8_t> data = RandomBytes(kMaxLength + kOffsets, 1);
  for (std::size_t offset = 0; offset < kOffsets; ++offset) {
    const std::uint16_t start = static_cast<std::uint16_t>(0xB00F + 977 * offset);
    const std::uint8_t* p = data.data() + offset;
    std::uint16_t expected = start;  // the reference over the first `length` bytes
    for (std::size_t length = 0; length <= kMaxLength; ++length) {
      const std::uint16_t got = Update(start, p, length);
      if (got != expected) {
        ADD_FAILURE() << "offset " << offset << " length " << length;
        return;
      }
      expected = BitwiseCrc(expected, p + length, 1);
    }
  }
}

TEST_P(CrcKernelTest, LongRunsAndAllOnes) {
  for (std::size_t n : {4096u, 65536u + 77u, 1u << 20}) {
    const std::vector<std::uint8_t> data = RandomBytes(n, static_cast<std::uint32_t>(n));
    EXPECT_EQ(Update(0xFFFF, data.data(), n), BitwiseCrc(0xFFFF, data.data(), n)) << n;
    const std::vector<std::uint8_t> ones(n, 0xFF);
    EXPECT_EQ(Update(0, ones.data(), n), BitwiseCrc(0, ones.data(), n)) << n;
  }
}

TEST_P(CrcKernelTest, RandomSplitsGiveTheWholeBuffersCrc) {
  const std::vector<std::uint8_t> data = RandomBytes(40000, 2);
  const std::uint16_t whole = BitwiseCrc(0, data.data(), data.size());
  std::mt19937 generator(3);
  for (int round = 0; round < 50; ++round) {
    // Pieces from a byte to a few kilobytes, so every kernel path meets
    // every other at a seam.
    std::uint16_t crc = 0;
    std::size_t at = 0;
    while (at < data.size()) {
      const std::size_t piece = std::min<std::size_t>(
          data.size() - at,
          std::uniform_int_distribution<std::size_t>(0, round % 2 ? 600 : 5000)(generator));
      crc = Update(crc, data.data() + at, piece);
      at += piece;
    }
    ASSERT_EQ(crc, whole) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(AllKernels, CrcKernelTest, ::testing::ValuesIn(CrcKernels()),
                         [](const ::testing::TestParamInfo<CrcKernel>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace velt
