// The x86-64 CRC kernels and the CPU checks that say where each may run.
// Each kernel's file is compiled for its own instruction set (see the
// project's CMakeLists.txt); only crc_kernels.cpp calls them, after the check.
#ifndef VELT_CHECKSUM_ARCH_X86_X86_KERNELS_H_
#define VELT_CHECKSUM_ARCH_X86_X86_KERNELS_H_

#include <cstddef>
#include <cstdint>

namespace velt {

// PCLMULQDQ on four 128-bit lanes. Needs X86HasPclmul.
std::uint16_t UpdateCrcPclmul128(std::uint16_t crc, const std::uint8_t* data, std::size_t n);
// VPCLMULQDQ on four 256-bit registers. Needs X86HasAvx2Vpclmul.
std::uint16_t UpdateCrcVpclmul256(std::uint16_t crc, const std::uint8_t* data, std::size_t n);
// VPCLMULQDQ on four 512-bit registers. Needs X86HasAvx512Vpclmul.
std::uint16_t UpdateCrcVpclmul512(std::uint16_t crc, const std::uint8_t* data, std::size_t n);

// PCLMULQDQ, SSSE3 and SSE4.1 with the VEX encoding of AVX, whose register
// state the operating system saves.
bool X86HasPclmul();
// AVX2 and VPCLMULQDQ on the YMM registers, besides X86HasPclmul.
bool X86HasAvx2Vpclmul();
// AVX-512 F, BW and VL and VPCLMULQDQ, with the ZMM state saved, besides
// X86HasPclmul.
bool X86HasAvx512Vpclmul();

}  // namespace velt

#endif  // VELT_CHECKSUM_ARCH_X86_X86_KERNELS_H_
