// The folding that the x86-64 kernels share: 128-bit lanes of PCLMULQDQ, the
// Barrett reduction at the end, and one loop, FoldCrc, over registers of
// one, two or four lanes.
//
// The data is one long polynomial over GF(2); a lane is 128 bits of it,
// congruent modulo G to what has been read so far. The CRC is most
// significant bit first, so each 16-byte lane is byte-reversed on loading:
// its first byte becomes bits 127..120. Folding a lane A = H*x^64 + L
// forward across D bits uses
//   H*x^(D+64) = H * (x^(D+16) mod G) * x^48
//   L*x^D      = L * (x^(D-48) mod G) * x^48   (all modulo G),
// two 64x64-bit carry-less products that fit in 128 bits. The start value of
// the register rides in the top 16 bits of the first lane. At the end a
// Barrett reduction turns the last lane into the 16-bit register; inputs
// shorter than a lane and the bytes after the last full lane go through the
// table kernel.
//
// Included only by the kernel files, each compiled for its own instruction
// set. Everything here is local to the file that includes it, so that no
// function built for one instruction set stands in for another's copy when
// the program is linked.
#ifndef VELT_CHECKSUM_ARCH_X86_CRC_FOLD_H_
#define VELT_CHECKSUM_ARCH_X86_CRC_FOLD_H_

#if !defined(__x86_64__) || !defined(__PCLMUL__) || !defined(__SSSE3__) || !defined(__SSE4_1__) || \
    !defined(__AVX__)
#error "a CRC kernel file is built without the instruction set it is for"
#endif

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "checksum/crc_kernels.h"
#include "checksum/crc_math.h"

namespace velt {
namespace {

// The multipliers that fold a lane across the given number of bits, worked
// out by the compiler.
template <unsigned kDistanceBits>
constexpr crc_math::FoldConstants kFoldAcross = crc_math::FoldAcross(kDistanceBits);

constexpr std::uint64_t kBarrett = crc_math::BarrettQuotient();
constexpr std::uint64_t kX80 = crc_math::XPowerMod(80);

inline __m128i ByteReverse128() {
  return _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

inline __m128i LoadLane(const std::uint8_t* p) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), ByteReverse128());
}

inline __m128i FoldConstants128(const crc_math::FoldConstants& k) {
  return _mm_set_epi64x(static_cast<long long>(k.high), static_cast<long long>(k.low));
}

// The lane carried forward across the distance of k: congruent modulo G.
inline __m128i Fold128(__m128i lane, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x11), _mm_clmulepi64_si128(lane, k, 0x00));
}

// The start value of the register, where the first lane holds it.
inline __m128i StartLane(std::uint16_t crc) {
  return _mm_set_epi64x(static_cast<long long>(std::uint64_t{crc} << 48), 0);
}

// The register of the lane: (lane * x^16) mod G, by Barrett reduction.
inline std::uint16_t ReduceLane(__m128i lane) {
  // P = H * (x^80 mod G) + L * x^16, of degree below 80, is congruent to
  // lane * x^16.
  const __m128i x80 = _mm_cvtsi64_si128(static_cast<long long>(kX80));
  __m128i p =
      _mm_xor_si128(_mm_clmulepi64_si128(lane, x80, 0x01), _mm_slli_si128(_mm_move_epi64(lane), 2));
  const std::uint64_t p_low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(p));
  const std::uint64_t p_high = static_cast<std::uint64_t>(_mm_extract_epi64(p, 1));
  // Quotient Q = floor(floor(P / x^16) * floor(x^79 / G) / x^63).
  const std::uint64_t p_top = (p_high << 48) | (p_low >> 16);
  const __m128i mu = _mm_cvtsi64_si128(static_cast<long long>(kBarrett));
  const __m128i product =
      _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(p_top)), mu, 0x00);
  const std::uint64_t q = (static_cast<std::uint64_t>(_mm_extract_epi64(product, 1)) << 1) |
                          (static_cast<std::uint64_t>(_mm_cvtsi128_si64(product)) >> 63);
  // The remainder P - Q*G: only the low 16 bits are left, and Q*x^16 does
  // not reach them.
  const __m128i qg = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(q)),
                                          _mm_cvtsi64_si128(0x1021), 0x00);
  return static_cast<std::uint16_t>(p_low ^ static_cast<std::uint64_t>(_mm_cvtsi128_si64(qg)));
}

// Folds the lanes of data on top of lane one by one, then reduces and runs
// the last bytes through the table.
inline std::uint16_t FinishLane(__m128i lane, const std::uint8_t* data, std::size_t n) {
  const __m128i k128 = FoldConstants128(kFoldAcross<128>);
  while (n >= 16) {
    lane = _mm_xor_si128(Fold128(lane, k128), LoadLane(data));
    data += 16;
    n -= 16;
  }
  return UpdateCrcTable(ReduceLane(lane), data, n);
}

// A register of one lane, for FoldCrc. A register type for it offers the
// same: its width, a load of its lanes from memory, the start value added to
// its first lane, fold constants in every lane, a fold of every lane with
// the next data added, and its lanes (consecutive, the first lowest) folded
// into one.
struct Lanes128 {
  using Vector = __m128i;
  static constexpr std::size_t kBytes = 16;

  static Vector Load(const std::uint8_t* p) { return LoadLane(p); }
  static Vector WithStart(Vector lanes, std::uint16_t crc) {
    return _mm_xor_si128(lanes, StartLane(crc));
  }
  static Vector Constants(const crc_math::FoldConstants& k) { return FoldConstants128(k); }
  static Vector Fold(Vector lanes, Vector k, Vector next) {
    return _mm_xor_si128(Fold128(lanes, k), next);
  }
  static __m128i ToLane(Vector lanes) { return lanes; }
};

// Four registers side by side, each folded across the whole group: four
// keep the multiplier busy on the CPUs measured (eight lanes of 128 bits were
// no faster on long runs and slower below a few kilobytes). Then the
// registers are folded into one by three independent folds, the rest of the
// data a register at a time, and last the lanes of that register into one.
// Nothing but unaligned loads touches memory and the working set stays in
// registers, so the kernel does not depend on how the caller aligned its
// stack. Inputs shorter than a group go to the 128-bit form.
template <class Lanes>
std::uint16_t FoldCrc(std::uint16_t crc, const std::uint8_t* data, std::size_t n) {
  using Vector = typename Lanes::Vector;
  constexpr std::size_t kBytes = Lanes::kBytes;
  constexpr unsigned kBits = 8 * kBytes;
  constexpr std::size_t kGroup = 4 * kBytes;
  if (n < kGroup) {
    if constexpr (kBytes > 16) {
      return FoldCrc<Lanes128>(crc, data, n);
    } else {
      if (n < 16) return UpdateCrcTable(crc, data, n);
      return FinishLane(Lanes128::WithStart(LoadLane(data), crc), data + 16, n - 16);
    }
  }
  Vector r0 = Lanes::WithStart(Lanes::Load(data), crc);
  Vector r1 = Lanes::Load(data + kBytes);
  Vector r2 = Lanes::Load(data + 2 * kBytes);
  Vector r3 = Lanes::Load(data + 3 * kBytes);
  data += kGroup;
  n -= kGroup;
  const Vector k_group = Lanes::Constants(kFoldAcross<4 * kBits>);
  while (n >= kGroup) {
    r0 = Lanes::Fold(r0, k_group, Lanes::Load(data));
    r1 = Lanes::Fold(r1, k_group, Lanes::Load(data + kBytes));
    r2 = Lanes::Fold(r2, k_group, Lanes::Load(data + 2 * kBytes));
    r3 = Lanes::Fold(r3, k_group, Lanes::Load(data + 3 * kBytes));
    data += kGroup;
    n -= kGroup;
  }
  // Each lane of r0 is three registers ahead of the same lane of r3, of r1
  // two and of r2 one.
  Vector acc = Lanes::Fold(r0, Lanes::Constants(kFoldAcross<3 * kBits>), r3);
  acc = Lanes::Fold(r1, Lanes::Constants(kFoldAcross<2 * kBits>), acc);
  acc = Lanes::Fold(r2, Lanes::Constants(kFoldAcross<kBits>), acc);
  const Vector k_one = Lanes::Constants(kFoldAcross<kBits>);
  while (n >= kBytes) {
    acc = Lanes::Fold(acc, k_one, Lanes::Load(data));
    data += kBytes;
    n -= kBytes;
  }
  return FinishLane(Lanes::ToLane(acc), data, n);
}

}  // namespace
}  // namespace velt

#endif  // VELT_CHECKSUM_ARCH_X86_CRC_FOLD_H_
