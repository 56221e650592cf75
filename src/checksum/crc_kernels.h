// The CRC kernels: several ways of carrying the CRC register over a run of
// bytes, all giving the same result as the table-driven reference.
//
// UpdateCrc (crc.h) calls the fastest kernel that this CPU supports; the
// choice is made once, on the first call. Tests and benchmarks reach every
// kernel through CrcKernels().
#ifndef VELT_CHECKSUM_CRC_KERNELS_H_
#define VELT_CHECKSUM_CRC_KERNELS_H_

#include <cstddef>
#include <cstdint>
#include <span>

namespace velt {

using CrcKernelFunction = std::uint16_t (*)(std::uint16_t crc, const std::uint8_t* data,
                                            std::size_t n);

struct CrcKernel {
  const char* name;
  CrcKernelFunction update;
  // Whether this CPU (and its operating system) can run the kernel.
  bool (*supported)();
  // What the CPU must offer for it, as the vendors name it; empty for the
  // portable kernels.
  const char* needs;
};

// Every kernel built into this program, the reference first, then in order
// of speed.
std::span<const CrcKernel> CrcKernels();

// The kernel that UpdateCrc uses.
const CrcKernel& ActiveCrcKernel();

// The reference: one table look-up, one shift and two XORs per byte.
std::uint16_t UpdateCrcTable(std::uint16_t crc, const std::uint8_t* data, std::size_t n);
// Sixteen bytes per step through sixteen tables.
std::uint16_t UpdateCrcSlicing16(std::uint16_t crc, const std::uint8_t* data, std::size_t n);

}  // namespace velt

#endif  // VELT_CHECKSUM_CRC_KERNELS_H_
