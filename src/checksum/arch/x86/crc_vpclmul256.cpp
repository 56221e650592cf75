// The CRC kernel on VPCLMULQDQ over 256-bit registers of two lanes each, for
// CPUs with AVX2 but without AVX-512. Built with AVX2 and VPCLMULQDQ.
//
// Built with VELT_CRC_VPCLMUL256_MODEL set (never in the program itself), and
// then without VPCLMULQDQ, it does each 256-bit carry-less multiply as two
// 128-bit ones and runs wherever AVX2 and PCLMULQDQ do: how its folding is
// checked on CPUs and emulators without VPCLMULQDQ.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "checksum/arch/x86/crc_fold.h"
#include "checksum/arch/x86/x86_kernels.h"

#if !defined(__AVX2__) || (!VELT_CRC_VPCLMUL256_MODEL && !defined(__VPCLMULQDQ__))
#error "the 256-bit CRC kernel is built without AVX2 and VPCLMULQDQ"
#endif

namespace velt {

namespace {

// The carry-less products of both lanes, the halves chosen by kSelect as
// for PCLMULQDQ.
template <int kSelect>
inline __m256i Clmul256(__m256i a, __m256i b) {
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

struct Lanes256 {
  using Vector = __m256i;
  static constexpr std::size_t kBytes = 32;

  static Vector Load(const std::uint8_t* p) {
    const __m128i reverse = ByteReverse128();
    return _mm256_shuffle_epi8(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
        _mm256_inserti128_si256(_mm256_castsi128_si256(reverse), reverse, 1));
  }
  static Vector WithStart(Vector lanes, std::uint16_t crc) {
    return _mm256_xor_si256(lanes,
                            _mm256_inserti128_si256(_mm256_setzero_si256(), StartLane(crc), 0));
  }
  // The same 128-bit value in both lanes.
  static Vector Constants(const crc_math::FoldConstants& k) {
    const long long high = static_cast<long long>(k.high);
    const long long low = static_cast<long long>(k.low);
    return _mm256_set_epi64x(high, low, high, low);
  }
  static Vector Fold(Vector lanes, Vector k, Vector next) {
    return _mm256_xor_si256(_mm256_xor_si256(Clmul256<0x11>(lanes, k), Clmul256<0x00>(lanes, k)),
                            next);
  }
  // The low lane is 128 bits ahead of the high one.
  static __m128i ToLane(Vector lanes) {
    return _mm_xor_si128(Fold128(_mm256_castsi256_si128(lanes), FoldConstants128(kFoldAcross<128>)),
                         _mm256_extracti128_si256(lanes, 1));
  }
};

}  // namespace

std::uint16_t UpdateCrcVpclmul256(std::uint16_t crc, const std::uint8_t* data, std::size_t n) {
  return FoldCrc<Lanes256>(crc, data, n);
}

}  // namespace velt
