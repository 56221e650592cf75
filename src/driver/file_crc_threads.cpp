/*
 * Settles the thread count from the environment, or from the processor count when the setting is
 * unusable.
 */
#include "driver/file_crc_threads.h"

#include <algorithm>
#include <string>

#include "reading/file_queue.h"

namespace velt {

namespace {

constexpr unsigned kDefaultThreads = 8;

}  // namespace

unsigned FileCrcThreads(Platform& platform) {
  std::string text = platform.EnvironmentVariable("VELT_THREADS");
  unsigned value = 0;
  bool valid = !text.empty();
  for (char c : text) {
    // The bound is tested before another digit is added: "999" fails at its third digit, long
    // before overflow.
    valid = valid && c >= '0' && c <= '9' && value <= kMaxFileCrcThreads;
    if (valid) value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (valid && value >= 1 && value <= kMaxFileCrcThreads) return value;
  return std::clamp(platform.ProcessorCount(), 1u, kDefaultThreads);
}

}  // namespace velt
