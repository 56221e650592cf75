#include "platform/text_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velt {
namespace {

// Hands out its bytes a few at a time, as a pipe or the keyboard does, and
// counts the reads asked of it once it has told its end.
class TrickleSource : public ByteSource {
 public:
  TrickleSource(std::string bytes, std::size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    if (at_ == bytes_.size()) ++reads_after_end;
    const std::size_t count = std::min({size, piece_, bytes_.size() - at_});
    std::copy_n(bytes_.data() + at_, count, buffer);
    at_ += count;
    return count;
  }
  int reads_after_end = 0;

 private:
  std::string bytes_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

std::vector<std::string> LinesOf(ByteSource& source, std::size_t limit) {
  TextReader reader(source);
  std::vector<std::string> lines;
  while (!reader.Eof()) {
    std::string line;
    reader.ReadLn(line, limit);
    lines.push_back(line);
  }
  return lines;
}

// Every case is read whole, two bytes and a byte at a time, so that a line
// end cut between two reads counts as one, and a line cut short is cut
// where its limit falls whichever read brought that byte.
TEST(TextReaderTest, LinesEndAtCarriageReturnAndTheInputAtCtrlZ) {
  struct Case {
    std::string bytes;
    std::size_t limit;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", 80, {}},
      {"A\r\nB", 80, {"A", "B"}},
      {"A\rB\r", 80, {"A", "B"}},
      {"A\nB\r\n", 80, {"A\nB"}},        // a line feed alone is text
      {"A\r\r\nB", 80, {"A", "", "B"}},  // only the line feed right after
      {"A\r\n\nB", 80, {"A", "\nB"}},    // one line feed belongs to the end
      {"A\r\n\x1a"
       "B\r\n",
       80,
       {"A"}},  // Ctrl-Z ends the input
      {"AB\x1a"
       "C",
       80,
       {"AB"}},                          // also within a line
      {"ABCDEF\r\nG", 3, {"ABC", "G"}},  // the rest of a long line skipped
      {"ABCDEF\x1aG", 3, {"ABC"}},
  };
  for (const Case& c : cases) {
    for (const std::size_t piece : {c.bytes.size() + 1, std::size_t{2}, std::size_t{1}}) {
      TrickleSource source(c.bytes, piece);
      EXPECT_EQ(LinesOf(source, c.limit), c.lines)
          << ::testing::PrintToString(c.bytes) << " in pieces of " << piece;
    }
  }
}

// A source that has told its end is not asked again: a keyboard's end of
// input is typed once, and a second read would wait for more keys.
TEST(TextReaderTest, SourceIsNotAskedAgainAfterItsEnd) {
  TrickleSource source("A\r\n", 2);
  TextReader reader(source);
  std::string line;
  reader.ReadLn(line, 80);
  EXPECT_EQ(line, "A");
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(reader.Eof());
    reader.ReadLn(line, 80);
    EXPECT_EQ(line, "");
  }
  EXPECT_EQ(source.reads_after_end, 1);
}

}  // namespace
}  // namespace velt
