#!/usr/bin/env bash
# Checks the folding of the vpclmul256 kernel on an x86-64 CPU without
# VPCLMULQDQ: builds the kernels with the standalone checker in the model
# form of that kernel (each 256-bit carry-less multiply done as two 128-bit
# ones, on AVX2 and PCLMULQDQ) and runs it natively. The user-mode emulator
# cannot stand in: qemu-x86_64 7.2 has no VPCLMULQDQ on any CPU model. The
# instructions themselves are tested only by the test suite on a CPU that has
# them. Fails if any case fails or if the kernel was not exercised.
#
# CXX names another compiler.
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
cxx="${CXX:-g++}"

if [ "$(uname -m)" != x86_64 ] || ! grep -qw avx2 /proc/cpuinfo ||
  ! grep -qw pclmulqdq /proc/cpuinfo; then
  echo "vpclmul256 model check NOT RUN: needs an x86-64 CPU with AVX2 and PCLMULQDQ" >&2
  exit 0
fi

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

"$cxx" -std=c++20 -O2 -Wall -Wextra -Werror -DVELT_CRC_VPCLMUL256_MODEL=1 \
  -I "$root/src" -I "$root/tests" \
  "$root/src/checksum/crc_kernels.cpp" "$root/src/checksum/crc.cpp" \
  "$root/tests/checksum/cross/kernel_check.cpp" -o "$out/kernel_check"

"$out/kernel_check" --require vpclmul256
