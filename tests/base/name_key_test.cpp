#include "base/name_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace velt {
namespace {

// The radix sort gives the order of a comparison sort by name, and keeps
// the order that less gives among items of one name: on names that share
// long prefixes, names that are prefixes of others, few and many items.
TEST(NameKeyTest, SortByNameKeyOrdersAsAComparisonSortDoes) {
  struct Item {
    NameKey key;
    int tie;
  };
  std::mt19937 random(20261224);
  const auto name = [&](int length, std::string_view alphabet) {
    std::string text;
    for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    return text;
  };
  for (const std::size_t count : {0u, 1u, 5u, 63u, 64u, 1000u, 20000u}) {
    std::vector<Item> items;
    for (std::size_t i = 0; i < count; ++i) {
      std::string text;
      switch (i % 4) {
        case 0:  // any length, any printable character
          text = name(1 + static_cast<int>(random() % 12), "!#$%&'()-0123456789@ABCXYZ^_`{}~");
          break;
        case 1:  // one long prefix, then a little
          text = "F0000" + name(static_cast<int>(random() % 3), "0123") + ".BIN";
          break;
        case 2:  // prefixes of each other
          text = std::string("ABCDEFGH.IJK").substr(0, 1 + random() % 12);
          break;
        default:  // few names, many items each
          text = name(2, "AB");
      }
      items.push_back({NameKey(text), static_cast<int>(random() % 1000)});
    }
    std::vector<Item> expected = items;
    std::sort(expected.begin(), expected.end(), [](const Item& a, const Item& b) {
      if (a.key != b.key) return a.key < b.key;
      return a.tie < b.tie;
    });
    SortByNameKey(
        items, [](const Item& item) -> const NameKey& { return item.key; },
        [](const Item& a, const Item& b) { return a.tie < b.tie; });
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      ASSERT_TRUE(items[i].key == expected[i].key && items[i].tie == expected[i].tie)
          << "count " << count << ", item " << i;
    }
  }
}

}  // namespace
}  // namespace velt
