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

"$cxx" -std=c++20 -O2 -Wall -Wextra -Werror -I "$root/src" -I "$root/tests" \
  "$root/src/checksum/crc_kernels.cpp" "$root/src/checksum/crc.cpp" \
  "$root/tests/checksum/cross/kernel_check.cpp" -o "$out/kernel_check"

"$qemu" -L "$sysroot" -cpu max "$out/kernel_check" --require pmull128
