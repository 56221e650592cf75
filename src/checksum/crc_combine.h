// Joining CRCs computed piece by piece: the CRC of a run of bytes from the
// CRCs of its front and back parts and the length of the back, without the
// bytes. A long file can so be summed in pieces, each from a register of 0,
// and the pieces joined in order.
#ifndef VELT_CHECKSUM_CRC_COMBINE_H_
#define VELT_CHECKSUM_CRC_COMBINE_H_

#include <cstdint>

namespace velt {

// crc_front: the register after the front part, from any start value;
// crc_back: the register after the back part from a register of 0;
// back_length: the back part's length in bytes, any 64-bit value.
// Returns the register after the front and back parts from the front's
// start value: crc_front * x^(8 * back_length) mod G, XOR crc_back.
// Takes one multiplication modulo G for each bit set in back_length.
std::uint16_t CombineCrc(std::uint16_t crc_front, std::uint16_t crc_back,
                         std::uint64_t back_length);

}  // namespace velt

#endif  // VELT_CHECKSUM_CRC_COMBINE_H_
