// The CRC kernel on PMULL (the 64x64-bit carry-less multiply of the AES
// extension): eight 128-bit lanes side by side, folded as the x86-64 kernels
// fold theirs (arch/x86/crc_fold.h says how). Only the kernel's own functions
// are built for PMULL, by their target attribute; the rest is plain
// Advanced SIMD, which every ARMv8 CPU has.
#if !defined(__aarch64__)
#error "arm64 only: the build picks the CRC kernel files by the target processor"
#endif

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "checksum/arch/arm/arm_kernels.h"
#include "checksum/crc_kernels.h"
#include "checksum/crc_math.h"

#if defined(__clang__)
#define VELT_TARGET_PMULL __attribute__((target("aes")))
#else
#define VELT_TARGET_PMULL __attribute__((target("+crypto")))
#endif

namespace velt {

namespace {

constexpr std::uint64_t kBarrett = crc_math::BarrettQuotient();
constexpr std::uint64_t kX80 = crc_math::XPowerMod(80);
constexpr crc_math::FoldConstants kFold128 = crc_math::FoldAcross(128);
constexpr crc_math::FoldConstants kFold1024 = crc_math::FoldAcross(1024);

// Lane 0 is the low 64 bits of a 128-bit value, lane 1 the high 64 bits.
using Lane = uint64x2_t;

// The indices for TBL that reverse the sixteen bytes of a lane: the first
// byte in memory becomes bits 127..120.
constexpr std::uint8_t kByteReverseIndex[16] = {15, 14, 13, 12, 11, 10, 9, 8,
                                                7,  6,  5,  4,  3,  2,  1, 0};

inline uint8x16_t ByteReverseTable() {
  return vld1q_u8(kByteReverseIndex);
}

inline Lane LoadLane(const std::uint8_t* p, uint8x16_t reverse) {
  return vreinterpretq_u64_u8(vqtbl1q_u8(vld1q_u8(p), reverse));
}

inline Lane MakeLane(std::uint64_t high, std::uint64_t low) {
  return vcombine_u64(vcreate_u64(low), vcreate_u64(high));
}

inline Lane FoldConstants(const crc_math::FoldConstants& k) {
  return MakeLane(k.high, k.low);
}

// The 128-bit carry-less product of two 64-bit values.
VELT_TARGET_PMULL inline Lane Clmul(std::uint64_t a, std::uint64_t b) {
  return vreinterpretq_u64_p128(vmull_p64(static_cast<poly64_t>(a), static_cast<poly64_t>(b)));
}

// The lane carried forward across the distance of k: congruent modulo G.
VELT_TARGET_PMULL inline Lane Fold(Lane lane, Lane k) {
  const poly64x2_t a = vreinterpretq_p64_u64(lane);
  const poly64x2_t b = vreinterpretq_p64_u64(k);
  const Lane high = vreinterpretq_u64_p128(vmull_high_p64(a, b));
  const Lane low = vreinterpretq_u64_p128(vmull_p64(vgetq_lane_p64(a, 0), vgetq_lane_p64(b, 0)));
  return veorq_u64(high, low);
}

// The register of the lane: (lane * x^16) mod G, by Barrett reduction.
VELT_TARGET_PMULL inline std::uint16_t ReduceLane(Lane lane) {
  const std::uint64_t high = vgetq_lane_u64(lane, 1);
  const std::uint64_t low = vgetq_lane_u64(lane, 0);
  // P = H * (x^80 mod G) + L * x^16, of degree below 80, is congruent to
  // lane * x^16.
  const Lane h80 = Clmul(high, kX80);
  const std::uint64_t p_low = vgetq_lane_u64(h80, 0) ^ (low << 16);
  const std::uint64_t p_high = vgetq_lane_u64(h80, 1) ^ (low >> 48);
  // Quotient Q = floor(floor(P / x^16) * floor(x^79 / G) / x^63).
  const std::uint64_t p_top = (p_high << 48) | (p_low >> 16);
  const Lane product = Clmul(p_top, kBarrett);
  const std::uint64_t q = (vgetq_lane_u64(product, 1) << 1) | (vgetq_lane_u64(product, 0) >> 63);
  // The remainder P - Q*G: only the low 16 bits are left, and Q*x^16 does
  // not reach them.
  return static_cast<std::uint16_t>(p_low ^ vgetq_lane_u64(Clmul(q, 0x1021), 0));
}

}  // namespace

VELT_TARGET_PMULL std::uint16_t UpdateCrcPmull128(std::uint16_t crc, const std::uint8_t* data,
                                                  std::size_t n) {
  if (n < 16) return UpdateCrcTable(crc, data, n);
  const uint8x16_t reverse = ByteReverseTable();
  const Lane start = MakeLane(std::uint64_t{crc} << 48, 0);
  const Lane k128 = FoldConstants(kFold128);
  Lane lane;
  if (n >= 128) {
    // Eight lanes at once, each folded across the 1024 bits of the group.
    Lane x[8];
    for (int i = 0; i < 8; ++i) x[i] = LoadLane(data + 16 * i, reverse);
    x[0] = veorq_u64(x[0], start);
    data += 128;
    n -= 128;
    const Lane k1024 = FoldConstants(kFold1024);
    while (n >= 128) {
      for (int i = 0; i < 8; ++i) {
        x[i] = veorq_u64(Fold(x[i], k1024), LoadLane(data + 16 * i, reverse));
      }
      data += 128;
      n -= 128;
    }
    lane = x[0];
    for (int i = 1; i < 8; ++i) lane = veorq_u64(Fold(lane, k128), x[i]);
  } else {
    lane = veorq_u64(LoadLane(data, reverse), start);
    data += 16;
    n -= 16;
  }
  while (n >= 16) {
    lane = veorq_u64(Fold(lane, k128), LoadLane(data, reverse));
    data += 16;
    n -= 16;
  }
  return UpdateCrcTable(ReduceLane(lane), data, n);
}

}  // namespace velt
