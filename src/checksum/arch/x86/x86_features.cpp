// What this x86-64 CPU offers the CRC kernels, from CPUID and XGETBV. Built
// for the baseline instruction set, like the rest of the program: it runs
// before anything is known about the CPU.
//
// Built with VELT_CRC_VPCLMUL256_MODEL set (never in the program itself),
// X86HasAvx2Vpclmul asks only for AVX2 and PCLMULQDQ, which is what the model
// form of the 256-bit kernel uses (crc_vpclmul256.cpp).
#if !defined(__x86_64__)
#error "x86-64 only: the build picks the CRC kernel files by the target processor"
#endif

#include <cpuid.h>

#include <cstdint>

#include "checksum/arch/x86/x86_kernels.h"

namespace velt {

namespace {

// XCR0 through XGETBV: which register states the operating system saves.
std::uint64_t ReadXcr0() {
  std::uint32_t eax, edx;
  __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return (std::uint64_t{edx} << 32) | eax;
}

// Leaf 7 of CPUID: the extended feature flags in EBX and ECX.
bool X86Leaf7(unsigned& ebx, unsigned& ecx) {
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  unsigned eax = 0, edx = 0;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  return true;
}

}  // namespace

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

}  // namespace velt
