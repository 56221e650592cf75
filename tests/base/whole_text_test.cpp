/*
 * Checks the text type without a fixed capacity, using the same one-based positions as the fixed
 * one. Each test compares results with literal values, with most cases at the edges: position
 * zero, just past the end, an empty text and an embedded NUL.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"

namespace velt {
namespace {

// A whole text cuts nothing: a name longer than any fixed width stays one
// name.
TEST(WholeTextTest, HoldsTextOfAnyLengthWhole) {
  const std::string long_name(300, 'N');
  WholeText text = long_name;
  EXPECT_EQ(text.Length(), 300u);
  text.Append(".TXT");
  text.Append('!');
  EXPECT_EQ(text.Str(), long_name + ".TXT!");
  text.Insert(std::string(200, 'P'), 1);
  EXPECT_EQ(text.Length(), 505u);
  // The 200 inserted characters fill positions 1 to 200, so this copy straddles the seam between
  // them and the old text.
  EXPECT_EQ(text.Copy(200, 2), "PN");
  // The cut to four characters happens in the fixed text, before the conversion.
  WholeText from_fixed = Text<4>("ABCDEF");
  EXPECT_EQ(from_fixed, "ABCD");
}

TEST(WholeTextTest, EditsAtPositionsCountedFromOne) {
  struct Case {
    std::string start;
    std::string inserted;
    std::size_t pos;
    std::string result;
  };
  // Insert accepts positions outside the text: 0 acts as the front and 9 as the end.
  const Case inserts[] = {
      {"abcd", "XY", 1, "XYabcd"}, {"abcd", "XY", 3, "abXYcd"}, {"abcd", "XY", 5, "abcdXY"},
      {"abcd", "XY", 9, "abcdXY"}, {"abcd", "XY", 0, "XYabcd"}, {"", "XY", 1, "XY"},
  };
  for (const Case& c : inserts) {
    WholeText text = c.start;
    text.Insert(c.inserted, c.pos);
    EXPECT_EQ(text.Str(), c.result) << c.start << " + " << c.inserted << " at " << c.pos;
  }

  struct DeleteCase {
    std::size_t pos;
    std::size_t count;
    std::string result;
  };
  // Delete does not treat 0 as the front: it removes nothing there, nor at 11, one past the ten
  // characters. A count that is too large stops at the end.
  const DeleteCase deletes[] = {
      {1, 3, "K\\X.TXT"},     {5, 100, "WORK"},      {0, 2, "WORK\\X.TXT"},
      {11, 1, "WORK\\X.TXT"}, {10, 1, "WORK\\X.TX"}, {3, 0, "WORK\\X.TXT"},
  };
  for (const DeleteCase& c : deletes) {
    WholeText text = "WORK\\X.TXT";
    text.Delete(c.pos, c.count);
    EXPECT_EQ(text.Str(), c.result) << "delete " << c.count << " at " << c.pos;
  }
}

TEST(WholeTextTest, FindsAndReadsAtPositionsCountedFromOne) {
  const WholeText text = "C:\\WORK\\X.TXT";
  EXPECT_EQ(text.Pos('\\'), 3u);
  EXPECT_EQ(text.Pos("WORK"), 4u);
  EXPECT_EQ(text.Pos('?'), 0u);
  EXPECT_EQ(text.Pos("WORKS"), 0u);
  EXPECT_EQ(text.Copy(4, 4), "WORK");
  // The text has 13 characters, so copying from 9 yields the five that remain, while 0 and 14 lie
  // outside and yield nothing.
  EXPECT_EQ(text.Copy(9, 100), "X.TXT");
  EXPECT_EQ(text.Copy(0, 2), "");
  EXPECT_EQ(text.Copy(14, 1), "");
  EXPECT_EQ(text.At(1), 'C');
  EXPECT_EQ(text.At(13), 'T');
  EXPECT_EQ(text.At(14), '\0');
  EXPECT_EQ(text.At(0), '\0');
  EXPECT_EQ(text.Last(), 'T');
  EXPECT_EQ(WholeText().Last(), '\0');
  EXPECT_EQ(WholeText().At(1), '\0');
}

TEST(WholeTextTest, TruncatesClearsAndComparesByteForByte) {
  // The explicit length matters: built from the literal alone, the string would end at the NUL.
  WholeText text = std::string("A\0B", 3);
  EXPECT_EQ(text.Length(), 3u);
  EXPECT_FALSE(text == "A");  // the NUL is a character of the text
  EXPECT_TRUE(text == std::string_view("A\0B", 3));
  // These differ only after the NUL, so a comparison that stopped there would wrongly find them
  // equal.
  EXPECT_FALSE(text == WholeText(std::string_view("A\0C", 3)));
  // Truncating beyond the length neither pads nor grows the text.
  text.Truncate(10);
  EXPECT_EQ(text.Length(), 3u);
  text.Truncate(1);
  EXPECT_EQ(text, "A");
  text.Clear();
  EXPECT_TRUE(text.Empty());
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace velt
