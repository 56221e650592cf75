// The CRC kernel on VPCLMULQDQ over 512-bit registers of four lanes each.
// Built with AVX-512 F, BW and VL and VPCLMULQDQ.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "checksum/arch/x86/crc_fold.h"
#include "checksum/arch/x86/x86_kernels.h"

#if !defined(__AVX512F__) || !defined(__AVX512BW__) || !defined(__AVX512VL__) || \
    !defined(__VPCLMULQDQ__)
#error "the 512-bit CRC kernel is built without AVX-512 and VPCLMULQDQ"
#endif

namespace velt {

namespace {

// Lane i of the register. (The masked form: the plain extract intrinsic
// trips GCC's uninitialized-use warning.)
template <int kLane>
inline __m128i ExtractLane(__m512i lanes) {
  return _mm512_mask_extracti32x4_epi32(_mm_setzero_si128(), 0xF, lanes, kLane);
}

struct Lanes512 {
  using Vector = __m512i;
  static constexpr std::size_t kBytes = 64;

  static Vector Load(const std::uint8_t* p) {
    return _mm512_shuffle_epi8(_mm512_loadu_si512(p),
                               _mm512_set4_epi32(0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F));
  }
  static Vector WithStart(Vector lanes, std::uint16_t crc) {
    return _mm512_xor_si512(lanes, _mm512_zextsi128_si512(StartLane(crc)));
  }
  // The same 128-bit value in all four lanes. (Built from scalars: GCC's
  // broadcast intrinsic trips its own uninitialized-use warning.)
  static Vector Constants(const crc_math::FoldConstants& k) {
    const long long high = static_cast<long long>(k.high);
    const long long low = static_cast<long long>(k.low);
    return _mm512_set_epi64(high, low, high, low, high, low, high, low);
  }
  static Vector Fold(Vector lanes, Vector k, Vector next) {
    // XOR of both products and the next data in one instruction.
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(lanes, k, 0x11),
                                     _mm512_clmulepi64_epi128(lanes, k, 0x00), next, 0x96);
  }
  // Lane 0 is 384 bits ahead of lane 3, lane 1 256 and lane 2 128: three
  // independent folds rather than a chain of three.
  static __m128i ToLane(Vector lanes) {
    const __m128i a = _mm_xor_si128(
        Fold128(ExtractLane<0>(lanes), FoldConstants128(kFoldAcross<384>)), ExtractLane<3>(lanes));
    const __m128i b =
        _mm_xor_si128(Fold128(ExtractLane<1>(lanes), FoldConstants128(kFoldAcross<256>)),
                      Fold128(ExtractLane<2>(lanes), FoldConstants128(kFoldAcross<128>)));
    return _mm_xor_si128(a, b);
  }
};

}  // namespace

std::uint16_t UpdateCrcVpclmul512(std::uint16_t crc, const std::uint8_t* data, std::size_t n) {
  return FoldCrc<Lanes512>(crc, data, n);
}

}  // namespace velt
