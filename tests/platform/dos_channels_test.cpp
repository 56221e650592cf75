#include "platform/dos_channels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/dos_codes.h"
#include "support/test_platform.h"

namespace velt {
namespace {

using testing::TestPlatform;

// The keyboard read as CON: a line is edited as it is typed, on the screen
// as in what the program reads, and the keyboard is not read past Ctrl-Z.
TEST(DosChannelsTest, KeyboardIsReadALineAtATime) {
  struct Case {
    std::string keys;
    std::vector<std::string> lines;  // read
    std::vector<std::string> rows;   // shown
    std::string left = "";           // keys not read
  };
  const Case cases[] = {
      {"AB\r\x1a", {"AB"}, {"AB"}},
      {"ABC\b\bX\r\x1a", {"AX"}, {"AX"}},
      {"\b\bA\b\bB\r\x1a", {"B"}, {"B"}},      // nothing before the line to take back
      {"A\nB\r\x1a", {"A", "B"}, {"A", "B"}},  // Enter as a line feed
      {"AB\x1aZ", {"AB"}, {"AB"}, "Z"},        // Ctrl-Z ends it after the line
      {"\x1a\r", {}, {}, "\r"},
      {"\t\x1b\r\x1a", {"\t\x1b"}, {"\t\x1b"}},  // other keys are text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    TestPlatform test;
    test.screen().keys.assign(c.keys.begin(), c.keys.end());
    Console console(test.host(), test.screen());
    std::unique_ptr<TextChannel> channel = MakeKeyboardChannel(console, "CON");
    std::vector<std::string> lines;
    while (!channel->Eof()) {
      std::string line;
      channel->ReadLn(line, 127);
      lines.push_back(line);
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(test.screen().Rows(), c.rows);
    EXPECT_EQ(std::string(test.screen().keys.begin(), test.screen().keys.end()), c.left);
  }
}

// Ctrl-C while a line is typed stops the run as a break; writing to the
// keyboard is refused.
TEST(DosChannelsTest, KeyboardStopsAtCtrlCAndTakesNoWrites) {
  TestPlatform test;
  test.screen().keys = {'A', 'B', '\x03'};
  Console console(test.host(), test.screen());
  std::unique_ptr<TextChannel> channel = MakeKeyboardChannel(console, "CON");
  try {
    channel->Eof();
    ADD_FAILURE() << "no stop";
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.exit_code, exit_code::kBreak);
  }
  EXPECT_EQ(test.screen().Rows(), std::vector<std::string>{"AB^C"});
  try {
    channel->Write("x");
    ADD_FAILURE() << "written";
  } catch (const IoError& error) {
    EXPECT_EQ(error.code, dos_error::kAccessDenied);
    EXPECT_EQ(error.location, "CON");
  }
}

}  // namespace
}  // namespace velt
