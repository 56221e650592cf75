// What this arm64 CPU offers the CRC kernels. Only POSIX host code lives
// here: Linux tells a program its CPU's features in the auxiliary vector;
// elsewhere the kernel runs where the whole program is built for CPUs with
// PMULL.
#if !defined(__aarch64__)
#error "arm64 only: the build picks the CRC kernel files by the target processor"
#endif

#if defined(__linux__)
#include <sys/auxv.h>
#endif

#include "checksum/arch/arm/arm_kernels.h"

namespace velt {

bool Arm64HasPmull() {
#if defined(__linux__)
#if defined(HWCAP_PMULL)
  constexpr unsigned long kHwcapPmull = HWCAP_PMULL;
#else
  constexpr unsigned long kHwcapPmull = 1ul << 4;  // its bit of AT_HWCAP on arm64 Linux
#endif
  return (getauxval(AT_HWCAP) & kHwcapPmull) != 0;
#elif defined(__ARM_FEATURE_AES)
  return true;
#else
  return false;
#endif
}

}  // namespace velt
