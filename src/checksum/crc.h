// The CRC-16 (polynomial 0x1021, most significant bit first, start value 0,
// no final XOR) and its four-digit text form. Pure computation: reading a
// file's CRC through the platform is file_crc.h.
#ifndef VELT_CHECKSUM_CRC_H_
#define VELT_CHECKSUM_CRC_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/text.h"

namespace velt {

// Entry i: i*256 shifted through eight steps of the polynomial.
extern const std::array<std::uint16_t, 256> CrcTable;

// Carries the register over n bytes with the fastest kernel this CPU has.
std::uint16_t UpdateCrc(std::uint16_t crc, const std::uint8_t* data, std::size_t n);

// The two upper-case hexadecimal digits of a byte.
Text<2> HexByte(std::uint8_t value);
// The CrcText: HexByte of the high byte, then of the low byte.
Text<4> CrcText(std::uint16_t crc);

}  // namespace velt

#endif  // VELT_CHECKSUM_CRC_H_
