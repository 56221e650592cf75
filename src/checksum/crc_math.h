// Arithmetic with polynomials over GF(2) modulo the CRC's generator
// G = x^16 + x^12 + x^5 + 1: the constants of the folding kernels and the
// joining of CRCs computed piece by piece. Bit i of a value is the
// coefficient of x^i.
//
// The CRC register after a run of bytes M, from a start value r, is
//   (r * x^(8|M|) + M * x^16) mod G,
// with M read as a polynomial whose first byte holds the highest terms.
#ifndef VELT_CHECKSUM_CRC_MATH_H_
#define VELT_CHECKSUM_CRC_MATH_H_

#include <array>
#include <cstdint>

namespace velt::crc_math {

inline constexpr std::uint32_t kGenerator = 0x11021;

// The table of the byte-at-a-time CRC: entry i is i*256 shifted through
// eight steps of the polynomial. Every table of the program starts here.
constexpr std::array<std::uint16_t, 256> BuildCrcTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint32_t reg = i << 8;
    for (int step = 0; step < 8; ++step) {
      reg <<= 1;
      if (reg & 0x10000) reg ^= kGenerator;
    }
    table[i] = static_cast<std::uint16_t>(reg);
  }
  return table;
}

// a * b mod G, for a and b of degree below 16.
constexpr std::uint16_t MultiplyMod(std::uint16_t a, std::uint16_t b) {
  // Horner's rule from the top bit of b: r = r * x + b_i * a, reduced at
  // every step so that r stays below degree 16.
  std::uint32_t r = 0;
  for (int i = 15; i >= 0; --i) {
    r <<= 1;
    if (r & 0x10000) r ^= kGenerator;
    if ((b >> i) & 1) r ^= a;
  }
  return static_cast<std::uint16_t>(r);
}

// base^n mod G, by repeated squaring: one squaring per bit of n.
constexpr std::uint16_t PowerMod(std::uint16_t base, std::uint64_t n) {
  std::uint16_t result = 1;
  for (; n != 0; n >>= 1) {
    if (n & 1) result = MultiplyMod(result, base);
    base = MultiplyMod(base, base);
  }
  return result;
}

// x^n mod G.
constexpr std::uint16_t XPowerMod(std::uint64_t n) {
  return PowerMod(0x2, n);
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

}  // namespace velt::crc_math

#endif  // VELT_CHECKSUM_CRC_MATH_H_
