// The CRC table, the register carried over bytes by the chosen kernel, and
// the text form of a CRC.
#include "checksum/crc.h"

#include <array>
#include <cstdint>

#include "checksum/crc_kernels.h"
#include "checksum/crc_math.h"

namespace velt {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

// Computed by the compiler: the table is constant data in the binary.
constexpr std::array<std::uint16_t, 256> CrcTable = crc_math::BuildCrcTable();

std::uint16_t UpdateCrc(std::uint16_t crc, const std::uint8_t* data, std::size_t n) {
  static const CrcKernelFunction update = ActiveCrcKernel().update;
  return update(crc, data, n);
}

Text<2> HexByte(std::uint8_t value) {
  const char digits[2] = {kHexDigits[value / 16], kHexDigits[value % 16]};
  return Text<2>(std::string_view(digits, 2));
}

Text<4> CrcText(std::uint16_t crc) {
  Text<4> text = HexByte(static_cast<std::uint8_t>(crc / 256));
  text.Append(HexByte(static_cast<std::uint8_t>(crc % 256)).View());
  return text;
}

}  // namespace velt
