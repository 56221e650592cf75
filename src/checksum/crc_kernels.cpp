// The CRC kernels and the choice of one of them on the first call.
//
// The folding kernels treat the data as one long polynomial over GF(2) and
// keep 128-bit lanes of it that are congruent, modulo G, to what has been
// read so far. The CRC is most significant bit first, so each 16-byte lane is
// byte-reversed on loading: its first byte becomes bits 127..120. Folding a
// lane A = H*x^64 + L forward across D bits uses
//   H*x^(D+64) = H * (x^(D+16) mod G) * x^48
//   L*x^D      = L * (x^(D-48) mod G) * x^48   (all modulo G),
// two 64x64-bit carry-less products that fit in 128 bits. The start value of
// the register rides in the top 16 bits of the first lane. At the end a
// Barrett reduction turns the last lane into the 16-bit register; inputs
// shorter than a lane and the bytes after the last full lane go through the
// table kernel.
//
// Each kernel is compiled for its instruction set with a function-level
// target attribute, so the rest of the program stays portable and the CPU is
// asked once which of them it can run.
//
// Built with VELT_CRC_VPCLMUL256_MODEL set (never in the program itself),
// vpclmul256 does each of its 256-bit carry-less multiplies as two 128-bit
// ones and runs wherever AVX2 and PCLMULQDQ do: how its folding is checked on
// CPUs and emulators without VPCLMULQDQ.
#include "checksum/crc_kernels.h"

#include <array>

#include "checksum/crc.h"

#if defined(__x86_64__) || defined(__i386__)
#define VELT_CRC_X86 1
#include <cpuid.h>
#include <immintrin.h>
#endif

#if defined(__aarch64__)
#define VELT_CRC_ARM64 1
#include <arm_neon.h>
#if defined(__linux__)
#include <sys/auxv.h>
#endif
#endif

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

bool Always() {
  return true;
}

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

#if VELT_CRC_X86

namespace {

constexpr std::uint64_t kBarrett = crc_math::BarrettQuotient();
constexpr std::uint64_t kX80 = crc_math::XPowerMod(80);

// XCR0 through XGETBV: which register states the operating system saves.
std::uint64_t ReadXcr0() {
  std::uint32_t eax, edx;
  __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return (std::uint64_t{edx} << 32) | eax;
}

// PCLMULQDQ, SSSE3 and SSE4.1 with the VEX encoding of AVX, whose register
// state the operating system must save.
bool X86HasPclmul() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  constexpr unsigned kNeeded = (1u << 1)      // PCLMULQDQ
                               | (1u << 9)    // SSSE3
                               | (1u << 19)   // SSE4.1
                               | (1u << 27)   // OSXSAVE
                               | (1u << 28);  // AVX
  if ((ecx & kNeeded) != kNeeded) return false;
  constexpr std::uint64_t kXmmYmmState = 0x02 | 0x04;
  return (ReadXcr0() & kXmmYmmState) == kXmmYmmState;
}

// Leaf 7 of CPUID: the extended feature flags in EBX and ECX.
bool X86Leaf7(unsigned& ebx, unsigned& ecx) {
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  unsigned eax = 0, edx = 0;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  return true;
}

// AVX2 and VPCLMULQDQ on the YMM registers (whose state X86HasPclmul has
// checked already).
bool X86HasAvx2Vpclmul() {
  if (!X86HasPclmul()) return false;
  unsigned ebx = 0, ecx = 0;
  if (!X86Leaf7(ebx, ecx)) return false;
  constexpr unsigned kAvx2 = 1u << 5;
#if VELT_CRC_VPCLMUL256_MODEL
  constexpr unsigned kVpclmul = 0;  // the model needs only PCLMULQDQ
#else
  constexpr unsigned kVpclmul = 1u << 10;
#endif
  return (ebx & kAvx2) != 0 && (ecx & kVpclmul) == kVpclmul;
}

bool X86HasAvx512Vpclmul() {
  if (!X86HasPclmul()) return false;
  // SSE, AVX, the opmask registers and both halves of the ZMM state.
  constexpr std::uint64_t kZmmState = 0x02 | 0x04 | 0x20 | 0x40 | 0x80;
  if ((ReadXcr0() & kZmmState) != kZmmState) return false;
  unsigned ebx = 0, ecx = 0;
  if (!X86Leaf7(ebx, ecx)) return false;
  constexpr unsigned kNeededEbx = (1u << 16)     // AVX512F
                                  | (1u << 30)   // AVX512BW
                                  | (1u << 31);  // AVX512VL
  constexpr unsigned kVpclmul = 1u << 10;
  return (ebx & kNeededEbx) == kNeededEbx && (ecx & kVpclmul) != 0;
}

#define VELT_TARGET_PCLMUL __attribute__((target("pclmul,ssse3,sse4.1,avx")))
#define VELT_TARGET_VPCLMUL \
  __attribute__((target("pclmul,ssse3,sse4.1,avx2,avx512f,avx512bw,avx512vl,vpclmulqdq")))

VELT_TARGET_PCLMUL inline __m128i ByteReverse128() {
  return _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

VELT_TARGET_PCLMUL inline __m128i LoadLane(const std::uint8_t* p, __m128i reverse) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

// The fold distances in use, worked out by the compiler.
constexpr crc_math::FoldConstants kFold128 = crc_math::FoldAcross(128);
constexpr crc_math::FoldConstants kFold256 = crc_math::FoldAcross(256);
constexpr crc_math::FoldConstants kFold384 = crc_math::FoldAcross(384);
constexpr crc_math::FoldConstants kFold512 = crc_math::FoldAcross(512);
constexpr crc_math::FoldConstants kFold768 = crc_math::FoldAcross(768);
constexpr crc_math::FoldConstants kFold1024 = crc_math::FoldAcross(1024);
constexpr crc_math::FoldConstants kFold2048 = crc_math::FoldAcross(2048);

VELT_TARGET_PCLMUL inline __m128i FoldConstants128(const crc_math::FoldConstants& k) {
  return _mm_set_epi64x(static_cast<long long>(k.high), static_cast<long long>(k.low));
}

// The lane carried forward across the distance of k: congruent modulo G.
VELT_TARGET_PCLMUL inline __m128i Fold128(__m128i lane, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x11), _mm_clmulepi64_si128(lane, k, 0x00));
}

// The register of the lane: (lane * x^16) mod G, by Barrett reduction.
VELT_TARGET_PCLMUL inline std::uint16_t ReduceLane(__m128i lane) {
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

// Folds the lanes from data (at least 16 bytes) on top of lane, then reduces
// and runs the tail through the table.
VELT_TARGET_PCLMUL inline std::uint16_t FinishLanes(__m128i lane, const std::uint8_t* data,
                                                    std::size_t n, __m128i reverse) {
  const __m128i k128 = FoldConstants128(kFold128);
  while (n >= 16) {
    lane = _mm_xor_si128(Fold128(lane, k128), LoadLane(data, reverse));
    data += 16;
    n -= 16;
  }
  return UpdateCrcTable(ReduceLane(lane), data, n);
}

VELT_TARGET_PCLMUL inline __m128i StartLane(std::uint16_t crc) {
  return _mm_set_epi64x(static_cast<long long>(std::uint64_t{crc} << 48), 0);
}

// Four consecutive lanes as one: x0 is 384 bits ahead of x3, x1 256 and x2
// 128. Three independent folds rather than a chain of three.
VELT_TARGET_PCLMUL inline __m128i MergeLanes(__m128i x0, __m128i x1, __m128i x2, __m128i x3) {
  const __m128i a = _mm_xor_si128(Fold128(x0, FoldConstants128(kFold384)), x3);
  const __m128i b = _mm_xor_si128(Fold128(x1, FoldConstants128(kFold256)),
                                  Fold128(x2, FoldConstants128(kFold128)));
  return _mm_xor_si128(a, b);
}

// Four lanes of 16 bytes side by side. (Four keep the multiplier busy on
// the CPUs measured; eight were no faster on long runs and slower below a few
// kilobytes, where the lanes are merged and the tail folded one by one.)
VELT_TARGET_PCLMUL std::uint16_t UpdateCrcPclmul(std::uint16_t crc, const std::uint8_t* data,
                                                 std::size_t n) {
  constexpr std::size_t kGroup = 4 * 16;
  if (n < 16) return UpdateCrcTable(crc, data, n);
  const __m128i reverse = ByteReverse128();
  __m128i lane;
  if (n >= kGroup) {
    // Each lane folded across the 512 bits of the group.
    __m128i x0 = _mm_xor_si128(LoadLane(data, reverse), StartLane(crc));
    __m128i x1 = LoadLane(data + 16, reverse);
    __m128i x2 = LoadLane(data + 32, reverse);
    __m128i x3 = LoadLane(data + 48, reverse);
    data += kGroup;
    n -= kGroup;
    const __m128i k512 = FoldConstants128(kFold512);
    while (n >= kGroup) {
      x0 = _mm_xor_si128(Fold128(x0, k512), LoadLane(data, reverse));
      x1 = _mm_xor_si128(Fold128(x1, k512), LoadLane(data + 16, reverse));
      x2 = _mm_xor_si128(Fold128(x2, k512), LoadLane(data + 32, reverse));
      x3 = _mm_xor_si128(Fold128(x3, k512), LoadLane(data + 48, reverse));
      data += kGroup;
      n -= kGroup;
    }
    lane = MergeLanes(x0, x1, x2, x3);
  } else {
    lane = _mm_xor_si128(LoadLane(data, reverse), StartLane(crc));
    data += 16;
    n -= 16;
  }
  return FinishLanes(lane, data, n, reverse);
}

// The 256-bit registers hold two lanes each; VPCLMULQDQ multiplies in both
// at once. AVX2 for the byte shuffle and the XORs on the whole register.
#if VELT_CRC_VPCLMUL256_MODEL
#define VELT_TARGET_VPCLMUL256 __attribute__((target("pclmul,ssse3,sse4.1,avx,avx2")))
#else
#define VELT_TARGET_VPCLMUL256 __attribute__((target("pclmul,ssse3,sse4.1,avx,avx2,vpclmulqdq")))
#endif

// The carry-less products of both lanes, the halves chosen by kSelect as
// for PCLMULQDQ.
template <int kSelect>
VELT_TARGET_VPCLMUL256 inline __m256i Clmul256(__m256i a, __m256i b) {
#if VELT_CRC_VPCLMUL256_MODEL
  // Lane by lane, for checking the kernel where the CPU lacks VPCLMULQDQ.
  const __m128i low =
      _mm_clmulepi64_si128(_mm256_castsi256_si128(a), _mm256_castsi256_si128(b), kSelect);
  const __m128i high =
      _mm_clmulepi64_si128(_mm256_extracti128_si256(a, 1), _mm256_extracti128_si256(b, 1), kSelect);
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
#else
  return _mm256_clmulepi64_epi128(a, b, kSelect);
#endif
}

// Both lanes carried forward across the distance of k, and next added.
VELT_TARGET_VPCLMUL256 inline __m256i Fold256(__m256i lanes, __m256i k, __m256i next) {
  return _mm256_xor_si256(_mm256_xor_si256(Clmul256<0x11>(lanes, k), Clmul256<0x00>(lanes, k)),
                          next);
}

VELT_TARGET_VPCLMUL256 inline __m256i LoadLanes256(const std::uint8_t* p, __m256i reverse) {
  return _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), reverse);
}

// The same 128-bit value in both lanes.
VELT_TARGET_VPCLMUL256 inline __m256i FoldConstants256(const crc_math::FoldConstants& k) {
  const long long high = static_cast<long long>(k.high);
  const long long low = static_cast<long long>(k.low);
  return _mm256_set_epi64x(high, low, high, low);
}

VELT_TARGET_VPCLMUL256 inline __m256i ByteReverse256() {
  const __m128i reverse = ByteReverse128();
  return _mm256_inserti128_si256(_mm256_castsi128_si256(reverse), reverse, 1);
}

// Eight lanes in four registers. Nothing but unaligned loads touches memory
// and the working set stays in registers, so the kernel does not depend on
// how the caller aligned its stack.
VELT_TARGET_VPCLMUL256 std::uint16_t UpdateCrcVpclmul256(std::uint16_t crc,
                                                         const std::uint8_t* data, std::size_t n) {
  constexpr std::size_t kGroup = 4 * 32;
  if (n < kGroup) return UpdateCrcPclmul(crc, data, n);
  const __m256i reverse256 = ByteReverse256();
  // The start value in the first lane, the one that the first bytes fill.
  __m256i y0 = _mm256_xor_si256(LoadLanes256(data, reverse256),
                                _mm256_inserti128_si256(_mm256_setzero_si256(), StartLane(crc), 0));
  __m256i y1 = LoadLanes256(data + 32, reverse256);
  __m256i y2 = LoadLanes256(data + 64, reverse256);
  __m256i y3 = LoadLanes256(data + 96, reverse256);
  data += kGroup;
  n -= kGroup;
  const __m256i k1024 = FoldConstants256(kFold1024);
  while (n >= kGroup) {
    y0 = Fold256(y0, k1024, LoadLanes256(data, reverse256));
    y1 = Fold256(y1, k1024, LoadLanes256(data + 32, reverse256));
    y2 = Fold256(y2, k1024, LoadLanes256(data + 64, reverse256));
    y3 = Fold256(y3, k1024, LoadLanes256(data + 96, reverse256));
    data += kGroup;
    n -= kGroup;
  }
  // Down to one register: each lane of y0 is 768 bits ahead of the same lane
  // of y3, of y1 512 and of y2 256. Three independent folds.
  __m256i acc = Fold256(y0, FoldConstants256(kFold768), y3);
  acc = Fold256(y1, FoldConstants256(kFold512), acc);
  acc = Fold256(y2, FoldConstants256(kFold256), acc);
  const __m256i k256 = FoldConstants256(kFold256);
  while (n >= 32) {
    acc = Fold256(acc, k256, LoadLanes256(data, reverse256));
    data += 32;
    n -= 32;
  }
  // Down to one lane: the low lane is 128 bits ahead of the high one.
  const __m128i lane =
      _mm_xor_si128(Fold128(_mm256_castsi256_si128(acc), FoldConstants128(kFold128)),
                    _mm256_extracti128_si256(acc, 1));
  return FinishLanes(lane, data, n, ByteReverse128());
}

VELT_TARGET_VPCLMUL inline __m512i LoadLanes512(const std::uint8_t* p, __m512i reverse) {
  return _mm512_shuffle_epi8(_mm512_loadu_si512(p), reverse);
}

VELT_TARGET_VPCLMUL inline __m512i Fold512(__m512i lanes, __m512i k, __m512i next) {
  // XOR of both products and the next data in one instruction.
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(lanes, k, 0x11),
                                   _mm512_clmulepi64_epi128(lanes, k, 0x00), next, 0x96);
}

// The same 128-bit value in all four lanes. (Built from scalars: GCC's
// broadcast intrinsic trips its own uninitialized-use warning.)
VELT_TARGET_VPCLMUL inline __m512i FoldConstants512(const crc_math::FoldConstants& k) {
  const long long high = static_cast<long long>(k.high);
  const long long low = static_cast<long long>(k.low);
  return _mm512_set_epi64(high, low, high, low, high, low, high, low);
}

VELT_TARGET_VPCLMUL inline __m512i ByteReverse512() {
  return _mm512_set4_epi32(0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F);
}

// Lane i of the register. (The masked form: the plain extract intrinsic
// trips GCC's uninitialized-use warning.)
template <int kLane>
VELT_TARGET_VPCLMUL inline __m128i ExtractLane(__m512i lanes) {
  return _mm512_mask_extracti32x4_epi32(_mm_setzero_si128(), 0xF, lanes, kLane);
}

VELT_TARGET_VPCLMUL std::uint16_t UpdateCrcVpclmul512(std::uint16_t crc, const std::uint8_t* data,
                                                      std::size_t n) {
  constexpr std::size_t kGroup = 4 * 64;  // four registers of four lanes
  if (n < kGroup) return UpdateCrcPclmul(crc, data, n);
  const __m128i reverse = ByteReverse128();
  const __m512i reverse512 = ByteReverse512();
  __m512i z[4];
  for (int i = 0; i < 4; ++i) z[i] = LoadLanes512(data + 64 * i, reverse512);
  z[0] = _mm512_xor_si512(z[0], _mm512_zextsi128_si512(StartLane(crc)));
  data += kGroup;
  n -= kGroup;
  const __m512i k2048 = FoldConstants512(kFold2048);
  while (n >= kGroup) {
    for (int i = 0; i < 4; ++i)
      z[i] = Fold512(z[i], k2048, LoadLanes512(data + 64 * i, reverse512));
    data += kGroup;
    n -= kGroup;
  }
  // Down to one register: each lane of a register is 512 bits ahead of the
  // same lane of the next one.
  const __m512i k512 = FoldConstants512(kFold512);
  __m512i acc = z[0];
  for (int i = 1; i < 4; ++i) acc = Fold512(acc, k512, z[i]);
  while (n >= 64) {
    acc = Fold512(acc, k512, LoadLanes512(data, reverse512));
    data += 64;
    n -= 64;
  }
  // Down to one lane: the register's four lanes are consecutive.
  const __m128i lane = MergeLanes(ExtractLane<0>(acc), ExtractLane<1>(acc), ExtractLane<2>(acc),
                                  ExtractLane<3>(acc));
  return FinishLanes(lane, data, n, reverse);
}

}  // namespace

#endif  // VELT_CRC_X86

#if VELT_CRC_ARM64

namespace {

// PMULL (the 64x64-bit carry-less multiply of the AES extension) as the
// kernel uses it; the rest is plain Advanced SIMD, which every ARMv8 CPU has.
#if defined(__clang__)
#define VELT_TARGET_PMULL __attribute__((target("aes")))
#else
#define VELT_TARGET_PMULL __attribute__((target("+crypto")))
#endif

bool Arm64HasPmull() {
#if defined(__linux__)
#if defined(HWCAP_PMULL)
  constexpr unsigned long kHwcapPmull = HWCAP_PMULL;
#else
  constexpr unsigned long kHwcapPmull = 1ul << 4;  // its bit of AT_HWCAP on arm64 Linux
#endif
  return (getauxval(AT_HWCAP) & kHwcapPmull) != 0;
#elif defined(__ARM_FEATURE_AES)
  return true;  // the whole program is built for CPUs that have it
#else
  return false;
#endif
}

constexpr std::uint64_t kArmBarrett = crc_math::BarrettQuotient();
constexpr std::uint64_t kArmX80 = crc_math::XPowerMod(80);
constexpr crc_math::FoldConstants kArmFold128 = crc_math::FoldAcross(128);
constexpr crc_math::FoldConstants kArmFold1024 = crc_math::FoldAcross(1024);

// Lane 0 is the low 64 bits of a 128-bit value, lane 1 the high 64 bits.
using Lane = uint64x2_t;

// The indices for TBL that reverse the sixteen bytes of a lane: the first
// byte in memory becomes bits 127..120.
constexpr std::uint8_t kByteReverseIndex[16] = {15, 14, 13, 12, 11, 10, 9, 8,
                                                7,  6,  5,  4,  3,  2,  1, 0};

inline uint8x16_t ByteReverseTable() {
  return vld1q_u8(kByteReverseIndex);
}

inline Lane LoadLaneArm(const std::uint8_t* p, uint8x16_t reverse) {
  return vreinterpretq_u64_u8(vqtbl1q_u8(vld1q_u8(p), reverse));
}

inline Lane MakeLane(std::uint64_t high, std::uint64_t low) {
  return vcombine_u64(vcreate_u64(low), vcreate_u64(high));
}

inline Lane FoldConstantsArm(const crc_math::FoldConstants& k) {
  return MakeLane(k.high, k.low);
}

// The 128-bit carry-less product of two 64-bit values.
VELT_TARGET_PMULL inline Lane Clmul(std::uint64_t a, std::uint64_t b) {
  return vreinterpretq_u64_p128(vmull_p64(static_cast<poly64_t>(a), static_cast<poly64_t>(b)));
}

// The lane carried forward across the distance of k: congruent modulo G.
VELT_TARGET_PMULL inline Lane FoldArm(Lane lane, Lane k) {
  const poly64x2_t a = vreinterpretq_p64_u64(lane);
  const poly64x2_t b = vreinterpretq_p64_u64(k);
  const Lane high = vreinterpretq_u64_p128(vmull_high_p64(a, b));
  const Lane low = vreinterpretq_u64_p128(vmull_p64(vgetq_lane_p64(a, 0), vgetq_lane_p64(b, 0)));
  return veorq_u64(high, low);
}

// The register of the lane: (lane * x^16) mod G, by Barrett reduction.
VELT_TARGET_PMULL inline std::uint16_t ReduceLaneArm(Lane lane) {
  const std::uint64_t high = vgetq_lane_u64(lane, 1);
  const std::uint64_t low = vgetq_lane_u64(lane, 0);
  // P = H * (x^80 mod G) + L * x^16, of degree below 80, is congruent to
  // lane * x^16.
  const Lane h80 = Clmul(high, kArmX80);
  const std::uint64_t p_low = vgetq_lane_u64(h80, 0) ^ (low << 16);
  const std::uint64_t p_high = vgetq_lane_u64(h80, 1) ^ (low >> 48);
  // Quotient Q = floor(floor(P / x^16) * floor(x^79 / G) / x^63).
  const std::uint64_t p_top = (p_high << 48) | (p_low >> 16);
  const Lane product = Clmul(p_top, kArmBarrett);
  const std::uint64_t q = (vgetq_lane_u64(product, 1) << 1) | (vgetq_lane_u64(product, 0) >> 63);
  // The remainder P - Q*G: only the low 16 bits are left, and Q*x^16 does
  // not reach them.
  return static_cast<std::uint16_t>(p_low ^ vgetq_lane_u64(Clmul(q, 0x1021), 0));
}

VELT_TARGET_PMULL std::uint16_t UpdateCrcPmull(std::uint16_t crc, const std::uint8_t* data,
                                               std::size_t n) {
  if (n < 16) return UpdateCrcTable(crc, data, n);
  const uint8x16_t reverse = ByteReverseTable();
  const Lane start = MakeLane(std::uint64_t{crc} << 48, 0);
  const Lane k128 = FoldConstantsArm(kArmFold128);
  Lane lane;
  if (n >= 128) {
    // Eight lanes at once, each folded across the 1024 bits of the group.
    Lane x[8];
    for (int i = 0; i < 8; ++i) x[i] = LoadLaneArm(data + 16 * i, reverse);
    x[0] = veorq_u64(x[0], start);
    data += 128;
    n -= 128;
    const Lane k1024 = FoldConstantsArm(kArmFold1024);
    while (n >= 128) {
      for (int i = 0; i < 8; ++i) {
        x[i] = veorq_u64(FoldArm(x[i], k1024), LoadLaneArm(data + 16 * i, reverse));
      }
      data += 128;
      n -= 128;
    }
    lane = x[0];
    for (int i = 1; i < 8; ++i) lane = veorq_u64(FoldArm(lane, k128), x[i]);
  } else {
    lane = veorq_u64(LoadLaneArm(data, reverse), start);
    data += 16;
    n -= 16;
  }
  while (n >= 16) {
    lane = veorq_u64(FoldArm(lane, k128), LoadLaneArm(data, reverse));
    data += 16;
    n -= 16;
  }
  return UpdateCrcTable(ReduceLaneArm(lane), data, n);
}

}  // namespace

#endif  // VELT_CRC_ARM64

namespace {

constexpr CrcKernel kKernels[] = {
    {"table", UpdateCrcTable, Always, ""},
    {"slicing16", UpdateCrcSlicing16, Always, ""},
#if VELT_CRC_X86
    {"pclmul128", UpdateCrcPclmul, X86HasPclmul, "PCLMULQDQ, SSSE3, SSE4.1 and AVX"},
    {"vpclmul256", UpdateCrcVpclmul256, X86HasAvx2Vpclmul, "VPCLMULQDQ with AVX2"},
    {"vpclmul512", UpdateCrcVpclmul512, X86HasAvx512Vpclmul,
     "VPCLMULQDQ with AVX-512 F, BW and VL"},
#endif
#if VELT_CRC_ARM64
    {"pmull128", UpdateCrcPmull, Arm64HasPmull, "PMULL"},
#endif
};

const CrcKernel& ChooseKernel() {
  // The last supported kernel in the list is the fastest.
  const CrcKernel* best = &kKernels[0];
  for (const CrcKernel& kernel : kKernels) {
    if (kernel.supported()) best = &kernel;
  }
  return *best;
}

}  // namespace

std::span<const CrcKernel> CrcKernels() {
  return kKernels;
}

const CrcKernel& ActiveCrcKernel() {
  // Chosen on the first call, whenever that comes: even a CRC asked for
  // while the program's static objects are made, before this file's own
  // would be, finds the kernel. Never changed afterwards.
  static const CrcKernel& active = ChooseKernel();
  return active;
}

std::uint16_t UpdateCrc(std::uint16_t crc, const std::uint8_t* data, std::size_t n) {
  static const CrcKernelFunction update = ActiveCrcKernel().update;
  return update(crc, data, n);
}

}  // namespace velt
