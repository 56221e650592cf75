#include "platform/replacement_name.h"

#include <atomic>

namespace velt {

std::string ReplacementNameStart(std::uint64_t moment, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  std::uint64_t mix = moment ^ (static_cast<std::uint64_t>(counter.fetch_add(1)) << 40) ^
                      (static_cast<std::uint64_t>(attempt) * 0x9E3779B97F4A7C15ull);
  constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string name(kReplacementPrefix);
  for (int i = 0; i < 6; ++i) {
    name += kDigits[mix % kDigits.size()];
    mix /= kDigits.size();
  }
  name += '-';
  return name;
}

}  // namespace velt
