// A standalone check of every CRC kernel this CPU can run, for builds where
// GoogleTest is not at hand (a cross compiler whose binary runs under an
// emulator). Each kernel is compared with a bit-by-bit reference that shares
// no code with it: the check values, every length from 0 to 1100 bytes at
// every start offset from 0 to 63 with a non-zero running CRC, and random
// splits of one buffer into pieces.
//
// Built with VELT_CRC_VPCLMUL256_MODEL set, it checks the folding of the
// 256-bit kernel on CPUs without VPCLMULQDQ (see
// checksum/arch/x86/crc_vpclmul256.cpp).
//
//   kernel_check [--require NAME]... [--active NAME]
//
// prints one line per kernel and then "N passed, M failed". The exit code is
// 0 only if nothing failed, every kernel named with --require is built in
// and supported here, and the kernel that UpdateCrc uses is the one named
// with --active, if any.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

#include "checksum/crc.h"
#include "checksum/crc_kernels.h"
#include "support/reference_crc.h"

namespace {

using velt::CrcKernel;
using velt::testing::BitwiseCrc;
using velt::testing::RandomBytes;

struct Tally {
  long passed = 0;
  long failed = 0;
  // Failures shown in full; the rest are only counted.
  int shown = 0;
};

void Record(Tally& tally, bool ok, const CrcKernel& kernel, const char* what, std::size_t a,
            std::size_t b, std::uint16_t got, std::uint16_t expected) {
  if (ok) {
    ++tally.passed;
    return;
  }
  ++tally.failed;
  if (tally.shown < 20) {
    ++tally.shown;
    std::printf("FAIL %s: %s %zu %zu: got %04X, expected %04X\n", kernel.name, what, a, b, got,
                expected);
  }
}

void CheckKernel(const CrcKernel& kernel, Tally& tally) {
  struct WorkedValue {
    std::string_view contents;
    std::uint16_t crc;
  };
  constexpr WorkedValue kWorkedValues[] = {
      {"", 0x0000}, {"A", 0x58E5}, {"abc", 0x9DD6}, {"123456789", 0x31C3}};
  for (const WorkedValue& v : kWorkedValues) {
    const std::uint16_t got = kernel.update(
        0, reinterpret_cast<const std::uint8_t*>(v.contents.data()), v.contents.size());
    Record(tally, got == v.crc, kernel, "check value of length", v.contents.size(), 0, got, v.crc);
  }

  constexpr std::size_t kMaxLength = 1100;
  constexpr std::size_t kOffsets = 64;
  const std::vector<std::uint8_t> data = RandomBytes(kMaxLength + kOffsets, 1);
  for (std::size_t offset = 0; offset < kOffsets; ++offset) {
    const std::uint16_t start = static_cast<std::uint16_t>(0xB00F + 977 * offset);
    const std::uint8_t* p = data.data() + offset;
    std::uint16_t expected = start;  // the reference over the first `length` bytes
    for (std::size_t length = 0; length <= kMaxLength; ++length) {
      const std::uint16_t got = kernel.update(start, p, length);
      Record(tally, got == expected, kernel, "offset/length", offset, length, got, expected);
      expected = BitwiseCrc(expected, p + length, 1);
    }
  }

  // Pieces from nothing to a few kilobytes, so that every path of the
  // kernel meets every other at a seam.
  const std::vector<std::uint8_t> buffer = RandomBytes(40000, 2);
  const std::uint16_t whole = BitwiseCrc(0, buffer.data(), buffer.size());
  std::mt19937 generator(3);
  for (std::size_t round = 0; round < 20; ++round) {
    std::uint16_t crc = 0;
    std::size_t at = 0;
    while (at < buffer.size()) {
      std::uniform_int_distribution<std::size_t> size(0, round % 2 ? 600 : 5000);
      const std::size_t piece = std::min(buffer.size() - at, size(generator));
      crc = kernel.update(crc, buffer.data() + at, piece);
      at += piece;
    }
    Record(tally, crc == whole, kernel, "random splits, round", round, 0, crc, whole);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> required;
  const char* active = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--require") == 0 && i + 1 < argc) {
      required.emplace_back(argv[++i]);
    } else if (std::strcmp(argv[i], "--active") == 0 && i + 1 < argc) {
      active = argv[++i];
    } else {
      std::fprintf(stderr, "usage: kernel_check [--require NAME]... [--active NAME]\n");
      return 2;
    }
  }

  Tally tally;
  for (const CrcKernel& kernel : velt::CrcKernels()) {
    if (!kernel.supported()) {
      std::printf("%-12s NOT TESTED: this CPU lacks %s\n", kernel.name, kernel.needs);
      continue;
    }
    const long failed_before = tally.failed;
    const long passed_before = tally.passed;
    CheckKernel(kernel, tally);
    std::printf("%-12s %ld passed, %ld failed\n", kernel.name, tally.passed - passed_before,
                tally.failed - failed_before);
  }
  std::printf("active kernel: %s\n", velt::ActiveCrcKernel().name);
#if VELT_CRC_VPCLMUL256_MODEL
  std::printf(
      "vpclmul256 was built as its model: two 128-bit carry-less multiplies for each "
      "256-bit one\n");
#endif

  bool missing = false;
  for (std::string_view name : required) {
    bool found = false;
    for (const CrcKernel& kernel : velt::CrcKernels()) {
      if (name == kernel.name && kernel.supported()) found = true;
    }
    if (!found) {
      std::printf("required kernel %.*s is not built in or not supported here\n",
                  static_cast<int>(name.size()), name.data());
      missing = true;
    }
  }

  if (active != nullptr && std::strcmp(active, velt::ActiveCrcKernel().name) != 0) {
    std::printf("the active kernel should be %s\n", active);
    missing = true;
  }

  std::printf("%ld passed, %ld failed\n", tally.passed, tally.failed);
  return tally.failed == 0 && !missing ? 0 : 1;
}
