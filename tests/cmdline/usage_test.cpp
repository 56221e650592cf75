#include "cmdline/usage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_platform.h"
#include "support/usage_pages.h"

namespace velt {
namespace {

using testing::kHelpBlock;
using testing::kPageOne;
using testing::kPageTwo;

// Length and leading blanks of every line, page one then page two.
const std::vector<std::pair<std::size_t, std::size_t>> kLineShapes = {
    {9, 0},   {60, 4}, {5, 0},   {47, 2},  {40, 2},  {55, 2},  {38, 2},  {50, 4},
    {42, 20}, {50, 4}, {35, 20}, {56, 4},  {31, 20}, {60, 6},  {61, 22}, {61, 22},
    {44, 22}, {9, 0},  {56, 1},  {60, 27}, {55, 1},  {49, 27}, {51, 1},  {62, 1},
    {39, 27}, {59, 1}, {35, 27}, {62, 1},  {46, 27}, {54, 1},
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

TEST(UsageTest, LinesHaveTheirLengthsAndLeadingBlanks) {
  std::vector<std::string> all = kPageOne;
  all.insert(all.end(), kPageTwo.begin(), kPageTwo.end());
  ASSERT_EQ(all.size(), kLineShapes.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(all[i]);
    EXPECT_EQ(all[i].size(), kLineShapes[i].first);
    EXPECT_EQ(all[i].find_first_not_of(' '), kLineShapes[i].second);
    EXPECT_NE(all[i].back(), ' ');
  }
}

TEST(UsageTest, ShowsPageOneWaitsForAKeyThenPageTwoOnAClearedScreen) {
  testing::TestPlatform test_platform;
  testing::ScreenModel& screen = test_platform.screen();
  screen.keys = {'q'};
  std::unique_ptr<TextChannel> console = test_platform.platform().OpenScreen();

  int exit_code = -1;
  try {
    ShowUsage(test_platform.platform(), *console);
  } catch (const RunStop& stop) {
    exit_code = stop.exit_code;
  }
  EXPECT_EQ(exit_code, 0);

  // Byte for byte: no echo of the key, "More -- " without a line end.
  EXPECT_EQ(screen.written, Joined(kPageOne) + "More -- " + Joined(kPageTwo));

  ASSERT_EQ(screen.shown_at_key.size(), 1u);
  std::vector<std::string> at_key = kPageOne;
  at_key.push_back("More --");  // the model drops trailing blanks
  EXPECT_EQ(screen.shown_at_key[0], at_key);
  EXPECT_EQ(screen.clears, 1);
  EXPECT_EQ(screen.Rows(), kPageTwo);
  EXPECT_TRUE(screen.keys.empty());
}

// The help is the usage screen with the variables below page two, all of
// page two and the block on one screen of 25 rows, no row wider than 79
// columns (a full row would move the cursor to the next one).
TEST(UsageTest, HelpAddsTheVariablesBelowPageTwoOnTheSameScreen) {
  testing::TestPlatform test_platform;
  testing::ScreenModel& screen = test_platform.screen();
  screen.keys = {' '};
  std::unique_ptr<TextChannel> console = test_platform.platform().OpenScreen();

  int exit_code = -1;
  try {
    ShowHelp(test_platform.platform(), *console);
  } catch (const RunStop& stop) {
    exit_code = stop.exit_code;
  }
  EXPECT_EQ(exit_code, 0);

  EXPECT_EQ(screen.written, Joined(kPageOne) + "More -- " + Joined(kPageTwo) + Joined(kHelpBlock));
  std::vector<std::string> shown = kPageTwo;
  shown.insert(shown.end(), kHelpBlock.begin(), kHelpBlock.end());
  EXPECT_EQ(screen.Rows(), shown);
  EXPECT_LT(shown.size(), 25u);
  for (const std::string& line : kHelpBlock) {
    SCOPED_TRACE(line);
    EXPECT_LE(line.size(), 79u);
    EXPECT_TRUE(line.empty() || line.back() != ' ');
  }
}

}  // namespace
}  // namespace velt
