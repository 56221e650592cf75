// The CRC table and the text form of a CRC.
#include "checksum/crc.h"

#include <array>
#include <cstdint>

namespace velt {

namespace {

constexpr std::array<std::uint16_t, 256> BuildCrcTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t reg = static_cast<std::uint16_t>(i << 8);
    for (int step = 0; step < 8; ++step) {
      bool out = (reg & 0x8000) != 0;
      reg = static_cast<std::uint16_t>(reg << 1);
      if (out) reg ^= 0x1021;
    }
    table[i] = reg;
  }
  return table;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

// Computed by the compiler: the table is constant data in the binary.
constexpr std::array<std::uint16_t, 256> CrcTable = BuildCrcTable();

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
