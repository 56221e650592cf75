// The list of CRC kernels built into the program and the choice of one of
// them. The kernels themselves are in arch/: the portable ones in generic/,
// one file per instruction set in x86/ and arm/, each file built for its
// instruction set alone, so that the rest of the program stays portable and
// the CPU is asked once which of them it can run.
#include "checksum/crc_kernels.h"

#if defined(__x86_64__)
#include "checksum/arch/x86/x86_kernels.h"
#endif
#if defined(__aarch64__)
#include "checksum/arch/arm/arm_kernels.h"
#endif

namespace velt {

namespace {

bool Always() {
  return true;
}

constexpr CrcKernel kKernels[] = {
    {"table", UpdateCrcTable, Always, ""},
    {"slicing16", UpdateCrcSlicing16, Always, ""},
#if defined(__x86_64__)
    {"pclmul128", UpdateCrcPclmul128, X86HasPclmul, "PCLMULQDQ, SSSE3, SSE4.1 and AVX"},
    {"vpclmul256", UpdateCrcVpclmul256, X86HasAvx2Vpclmul, "VPCLMULQDQ with AVX2"},
    {"vpclmul512", UpdateCrcVpclmul512, X86HasAvx512Vpclmul,
     "VPCLMULQDQ with AVX-512 F, BW and VL"},
#endif
#if defined(__aarch64__)
    {"pmull128", UpdateCrcPmull128, Arm64HasPmull, "PMULL"},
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

}  // namespace velt
