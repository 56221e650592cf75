// A name of up to 12 bytes packed into integers for ordering.
#ifndef VELT_BASE_NAME_KEY_H_
#define VELT_BASE_NAME_KEY_H_

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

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

  // Byte i (0 to 11) of the name, 0 past its end.
  unsigned Byte(unsigned i) const {
    return static_cast<unsigned>(i < 8 ? high >> (56 - 8 * i) : low >> (24 - 8 * (i - 8))) & 0xFF;
  }
};

namespace name_key_detail {

// Below this many items, a comparison sort is quicker than a pass.
inline constexpr std::ptrdiff_t kFewItems = 64;

template <typename Item, typename KeyOf, typename Less>
void SortFromByte(Item* first, Item* last, unsigned byte, const KeyOf& key_of, const Less& less) {
  for (;;) {
    if (last - first < kFewItems || byte == 12) {
      std::sort(first, last, [&](const Item& a, const Item& b) {
        if (const auto order = key_of(a) <=> key_of(b); order != 0) return order < 0;
        return less(a, b);
      });
      return;
    }
    std::array<std::ptrdiff_t, 257> start{};
    for (Item* item = first; item != last; ++item) ++start[key_of(*item).Byte(byte) + 1];
    if (std::find(start.begin() + 1, start.end(), last - first) != start.end()) {
      ++byte;  // one value of this byte for all: on to the next
      continue;
    }
    for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    // Each item swapped into its bucket in place (American flag sort).
    std::array<std::ptrdiff_t, 256> next;
    std::copy(start.begin(), start.end() - 1, next.begin());
    for (unsigned b = 0; b < 256; ++b) {
      while (next[b] < start[b + 1]) {
        const unsigned value = key_of(first[next[b]]).Byte(byte);
        if (value == b) {
          ++next[b];
        } else {
          std::swap(first[next[b]], first[next[value]++]);
        }
      }
    }
    for (unsigned b = 0; b < 256; ++b) {
      if (start[b + 1] - start[b] > 1) {
        SortFromByte(first + start[b], first + start[b + 1], byte + 1, key_of, less);
      }
    }
    return;
  }
}

}  // namespace name_key_detail

// Sorts items by the names whose keys key_of gives, items of one name by
// less: a radix sort on the name's bytes, which takes no branch that
// guesses wrong at every other comparison, as a comparison sort does on
// names in no order (a folder's listing in hash order).
template <typename Item, typename KeyOf, typename Less>
void SortByNameKey(Item* first, Item* last, KeyOf key_of, Less less) {
  name_key_detail::SortFromByte(first, last, 0, key_of, less);
}
template <typename Item, typename KeyOf, typename Less>
void SortByNameKey(std::vector<Item>& items, KeyOf key_of, Less less) {
  SortByNameKey(items.data(), items.data() + items.size(), key_of, less);
}

}  // namespace velt

#endif  // VELT_BASE_NAME_KEY_H_
