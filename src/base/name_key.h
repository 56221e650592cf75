// A name of up to 12 bytes packed into integers for ordering.
#ifndef VELT_BASE_NAME_KEY_H_
#define VELT_BASE_NAME_KEY_H_

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velt {

// The name's bytes high first and zeros after its end, with the length last:
// comparing the packed fields gives the order of the names by their unsigned
// bytes, a prefix before the longer name, without comparing bytes at every
// step of a sort or a search. Only the first 12 bytes count.
struct NameKey {
  std::uint64_t high = 0;  // bytes 1 to 8
  std::uint32_t low = 0;   // bytes 9 to 12
  std::uint32_t length = 0;

  explicit NameKey(std::string_view name) : length(static_cast<std::uint32_t>(name.size())) {
    for (std::size_t i = 0; i < 8; ++i) {
      high = high << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
    }
    for (std::size_t i = 8; i < 12; ++i) {
      low = low << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
    }
  }
  friend auto operator<=>(const NameKey&, const NameKey&) = default;
};

}  // namespace velt

#endif  // VELT_BASE_NAME_KEY_H_
