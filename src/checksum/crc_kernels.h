// The CRC kernels: several ways of carrying the CRC register over a run of
// bytes, all giving the same result as the table-driven reference.
//
// UpdateCrc (crc.h) calls the fastest kernel that this CPU supports; the
// choice is made once, when the program starts. Tests and benchmarks reach
// every kernel through CrcKernels().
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

// Arithmetic with polynomials over GF(2) modulo the CRC's generator
// G = x^16 + x^12 + x^5 + 1, as the folding kernels need it. Bit i of a value
// is the coefficient of x^i.
namespace crc_math {

inline constexpr std::uint32_t kGenerator = 0x11021;

// x^n mod G.
constexpr std::uint16_t XPowerMod(unsigned n) {
  std::uint32_t r = 1;
  for (unsigned i = 0; i < n; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= kGenerator;
  }
  return static_cast<std::uint16_t>(r);
}

// The quotient floor(x^79 / G), a polynomial of degree 63: the constant of
// the final Barrett reduction.
constexpr std::uint64_t BarrettQuotient() {
  // Long division of x^79 by G, one quotient bit per step, from the top.
  std::uint64_t quotient = 0;
  std::uint32_t remainder = 0;  // the running remainder, degree < 16 after each step
  for (int bit = 79; bit >= 0; --bit) {
    remainder = (remainder << 1) | (bit == 79 ? 1u : 0u);
    if (remainder & 0x10000) {
      remainder ^= kGenerator;
      if (bit < 64) quotient |= std::uint64_t{1} << bit;
    }
  }
  return quotient;
}

// The pair of multipliers that folds a 128-bit lane across distance_bits:
// the lane's high 64 bits are multiplied by high, its low 64 bits by low;
// both are placed in the top 16 bits of a 64-bit word.
struct FoldConstants {
  std::uint64_t high;
  std::uint64_t low;
};
constexpr FoldConstants FoldAcross(unsigned distance_bits) {
  return {std::uint64_t{XPowerMod(distance_bits + 16)} << 48,
          std::uint64_t{XPowerMod(distance_bits - 48)} << 48};
}

}  // namespace crc_math

}  // namespace velt

#endif  // VELT_CHECKSUM_CRC_KERNELS_H_
