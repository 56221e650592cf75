/*
 * Checks the fixed-capacity text: edits drop what does not fit, without an error, and positions
 * start at one, with zero meaning not found.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace velt {
namespace {

TEST(TextTest, CutsSilentlyAtItsCapacity) {
  struct Case {
    std::string start;
    std::string inserted;
    std::size_t pos;
    std::string result;
  };
  // Insertion comes first, then the cut from the right: XY before abcd makes XYabcd, and five
  // characters keep XYabc. A position past the end appends.
  const Case cases[] = {
      {"abcd", "XY", 1, "XYabc"}, {"abcd", "XY", 3, "abXYc"}, {"abcd", "XY", 5, "abcdX"},
      {"abcd", "XY", 9, "abcdX"}, {"ab", "XY", 2, "aXYb"},    {"", "LONGER", 1, "LONGE"},
      {"abc", "", 2, "abc"},      {"abcde", "X", 5, "abcdX"}, {"abcde", "X", 6, "abcde"},
  };
  for (const Case& c : cases) {
    Text<5> text(c.start);
    text.Insert(c.inserted, c.pos);
    EXPECT_EQ(text.View(), c.result) << c.start << " + " << c.inserted << " at " << c.pos;
  }
  Text<5> assigned = "too long";
  EXPECT_EQ(assigned.View(), "too l");
  assigned.Append("more");
  EXPECT_EQ(assigned.View(), "too l");
}

TEST(TextTest, PositionsCountFromOne) {
  Text<20> text = "C:\\WORK\\X.TXT";
  EXPECT_EQ(text.Pos('\\'), 3u);
  EXPECT_EQ(text.Pos(':'), 2u);
  EXPECT_EQ(text.Pos('?'), 0u);
  EXPECT_EQ(text.Copy(4, 4), "WORK");
  EXPECT_EQ(text.At(1), 'C');
  EXPECT_EQ(text.At(99), '\0');
  text.Delete(1, 3);
  EXPECT_EQ(text.View(), "WORK\\X.TXT");
  text.Delete(5, 100);
  EXPECT_EQ(text.View(), "WORK");
  // The argument views the text being changed, so Insert must cope with overlapping storage: WO,
  // then WORK, then RK.
  text.Insert(text.View(), 3);  // a text inserted into itself
  EXPECT_EQ(text.View(), "WOWORKRK");
}

}  // namespace
}  // namespace velt
