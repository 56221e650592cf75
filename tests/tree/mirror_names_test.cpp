#include "tree/mirror_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace velt::tree {
namespace {

// A folder of the tree named like the mirror's own files gets another
// name there, and every name comes back as it was.
TEST(MirrorNamesTest, NoFolderTakesTheListingsPlace) {
  struct Case {
    std::string folder;
    std::string mirror;
  } cases[] = {
      {"rome", "rome"},
      {"~rome", "~rome"},
      {"LISTING.CRC", "~LISTING.CRC"},
      {"listing.crc", "~listing.crc"},
      {"LISTING.CRC.new", "~LISTING.CRC.new"},
      {"~LISTING.CRC", "~~LISTING.CRC"},
      {"~~listing.CRC.old", "~~~listing.CRC.old"},
      {"LISTING.CR", "LISTING.CR"},
      {"café", "café"},
  };
  std::set<std::string> mirrors;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(MirrorName(c.folder), c.mirror);
    EXPECT_EQ(TreeNameOfMirror(c.mirror), c.folder);
    mirrors.insert(MirrorName(c.folder));
  }
  EXPECT_EQ(mirrors.size(), std::size(cases));
  EXPECT_EQ(mirrors.count(std::string(kListingName)), 0u);
  EXPECT_EQ(mirrors.count(std::string(kListingDraftName)), 0u);
  EXPECT_EQ(TreeNameOfMirror(kListingName), std::nullopt);
  EXPECT_EQ(TreeNameOfMirror(kListingDraftName), std::nullopt);
}

}  // namespace
}  // namespace velt::tree
