#!/usr/bin/env bash
# Cross-builds the CRC kernels for arm64 with a standalone checker and runs
# it under the user-mode emulator, on a CPU model with PMULL. Fails if any
# case fails or if the PMULL kernel was not exercised.
#
# Needs g++-aarch64-linux-gnu and qemu-user; CXX_AARCH64, QEMU_AARCH64 and
# AARCH64_SYSROOT name others.
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
cxx="${CXX_AARCH64:-aarch64-linux-gnu-g++}"
qemu="${QEMU_AARCH64:-qemu-aarch64}"
sysroot="${AARCH64_SYSROOT:-/usr/aarch64-linux-gnu}"

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

# The kernel sources of an arm64 build, as the project's CMakeLists.txt
# lists them. The PMULL kernel carries its own target attribute, so one
# command line builds them all.
checksum="$root/src/checksum"
"$cxx" -std=c++20 -O2 -Wall -Wextra -Werror -I "$root/src" -I "$root/tests" \
  "$checksum/crc.cpp" "$checksum/crc_kernels.cpp" \
  "$checksum/arch/generic/crc_table_kernels.cpp" \
  "$checksum/arch/arm/crc_pmull128.cpp" "$checksum/arch/arm/posix/arm_features.cpp" \
  "$root/tests/checksum/cross/kernel_check.cpp" -o "$out/kernel_check"

"$qemu" -L "$sysroot" -cpu max "$out/kernel_check" --require pmull128
