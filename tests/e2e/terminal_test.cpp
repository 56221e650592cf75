// Whole runs of velt in a real terminal: a private tmux server types the
// keys and reads the screen back, and the shell around the run records the
// exit code and the terminal settings before and after.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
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

// The first processor this process may run on.
int FirstProcessor() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) return cpu;
  }
  return 0;
}

// The rows a screen shows when it holds lines from its top and nothing else.
std::vector<std::string> ScreenOf(std::vector<std::string> lines) {
  lines.resize(25);
  return lines;
}

std::vector<std::string> ReportHeader() {
  return {"  File Name     CRC", "  ------------  ----"};
}

// How the shell in the terminal starts a run.
struct RunShell {
  // The run is a job of its own, as in an interactive shell, and after_run
  // is what the shell does when it has ended or stopped.
  bool job_control = false;
  std::string before = {};  // shell commands just before the run, in the same terminal
  std::string after_run = {};
  std::vector<std::string> launcher = {};  // words before the program's name
};

// One run of velt in a terminal of 80 x 25. The shell that runs it writes
// the terminal settings (stty -g) to stty.before and stty.after, the run's
// process id to pid and the exit code to rc, in a folder of their own, apart
// from the searched folder.
class TerminalRun {
 public:
  TerminalRun(const fs::path& cwd, const std::vector<std::string>& arguments,
              const RunShell& shell = {}) {
    std::string control = control_.path().string();
    // The run's process id is the one of the shell that starts it by exec;
    // the file is whole once it has its name.
    std::string command = "sh -c 'echo $$ > \"$0.new\" && mv \"$0.new\" \"$0\" && exec \"$@\"' " +
                          ShellQuote(control + "/pid");
    for (const std::string& word : shell.launcher) command += " " + ShellQuote(word);
    command += " " + ShellQuote(VELT_BINARY);
    for (const std::string& argument : arguments) command += " " + ShellQuote(argument);
    std::string script =
        "trap : INT\n"
        "cd " +
        ShellQuote(cwd.string()) + " || exit 1\n" + (shell.job_control ? "set -m\n" : "") +
        "stty -g > " + ShellQuote(control + "/stty.before") + "\n" + shell.before + "\n" + command +
        "\n" + shell.after_run + "\n" +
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
  // The run's process id, once it has started; -1 when it does not start in
  // time.
  pid_t Pid() {
    if (!WaitForFile(control_.path() / "pid")) return -1;
    return static_cast<pid_t>(std::stoi(ReadHostFile(control_.path() / "pid")));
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
  // Twenty-one files F01.TXT to F21.TXT, one page of the report and a row
  // more; returns their report lines.
  std::vector<std::string> WriteTwentyOneFiles() {
    std::vector<std::string> lines;
    for (int i = 1; i <= 21; ++i) {
      std::string name = "F" + std::string(i < 10 ? "0" : "") + std::to_string(i);
      std::string contents = "file number " + std::to_string(i * 7919);
      WriteFile(folder_.path() / (name + ".TXT"), contents);
      lines.push_back("  " + name + "     .TXT  " + CrcDigits(contents));
    }
    return lines;
  }
  // A sparse file of 16 GiB: read on one processor, it takes seconds
  // anywhere, so that a test sees its progress row and acts while it is
  // read.
  void WriteSlowFile(const std::string& name) {
    std::ofstream big(folder_.path() / name, std::ios::binary);
    big.seekp((16ll << 30) - 1);
    big.put('\0');
  }
  TempDir folder_;
};

// A run on one processor, so that reading a slow file leaves the others to
// the tests that run beside it.
RunShell OnOneProcessor() {
  RunShell shell;
  if (OnPath("taskset")) shell.launcher = {"taskset", "-c", std::to_string(FirstProcessor())};
  return shell;
}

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
  TerminalRun run(folder_.path(), {"--version"}, RunShell{.before = "echo earlier"});
  ASSERT_EQ(run.ExitCode(), 0);
  EXPECT_EQ(run.session().Rows(), ScreenOf({"earlier", "VELT - Fast file CRC calculator  v. 2.01",
                                            "Copyright (c) 2026 VELT contributors, MIT License"}));
  EXPECT_EQ(run.SettingsAfter(), run.SettingsBefore());
}

TEST_F(TerminalTest, ReportOfTwentyOneFilesPagesAfterTwentyRows) {
  std::vector<std::string> lines = WriteTwentyOneFiles();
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

// Stopped from outside while it waits for a key, the run lets the shell
// have the terminal; brought back with fg, it draws its screen again as it
// stood, the cursor where it was, and goes on waiting for the key.
TEST_F(TerminalTest, RunBroughtBackWithFgDrawsItsScreenAgain) {
  struct Wait {
    std::string what;
    std::vector<std::string> arguments;
    std::string typed;  // before the stop
    std::function<bool(const std::vector<std::string>&)> ready;
    std::string finish;  // typed after fg, to end the run
  };
  std::vector<std::string> lines = WriteTwentyOneFiles();
  // A listing of 30 lines typed at the keyboard scrolls the screen, and the
  // last one is not yet ended.
  std::string listing;
  for (int i = 1; i <= 30; ++i) {
    listing += "  G" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "     .TXT  " +
               CrcDigits(std::to_string(i)) + "\r";
  }
  listing += "  PARTIAL";
  const std::vector<Wait> waits = {
      {"the report's prompt",
       {"*.TXT"},
       "",
       [](const std::vector<std::string>& rows) { return rows[22] == "More --"; },
       " "},
      {"a listing typed at the keyboard",
       {"*.TXT/V=CON"},
       listing,
       [](const std::vector<std::string>& rows) {
         return rows[23] == "  G30     .TXT  " + CrcDigits("30") && rows[24] == "  PARTIAL";
       },
       // The end of the listing, and a key for each page of the report.
       "\r\x1a    "},
  };
  for (const Wait& wait : waits) {
    SCOPED_TRACE(wait.what);
    // The shell covers the screen while the run is stopped, and waits for
    // the user's "fg".
    RunShell shell;
    shell.job_control = true;
    shell.after_run = "printf '\\033[H\\033[2JStopped.\\n'\nread reply\nfg";
    TerminalRun run(folder_.path(), wait.arguments, shell);
    if (!wait.typed.empty()) {
      // Keys typed before the banner is up would meet the shell's terminal
      // modes, not the program's.
      ASSERT_TRUE(run.session().WaitForRows([](const std::vector<std::string>& rows) {
        return rows[0].find("VELT - Fast file CRC calculator") == 0;
      }));
      run.session().Type(wait.typed);
    }
    ASSERT_TRUE(run.session().WaitForRows(wait.ready))
        << ::testing::PrintToString(run.session().Rows());
    std::vector<std::string> screen = run.session().Rows();
    std::string cursor = run.session().Display("#{cursor_x},#{cursor_y}");
    pid_t pid = run.Pid();
    ASSERT_GT(pid, 0);

    ASSERT_EQ(::kill(pid, SIGTSTP), 0);
    ASSERT_TRUE(run.WaitForRow(1, "Stopped.")) << ::testing::PrintToString(run.session().Rows());
    run.session().Type("fg");
    run.session().Press("Enter");

    EXPECT_TRUE(run.session().WaitForRows(
        [&](const std::vector<std::string>& rows) { return rows == screen; },
        std::chrono::seconds(5)))
        << ::testing::PrintToString(run.session().Rows());
    EXPECT_EQ(run.session().Display("#{cursor_x},#{cursor_y}"), cursor);
    std::string settings = run.SettingsNow();
    EXPECT_NE(settings.find("-echo "), std::string::npos) << settings;
    EXPECT_NE(settings.find("-icanon"), std::string::npos) << settings;

    run.session().Type(wait.finish);
    EXPECT_EQ(run.ExitCode(), 0) << ::testing::PrintToString(run.session().Rows());
    EXPECT_EQ(run.SettingsAfter(), run.SettingsBefore());
  }
}

// A signal that ends the run in the middle of a progress row ends the row
// first, as the run's own end does: the shell's word for the signal gets a
// row of its own.
TEST_F(TerminalTest, SignalThatEndsTheRunLeavesTheShellItsOwnRow) {
  struct Ending {
    int signal_number;
    std::string shell_word;  // what the shell writes for it
  };
  const std::vector<Ending> endings = {
      {SIGTERM, "Terminated"}, {SIGHUP, "Hangup"}, {SIGUSR1, "User defined signal 1"}};
  WriteSlowFile("BIG.BIN");  // the signal comes while it is read
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.shell_word);
    TerminalRun run(folder_.path(), {"*.BIN"}, OnOneProcessor());
    ASSERT_TRUE(run.WaitForRow(8, "1. BIG.BIN")) << ::testing::PrintToString(run.session().Rows());
    pid_t pid = run.Pid();
    ASSERT_GT(pid, 0);

    ASSERT_EQ(::kill(pid, ending.signal_number), 0);
    ASSERT_EQ(run.ExitCode(), 128 + ending.signal_number);
    std::vector<std::string> rows = run.session().Rows();
    EXPECT_EQ(rows[7], "1. BIG.BIN") << ::testing::PrintToString(rows);
    EXPECT_EQ(rows[8], ending.shell_word) << ::testing::PrintToString(rows);
    EXPECT_EQ(run.SettingsAfter(), run.SettingsBefore());
  }
}

// On a terminal too, a signal that ends a run leaves the listing that it
// would have replaced, and the terminal as it was: the removal of the new
// file goes before the terminal's own handling of the signal.
TEST_F(TerminalTest, SignalThatEndsTheRunLeavesTheEarlierListing) {
  const std::string earlier = "  OLD     .TXT  1234\r\n";
  WriteFile(folder_.path() / "SUMS.CRC", earlier);
  WriteSlowFile("BIG.BIN");
  TerminalRun run(folder_.path(), {"*.BIN/F=SUMS.CRC"}, OnOneProcessor());
  ASSERT_TRUE(run.WaitForRow(7, "1. BIG.BIN")) << ::testing::PrintToString(run.session().Rows());
  pid_t pid = run.Pid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_EQ(run.ExitCode(), 128 + SIGTERM);
  std::vector<std::string> rows = run.session().Rows();
  EXPECT_EQ(rows[7], "Terminated") << ::testing::PrintToString(rows);
  EXPECT_EQ(run.SettingsAfter(), run.SettingsBefore());
  EXPECT_EQ(ReadHostFile(folder_.path() / "SUMS.CRC"), earlier);
  for (const std::filesystem::directory_entry& entry :
       std::filesystem::directory_iterator(folder_.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".velt-")) << entry.path();
  }
}

// Ending that row never waits for the terminal: held by Ctrl-S, it takes
// nothing, and the run still ends at once.
TEST_F(TerminalTest, SignalEndsTheRunWhileTheTerminalIsHeld) {
  WriteSlowFile("BIG.BIN");
  TerminalRun run(folder_.path(), {"*.BIN"}, OnOneProcessor());
  ASSERT_TRUE(run.WaitForRow(8, "1. BIG.BIN")) << ::testing::PrintToString(run.session().Rows());
  pid_t pid = run.Pid();
  ASSERT_GT(pid, 0);

  run.session().Press("C-s");
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  // Gone once the shell has taken its exit status (the shell itself then
  // waits to write its word).
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = ::kill(pid, 0) != 0 && errno == ESRCH;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(gone) << "the run waited for a held terminal";
  run.session().Press("C-q");
  EXPECT_EQ(run.ExitCode(), 128 + SIGTERM);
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
  WriteSlowFile("BIG.BIN");
  WriteFile(folder_.path() / "SMALL.BIN", "x");
  TerminalRun run(folder_.path(), {"*.BIN"}, OnOneProcessor());
  ASSERT_TRUE(run.WaitForRow(8, "1. BIG.BIN")) << ::testing::PrintToString(run.session().Rows());

  run.session().Press("C-c");
  ASSERT_EQ(run.ExitCode(), 255);
  EXPECT_EQ(run.session().Rows()[7], "1. BIG.BIN^C");
  EXPECT_EQ(run.SettingsAfter(), run.SettingsBefore());
}

// A listing whose names are escape sequences and bytes above 127, reported
// in verify mode on the screen: every byte is drawn as its glyph, and none
// reaches the terminal as a command.
// A report on a standard output that is the terminal is part of the
// screen: its heading stands where the screen always showed it, above the
// walk, and not after it as on a redirected standard output.
TEST_F(TerminalTest, ReportOnTheTerminalShowsItsHeadingAboveTheWalk) {
  WriteFile(folder_.path() / "F1.TXT", "one");
  TerminalRun run(folder_.path(), {"*.TXT/F="});
  ASSERT_EQ(run.ExitCode(), 0);
  std::vector<std::string> rows = run.session().Rows();
  auto calculating = std::find(rows.begin(), rows.end(), "Calculating...");
  ASSERT_LT(calculating + 4, rows.end()) << ::testing::PrintToString(rows);
  EXPECT_EQ(calculating[1], "") << ::testing::PrintToString(rows);
  EXPECT_TRUE(calculating[2].starts_with("In directory ")) << ::testing::PrintToString(rows);
  EXPECT_EQ(calculating[3], calculating[2]) << ::testing::PrintToString(rows);
  EXPECT_TRUE(calculating[4].starts_with("1. F1.TXT")) << ::testing::PrintToString(rows);
}

TEST_F(TerminalTest, ListingTypedAtTheKeyboardEndsWithCtrlZ) {
  WriteFile(folder_.path() / "A.TXT", "");
  WriteFile(folder_.path() / "NOTE.TXT", "123456789");
  // CON, and the standard input when it is the same terminal: the keyboard.
  for (const char* arguments : {"*.TXT/V=CON", "*.TXT/V="}) {
    SCOPED_TRACE(arguments);
    TerminalRun run(folder_.path(), {arguments});
    // The banner is up: the program owns the terminal and reads the keyboard.
    ASSERT_TRUE(run.session().WaitForRows([](const std::vector<std::string>& rows) {
      return !rows.empty() && rows[0].find("VELT - Fast file CRC calculator") == 0;
    }));
    // Typed in one go, as a paste arrives: every key counts, and Enter ends
    // each line. Ctrl-Z ends the input as on DOS, and does not stop the
    // program.
    run.session().Type("  A       .TXT  0000");
    run.session().Press("Enter");
    run.session().Type("  NOTE    .TXT  31C3");
    run.session().Press("Enter");
    run.session().Press("C-z");
    ASSERT_EQ(run.ExitCode(), 0) << ::testing::PrintToString(run.session().Rows());
    EXPECT_EQ(run.session().Rows(), ScreenOf({"  File Name     CRC   Chek  Result",
                                              "  ------------  ----  ----  ---------------",
                                              "  A       .TXT  0000  0000  Comparison OK",
                                              "  NOTE    .TXT  31C3  31C3  Comparison OK"}));
    EXPECT_EQ(run.SettingsAfter(), run.SettingsBefore());
  }
}

// The standard input at a terminal that the screen does not draw on (the
// screen's output goes elsewhere): the terminal's own lines, each ended by
// Enter, and Ctrl-D the end.
TEST_F(TerminalTest, ListingTypedAtATerminalOfItsOwnTakesEveryLine) {
  WriteFile(folder_.path() / "A.TXT", "");
  WriteFile(folder_.path() / "NOTE.TXT", "123456789");
  RunShell shell;
  shell.launcher = {"sh", "-c", "exec \"$0\" \"$@\" > SCREEN"};
  TerminalRun run(folder_.path(), {"*.TXT/V=/F=REPORT"}, shell);
  ASSERT_GT(run.Pid(), 0);
  run.session().Type("  A       .TXT  0000");
  run.session().Press("Enter");
  run.session().Type("  NOTE    .TXT  31C3");
  run.session().Press("Enter");
  run.session().Press("C-d");
  ASSERT_EQ(run.ExitCode(), 0) << ReadHostFile(folder_.path() / "SCREEN");
  const std::string report = ReadHostFile(folder_.path() / "REPORT");
  EXPECT_NE(report.find("  A       .TXT  0000  0000  Comparison OK\r\n"
                        "  NOTE    .TXT  31C3  31C3  Comparison OK\r\n"),
            std::string::npos)
      << report;
}

// The terminal's Backspace key sends DEL (127): typed into a listing read
// from the keyboard, it erases the character before it, on the screen and
// in the line the program reads.
TEST_F(TerminalTest, BackspaceTypedIntoAListingErases) {
  WriteFile(folder_.path() / "NOTE.TXT", "123456789");
  TerminalRun run(folder_.path(), {"*.TXT/V=CON"});
  ASSERT_TRUE(run.session().WaitForRows([](const std::vector<std::string>& rows) {
    return rows[0].find("VELT - Fast file CRC calculator") == 0;
  }));
  run.session().Type("ABC");
  run.session().Press("BSpace");
  run.session().Press("BSpace");
  run.session().Type("X");
  ASSERT_TRUE(run.session().WaitForRows([](const std::vector<std::string>& rows) {
    return std::find(rows.begin(), rows.end(), "AX") != rows.end();
  })) << ::testing::PrintToString(run.session().Rows());
  run.session().Press("BSpace");
  run.session().Press("BSpace");
  run.session().Type("  NOTE    .TXT  31C4");
  run.session().Press("BSpace");
  run.session().Type("3");
  run.session().Press("Enter");
  run.session().Press("C-z");
  ASSERT_EQ(run.ExitCode(), 0) << ::testing::PrintToString(run.session().Rows());
  EXPECT_EQ(run.session().Rows(), ScreenOf({"  File Name     CRC   Chek  Result",
                                            "  ------------  ----  ----  ---------------",
                                            "  NOTE    .TXT  31C3  31C3  Comparison OK"}));
}

// A line feed within a name moves down a row and keeps the column, as on
// the DOS screen: the rest of the row is drawn where the screen has it,
// whatever column the terminal goes back to on a line feed.
TEST_F(TerminalTest, LineFeedInAListedNameKeepsTheColumn) {
  WriteFile(folder_.path() / "LIST.CHK", "  AB\nCDEFG.TXT  0001\r\n");
  WriteFile(folder_.path() / "A.TXT", "abc");
  TerminalRun run(folder_.path(), {"*.TXT/V=LIST.CHK/A"});
  ASSERT_EQ(run.ExitCode(), 0) << ::testing::PrintToString(run.session().Rows());
  EXPECT_EQ(run.session().Rows(), ScreenOf({"  File Name     CRC   Chek  Result",
                                            "  ------------  ----  ----  ---------------",
                                            "  A       .TXT  9DD6  ****  *Missing entry*", "  AB",
                                            "    CDEFG.TXT  ****  0001  *Missing entry*"}))
      << ::testing::PrintToString(run.session().Rows());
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
