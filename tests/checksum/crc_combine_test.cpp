// CombineCrc against the bit-by-bit reference: random cuts of one buffer,
// a buffer summed in many pieces and joined, and back parts far beyond
// 4 GiB.
#include "checksum/crc_combine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "support/reference_crc.h"

namespace velt {
namespace {

using testing::BitwiseCrc;
using testing::RandomBytes;

TEST(CombineCrcTest, RandomCutsGiveTheWholeBuffersCrc) {
  const std::vector<std::uint8_t> data = RandomBytes(20000, 11);
  std::mt19937 generator(12);
  std::vector<std::size_t> cuts = {0, 1, data.size() - 1, data.size()};
  for (int i = 0; i < 100; ++i) {
    cuts.push_back(std::uniform_int_distribution<std::size_t>(0, data.size())(generator));
  }
  for (std::size_t cut : cuts) {
    const std::uint16_t start = static_cast<std::uint16_t>(generator());
    const std::uint16_t front = BitwiseCrc(start, data.data(), cut);
    const std::uint16_t back = BitwiseCrc(0, data.data() + cut, data.size() - cut);
    EXPECT_EQ(CombineCrc(front, back, data.size() - cut),
              BitwiseCrc(start, data.data(), data.size()))
        << "cut at " << cut << ", start " << start;
  }
}

TEST(CombineCrcTest, PiecesJoinedInOrder) {
  const std::vector<std::uint8_t> data = RandomBytes(100000, 13);
  const std::uint16_t whole = BitwiseCrc(0, data.data(), data.size());
  std::mt19937 generator(14);
  for (int round = 0; round < 20; ++round) {
    std::uint16_t crc = 0;
    for (std::size_t at = 0; at < data.size();) {
      const std::size_t piece = std::min<std::size_t>(
          data.size() - at,
          std::uniform_int_distribution<std::size_t>(0, round % 2 ? 300 : 30000)(generator));
      crc = CombineCrc(crc, BitwiseCrc(0, data.data() + at, piece), piece);
      at += piece;
    }
    ASSERT_EQ(crc, whole) << "round " << round;
  }
}

// Zero bytes carry the register around a cycle: r * x^(8n) mod G repeats
// with the period of x^8 modulo G. The period is found with the reference
// itself, so a run of n zero bytes, however long, is checked through n
// modulo the period.
std::uint64_t ZeroBytePeriod() {
  const std::uint8_t zero = 0;
  std::uint16_t reg = BitwiseCrc(1, &zero, 1);
  std::uint64_t period = 1;
  for (; reg != 1 && period <= 65536; ++period) reg = BitwiseCrc(reg, &zero, 1);
  return period;
}

TEST(CombineCrcTest, BackPartsBeyondFourGibibytes) {
  const std::uint64_t period = ZeroBytePeriod();
  ASSERT_LE(period, 65536u);
  const std::vector<std::uint8_t> front = RandomBytes(77, 15);
  const std::vector<std::uint8_t> tail = RandomBytes(10, 16);
  const std::vector<std::uint8_t> zeros(period, 0);
  const std::uint16_t front_crc = BitwiseCrc(0x1D0F, front.data(), front.size());
  // The back part: `zero_count` zero bytes, then the tail. From a register
  // of 0 the zeros leave it 0.
  const std::uint16_t back_crc = BitwiseCrc(0, tail.data(), tail.size());
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (std::uint64_t zero_count :
       {std::uint64_t{0xFFFFFFFF}, std::uint64_t{1} << 32, (std::uint64_t{1} << 32) + 1,
        (std::uint64_t{5} << 30) + 3, (std::uint64_t{1} << 40) + 12345, period * 1000003,
        (std::uint64_t{1} << 63) + 7, kMax - tail.size()}) {
    const std::uint16_t expected = BitwiseCrc(
        BitwiseCrc(front_crc, zeros.data(), zero_count % period), tail.data(), tail.size());
    EXPECT_EQ(CombineCrc(front_crc, back_crc, zero_count + tail.size()), expected)
        << zero_count << " zero bytes";
  }
}

}  // namespace
}  // namespace velt
