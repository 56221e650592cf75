// Whole runs of velt in a real terminal: a private tmux server types the
// keys and reads the screen back, and the shell around the run records the
// exit code and the terminal settings before and after.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/test_platform.h"
#include "support/usage_pages.h"

namespace velt::e2e {
namespace {

namespace fs = std::filesystem;
using velt::testing::kHelpBlock;
using velt::testing::kPageOne;
using velt::testing::kPageTwo;
using velt::testing::ReadHostFile;
using velt::testing::TempDir;

// The rows a screen shows when it holds lines from its top and nothing else.
std::vector<std::string> ScreenOf(std::vector<std::string> lines) {
  lines.resize(25);
  return lines;
}

std::vector<std::string> ReportHeader() {
  return {"  File Name     CRC", "  ------------  ----"};
}

// One run of velt in a terminal of 80 x 25. The shell that runs it writes
// the terminal settings (stty -g) to stty.before and stty.after and the exit
// code to rc, in a folder of their own, apart from the searched folder.
// before: shell commands that run just before velt, in the same terminal.
class TerminalRun {
 public:
  TerminalRun(const fs::path& cwd, const std::vector<std::string>& arguments,
              const std::string& before = "") {
    std::string command = ShellQuote(VELT_BINARY);
    for (const std::string& argument : arguments) command += " " + ShellQuote(argument);
    std::string control = control_.path().string();
    std::string script =
        "trap : INT\n"
        "cd " +
        ShellQuote(cwd.string()) +
        " || exit 1\n"
        "stty -g > " +
        ShellQuote(control + "/stty.before") + "\n" + before + "\n" + command +
        "\n"
        "status=$?\n"
        "stty -g > " +
        ShellQuote(control + "/stty.after") +
        "\n"
        "echo $status > " +
        ShellQuote(control + "/rc.new") +
        "\n"
        "mv " +
        ShellQuote(control + "/rc.new") + " " + ShellQuote(control + "/rc") +
        "\n"
        "exec sleep 600\n";
    WriteFile(control_.path() / "run.sh", script);
    session_ = std::make_unique<TmuxSession>(control_.path() / "run.sh");
  }

  TmuxSession& session() { return *session_; }

  // The exit code, once the run has ended; -1 when it does not end in time.
  int ExitCode() {
    if (!WaitForFile(control_.path() / "rc")) return -1;
    return std::stoi(ReadHostFile(control_.path() / "rc"));
  }
  std::string SettingsBefore() { return ReadHostFile(control_.path() / "stty.before"); }
  std::string SettingsAfter() { return ReadHostFile(control_.path() / "stty.after"); }

  // The terminal's settings right now, as stty -a shows them.
  std::string SettingsNow() {
    std::string output;
    RunCommand({"stty", "-a", "-F", session_->Display("#{pane_tty}")}, &output);
    return output;
  }

  bool WaitForRow(int row, const std::string& text) {
    return session_->WaitForRows(
        [&](const std::vector<std::string>& rows) { return rows[row - 1] == text; });
  }

 private:
  TempDir control_;
  std::unique_ptr<TmuxSession> session_;
};

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  }
  TempDir folder_;
};

TEST_F(TerminalTest, UsageScreenPausesWithoutEchoThenShowsPageTwoAlone) {
  TerminalRun run(folder_.path(), {});
  ASSERT_TRUE(run.WaitForRow(21, "More --")) << ::testing::PrintToString(run.session().Rows());

  std::vector<std::string> rows = run.session().Rows();
  EXPECT_EQ(rows[0], "VELT - Fast file CRC calculator  v. 2.01");
  EXPECT_EQ(rows[2], "");
  std::vector<std::string> page1(rows.begin() + 3, rows.begin() + 20);
  EXPECT_EQ(page1, kPageOne);
  // The cursor waits behind "More -- " (tmux counts from 0).
  EXPECT_EQ(run.session().Display("#{cursor_x},#{cursor_y}"), "8,20");
  // While it waits, the terminal neither echoes nor waits for a line.
  std::string settings = run.SettingsNow();
  EXPECT_NE(settings.find("-echo "), std::string::npos) << settings;
  EXPECT_NE(settings.find("-icanon"), std::string::npos) << settings;

  run.session().Type("z");
  ASSERT_TRUE(run.WaitForRow(1, "EXAMPLES:"));
  ASSERT_EQ(run.ExitCode(), 0);
  EXPECT_EQ(run.session().Rows(), ScreenOf(kPageTwo));
  EXPECT_EQ(run.SettingsAfter(), run.SettingsBefore());
}

TEST_F(TerminalTest, HelpPausesLikeTheUsageScreenThenShowsPageTwoAndTheVariables) {
  TerminalRun run(folder_.path(), {"--help"});
  ASSERT_TRUE(run.WaitForRow(21, "More --")) << ::testing::PrintToString(run.session().Rows());
  std::vector<std::string> rows = run.session().Rows();
  EXPECT_EQ(std::vector<std::string>(rows.begin() + 3, rows.begin() + 20), kPageOne);

  run.session().Type("z");
  ASSERT_TRUE(run.WaitForRow(1, "EXAMPLES:"));
  ASSERT_EQ(run.ExitCode(), 0);
  std::vector<std::string> shown = kPageTwo;
  shown.insert(shown.end(), kHelpBlock.begin(), kHelpBlock.end());
  EXPECT_EQ(run.session().Rows(), ScreenOf(shown));
  EXPECT_EQ(run.SettingsAfter(), run.SettingsBefore());
}

// Two lines where the shell left off: the screen is not cleared.
TEST_F(TerminalTest, VersionWritesTwoLinesBelowWhatTheTerminalShows) {
  TerminalRun run(folder_.path(), {"--version"}, "echo earlier");
  ASSERT_EQ(run.ExitCode(), 0);
  EXPECT_EQ(run.session().Rows(), ScreenOf({"earlier", "VELT - Fast file CRC calculator  v. 2.01",
                                            "Copyright (c) 2026 VELT contributors, MIT License"}));
  EXPECT_EQ(run.SettingsAfter(), run.SettingsBefore());
}

TEST_F(TerminalTest, ReportOfTwentyOneFilesPagesAfterTwentyRows) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 21; ++i) {
    std::string name = "F" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    std::string contents = "file number " + std::to_string(i * 7919);
    WriteFile(folder_.path() / (name + ".TXT"), contents);
    lines.push_back("  " + name + "     .TXT  " + CrcDigits(contents));
  }
  TerminalRun run(folder_.path(), {"*.TXT"});
  ASSERT_TRUE(run.WaitForRow(23, "More --")) << ::testing::PrintToString(run.session().Rows());

  std::vector<std::string> page1 = ReportHeader();
  page1.insert(page1.end(), lines.begin(), lines.begin() + 20);
  page1.push_back("More --");
  EXPECT_EQ(run.session().Rows(), ScreenOf(page1));

  run.session().Type(" ");
  ASSERT_EQ(run.ExitCode(), 0);
  std::vector<std::string> page2 = ReportHeader();
  page2.push_back(lines[20]);
  EXPECT_EQ(run.session().Rows(), ScreenOf(page2));
  EXPECT_EQ(run.SettingsAfter(), run.SettingsBefore());
}

TEST_F(TerminalTest, CtrlCAtThePromptStopsWith255AndRestoresTheTerminal) {
  TerminalRun run(folder_.path(), {});
  ASSERT_TRUE(run.WaitForRow(21, "More --"));

  run.session().Press("C-c");
  ASSERT_EQ(run.ExitCode(), 255);
  std::vector<std::string> rows = run.session().Rows();
  EXPECT_EQ(rows[20], "More -- ^C") << ::testing::PrintToString(rows);
  // Nothing of page 2 follows.
  for (const std::string& row : rows) EXPECT_NE(row, "EXAMPLES:");
  EXPECT_EQ(run.SettingsAfter(), run.SettingsBefore());
  std::string settings = run.SettingsNow();
  EXPECT_EQ(settings.find("-echo "), std::string::npos) << settings;
  EXPECT_EQ(settings.find("-icanon"), std::string::npos) << settings;
}

// Ctrl-C while a large file is read is noticed at the next screen write:
// the progress line of the next file shows "^C" once, and the run stops.
// Disabled while the terminal still echoes its own "^C" outside key reads
// (the user sees "1. BIG.BIN^C^C").
TEST_F(TerminalTest, CtrlCDuringTheWalkShowsOneCaretC) {
  {
    std::ofstream big(folder_.path() / "BIG.BIN", std::ios::binary);
    big.seekp((2ll << 30) - 1);
    big.put('\0');
  }
  WriteFile(folder_.path() / "SMALL.BIN", "x");
  TerminalRun run(folder_.path(), {"*.BIN"});
  ASSERT_TRUE(run.WaitForRow(8, "1. BIG.BIN"));

  run.session().Press("C-c");
  ASSERT_EQ(run.ExitCode(), 255);
  EXPECT_EQ(run.session().Rows()[7], "1. BIG.BIN^C");
  EXPECT_EQ(run.SettingsAfter(), run.SettingsBefore());
}

// A listing whose names are escape sequences and bytes above 127, reported
// in verify mode on the screen: every byte is drawn as its glyph, and none
// reaches the terminal as a command.
TEST_F(TerminalTest, ListingTypedAtTheKeyboardEndsWithCtrlZ) {
  WriteFile(folder_.path() / "NOTE.TXT", "123456789");
  TerminalRun run(folder_.path(), {"*.TXT/V=CON"});
  // The banner is up: the program owns the terminal and reads the keyboard.
  ASSERT_TRUE(run.session().WaitForRows([](const std::vector<std::string>& rows) {
    return !rows.empty() && rows[0].find("VELT - Fast file CRC calculator") == 0;
  }));
  // Typed in one go, as a paste arrives: every key counts. Ctrl-Z ends the
  // input as on DOS, and does not stop the program.
  run.session().Type("  NOTE    .TXT  31C3");
  run.session().Press("Enter");
  run.session().Press("C-z");
  ASSERT_EQ(run.ExitCode(), 0) << ::testing::PrintToString(run.session().Rows());
  EXPECT_EQ(run.session().Rows(), ScreenOf({"  File Name     CRC   Chek  Result",
                                            "  ------------  ----  ----  ---------------",
                                            "  NOTE    .TXT  31C3  31C3  Comparison OK"}));
  EXPECT_EQ(run.SettingsAfter(), run.SettingsBefore());
}

TEST_F(TerminalTest, HostileNamesInAListingAreShownAsGlyphs) {
  struct HostileName {
    std::string bytes;   // the 12-character ColumnName
    std::string glyphs;  // what the screen shows for it
    std::string crc;
  };
  // 1B is the escape character; a CSI or OSC sequence that reached the
  // terminal would set the title, colour the screen, move the cursor or
  // clear the screen.
  const std::vector<HostileName> names = {
      {"\x01\x02\x7f\x1f\x0e\x0f"
       "AB.\x10\x11\x12",
       "☺☻⌂▼♫☼AB.►◄↕", "0001"},
      {"\x1b[2J\x1b"
       "cAB.\x9b"
       "2J",
       "←[2J←cAB.¢2J", "0002"},
      {"\x1b[41mXYZ.\x1b[H", "←[41mXYZ.←[H", "0003"},
      {"\x1b]2;OW\x1b\\.TXT", "←]2;OW←\\.TXT", "0004"},
      {"\xe9\xfc\xb0\xdb\xc4\xcd\xf4\xe1.\x80\x81\x82", "Θⁿ░█─═⌠ß.Çüé", "0005"},
  };
  std::string listing;
  for (const HostileName& name : names) listing += "  " + name.bytes + "  " + name.crc + "\r\n";
  WriteFile(folder_.path() / "LIST.CHK", listing);
  WriteFile(folder_.path() / "A.TXT", "abc");

  TerminalRun run(folder_.path(), {"*.TXT/V=LIST.CHK/A"});
  std::string title_before = run.session().Display("#{pane_title}");
  ASSERT_EQ(run.ExitCode(), 0) << ::testing::PrintToString(run.session().Rows());

  std::vector<std::string> expected = {"  File Name     CRC   Chek  Result",
                                       "  ------------  ----  ----  ---------------"};
  auto missing = [](const std::string& glyphs, const std::string& stored) {
    return "  " + glyphs + "  ****  " + stored + "  *Missing entry*";
  };
  // In name order, by unsigned bytes: 01, 1B 5B 32, 1B 5B 34, 1B 5D, A, E9.
  for (int i = 0; i < 4; ++i) expected.push_back(missing(names[i].glyphs, names[i].crc));
  expected.push_back("  A       .TXT  9DD6  ****  *Missing entry*");
  expected.push_back(missing(names[4].glyphs, names[4].crc));
  EXPECT_EQ(run.session().Rows(), ScreenOf(expected));

  EXPECT_EQ(run.session().Display("#{pane_title}"), title_before);
  std::string attributes = run.session().RowsWithAttributes();
  EXPECT_EQ(attributes.find('\x1b'), std::string::npos)
      << "colours or attributes on the screen: " << ::testing::PrintToString(attributes);
  EXPECT_EQ(run.SettingsAfter(), run.SettingsBefore());
}

}  // namespace
}  // namespace velt::e2e
