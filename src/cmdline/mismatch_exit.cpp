// The value of VELT_MISMATCH_EXIT read strictly: a safety switch that was
// mistyped must not pass for one that was set, nor for one that was not.
#include "cmdline/mismatch_exit.h"

namespace velt {
namespace {

// 0 is the exit code of a run that found nothing wrong, 255 that of
// Ctrl-Break.
constexpr int kLowest = 1;
constexpr int kHighest = 254;

}  // namespace

std::optional<int> ParseMismatchExit(std::string_view value) {
  if (value.empty()) return 0;
  int number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
    if (number > kHighest) return std::nullopt;  // also keeps a long value from overflowing
  }
  if (number < kLowest) return std::nullopt;
  return number;
}

}  // namespace velt
