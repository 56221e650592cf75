#!/usr/bin/env bash
# Checks the folding of the vpclmul256 kernel on an x86-64 CPU without
# VPCLMULQDQ: builds the kernels with the standalone checker in the model
# form of that kernel (each 256-bit carry-less multiply done as two 128-bit
# ones, on AVX2 and PCLMULQDQ) and runs it natively. The user-mode emulator
# cannot stand in: qemu-x86_64 7.2 has no VPCLMULQDQ on any CPU model. The
# instructions themselves are tested only by the test suite on a CPU that has
# them. Fails if any case fails or if the kernel was not exercised.
#
# CXX names another compiler; objdump (binutils) checks the model's code.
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

# The kernel sources of an x86-64 build, each with the instruction set that
# the project's CMakeLists.txt gives it, but vpclmul256 without VPCLMULQDQ.
checksum="$root/src/checksum"
x86="$checksum/arch/x86"
pclmul=(-mpclmul -mssse3 -msse4.1 -mavx)
compile() {
  local source="$1"
  shift
  "$cxx" -std=c++20 -O2 -Wall -Wextra -Werror -DVELT_CRC_VPCLMUL256_MODEL=1 \
    -I "$root/src" -I "$root/tests" "$@" -c "$source" -o "$out/$(basename "$source" .cpp).o"
}
compile "$checksum/crc.cpp"
compile "$checksum/crc_kernels.cpp"
compile "$checksum/arch/generic/crc_table_kernels.cpp"
compile "$x86/x86_features.cpp"
compile "$x86/crc_pclmul128.cpp" "${pclmul[@]}"
compile "$x86/crc_vpclmul256.cpp" "${pclmul[@]}" -mavx2
compile "$x86/crc_vpclmul512.cpp" "${pclmul[@]}" -mavx2 -mavx512f -mavx512bw -mavx512vl -mvpclmulqdq
compile "$root/tests/checksum/cross/kernel_check.cpp"
"$cxx" "$out"/*.o -o "$out/kernel_check"
if objdump -d "$out/crc_vpclmul256.o" | grep -q 'vpclmul.*ymm'; then
  echo "vpclmul256 model check FAILED: the model uses 256-bit VPCLMULQDQ" >&2
  exit 1
fi

"$out/kernel_check" --require vpclmul256
