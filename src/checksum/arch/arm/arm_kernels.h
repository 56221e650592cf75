// The arm64 CRC kernel and the CPU check that says where it may run. Only
// crc_kernels.cpp calls them, the kernel after the check.
#ifndef VELT_CHECKSUM_ARCH_ARM_ARM_KERNELS_H_
#define VELT_CHECKSUM_ARCH_ARM_ARM_KERNELS_H_

#include <cstddef>
#include <cstdint>

namespace velt {

// PMULL on 128-bit lanes, eight side by side. Needs Arm64HasPmull.
std::uint16_t UpdateCrcPmull128(std::uint16_t crc, const std::uint8_t* data, std::size_t n);

// PMULL, the 64x64-bit carry-less multiply of the AES extension.
bool Arm64HasPmull();

}  // namespace velt

#endif  // VELT_CHECKSUM_ARCH_ARM_ARM_KERNELS_H_
