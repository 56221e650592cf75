// CombineCrc: the front's register carried across the back's length of zero
// bytes, then the back's own register added.
#include "checksum/crc_combine.h"

#include <array>

#include "checksum/crc_math.h"

namespace velt {

namespace {

// Entry k: x^(8 * 2^k) mod G, the shift across 2^k zero bytes.
constexpr std::array<std::uint16_t, 64> BuildByteShifts() {
  std::array<std::uint16_t, 64> shifts{};
  for (unsigned k = 0; k < 64; ++k) {
    shifts[k] = crc_math::PowerMod(crc_math::XPowerMod(8), std::uint64_t{1} << k);
  }
  return shifts;
}

constexpr std::array<std::uint16_t, 64> kByteShifts = BuildByteShifts();

}  // namespace

std::uint16_t CombineCrc(std::uint16_t crc_front, std::uint16_t crc_back,
                         std::uint64_t back_length) {
  std::uint16_t shifted = crc_front;
  for (unsigned k = 0; back_length != 0; ++k, back_length >>= 1) {
    if (back_length & 1) shifted = crc_math::MultiplyMod(shifted, kByteShifts[k]);
  }
  return static_cast<std::uint16_t>(shifted ^ crc_back);
}

}  // namespace velt
