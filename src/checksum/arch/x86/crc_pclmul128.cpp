// The CRC kernel on PCLMULQDQ: four 128-bit lanes side by side. Built with
// PCLMULQDQ, SSSE3, SSE4.1 and the VEX encoding of AVX.
#include <cstddef>
#include <cstdint>

#include "checksum/arch/x86/crc_fold.h"
#include "checksum/arch/x86/x86_kernels.h"

namespace velt {

std::uint16_t UpdateCrcPclmul128(std::uint16_t crc, const std::uint8_t* data, std::size_t n) {
  return FoldCrc<Lanes128>(crc, data, n);
}

}  // namespace velt
