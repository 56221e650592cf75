// The portable kernels: the table-driven reference and slicing-by-16. Every
// CPU runs them, and the folding kernels hand their last few bytes to the
// reference.
#include <array>
#include <cstddef>
#include <cstdint>

#include "checksum/crc.h"
#include "checksum/crc_kernels.h"
#include "checksum/crc_math.h"

namespace velt {

namespace {

// Tables[k][b]: the register after the byte b followed by k zero bytes,
// from a register of 0. Tables[0] is CrcTable.
using SliceTables = std::array<std::array<std::uint16_t, 256>, 16>;

constexpr SliceTables BuildSliceTables() {
  SliceTables tables{};
  tables[0] = crc_math::BuildCrcTable();
  for (unsigned k = 1; k < 16; ++k) {
    for (unsigned b = 0; b < 256; ++b) {
      std::uint16_t prev = tables[k - 1][b];
      tables[k][b] = static_cast<std::uint16_t>((prev << 8) ^ tables[0][prev >> 8]);
    }
  }
  return tables;
}

constexpr SliceTables kSliceTables = BuildSliceTables();

}  // namespace

std::uint16_t UpdateCrcTable(std::uint16_t crc, const std::uint8_t* data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    crc = static_cast<std::uint16_t>((crc << 8) ^ CrcTable[(crc >> 8) ^ data[i]]);
  }
  return crc;
}

std::uint16_t UpdateCrcSlicing16(std::uint16_t crc, const std::uint8_t* data, std::size_t n) {
  const SliceTables& t = kSliceTables;
  while (n >= 16) {
    // The register's high byte goes with the first byte, its low byte with
    // the second; the other fourteen look-ups do not wait for the register.
    // (Byte loads beat extracting the bytes from wide words here.)
    const std::uint8_t* p = data;
    crc = static_cast<std::uint16_t>(
        t[15][p[0] ^ (crc >> 8)] ^ t[14][p[1] ^ (crc & 0xFF)] ^ t[13][p[2]] ^ t[12][p[3]] ^
        t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^ t[6][p[9]] ^
        t[5][p[10]] ^ t[4][p[11]] ^ t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]]);
    data += 16;
    n -= 16;
  }
  return UpdateCrcTable(crc, data, n);
}

}  // namespace velt
