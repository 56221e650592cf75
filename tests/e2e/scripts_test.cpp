// Whole runs as a script or a newcomer meets them, without a terminal: the
// report alone on standard output, the exit code of a verification that
// finds a fault, and --help and --version.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/test_platform.h"
#include "support/usage_pages.h"

namespace velt {
namespace {

namespace fs = std::filesystem;
using testing::BinaryRun;
using testing::BinaryRunOptions;
using testing::RunVeltBinary;
using testing::TempDir;
using testing::WriteHostFile;

constexpr std::string_view kTitleLine = "VELT - Fast file CRC calculator  v. 2.01\r\n";

// The folder as the directory line shows it.
std::string ShownFolder(const fs::path& folder) {
#ifdef _WIN32
  return folder.string();
#else
  std::string shown = "C:" + folder.string();
  std::replace(shown.begin(), shown.end(), '/', '\\');
  return shown;
#endif
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A folder with NOTE.TXT (CRC 31C3) and EMPTY.TXT (CRC 0000).
class ScriptRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteHostFile(folder_.path() / "NOTE.TXT", "123456789");
    WriteHostFile(folder_.path() / "EMPTY.TXT", "");
  }
  BinaryRun Run(const std::string& tail, std::vector<std::string> env = {},
                std::string standard_input = {}) {
    // A variable of the machine that runs the tests does not decide them.
    if (std::none_of(env.begin(), env.end(), [](const std::string& entry) {
          return entry.starts_with("VELT_MISMATCH_EXIT=");
        })) {
      env.push_back("VELT_MISMATCH_EXIT=");
    }
    return RunVeltBinary({tail}, {.cwd = folder_.path(),
                                  .standard_input = std::move(standard_input),
                                  .extra_env = std::move(env)});
  }
  TempDir folder_;
};

// No verification file was named: the empty name of the F switch is the
// standard output, not the name of a verification file.
TEST_F(ScriptRunTest, ReportOnStandardOutputWithoutAVerificationFile) {
  BinaryRun run = Run("*.TXT/F=");
  ASSERT_EQ(run.exit_code, 0) << run.output << run.error;
  EXPECT_EQ(run.output, "\r\nIn directory " + ShownFolder(folder_.path()) +
                            "\r\n"
                            "  File Name     CRC \r\n"
                            "  ------------  ----\r\n"
                            "  EMPTY   .TXT  0000\r\n"
                            "  NOTE    .TXT  31C3\r\n");
  EXPECT_EQ(run.error.find(kTitleLine), 0u) << run.error;
  EXPECT_NE(run.error.find("Calculating...\r\n"), std::string::npos) << run.error;
  EXPECT_NE(run.error.find("2. NOTE.TXT"), std::string::npos) << run.error;
}

// A listing piped in is verified with its report on standard output: the
// two empty names are two streams, not one file. The screen goes to
// standard error.
TEST_F(ScriptRunTest, ListingOnStandardInputReportOnStandardOutput) {
  const std::string heading = "\r\nIn directory " + ShownFolder(folder_.path()) +
                              "\r\n"
                              "  File Name     CRC   Chek  Result\r\n"
                              "  ------------  ----  ----  ---------------\r\n";
  struct {
    const char* what;
    std::string listing;
    int exit_code;
    std::string report;
  } cases[] = {
      {"every file OK", "  NOTE    .TXT  31C3\r\n", 0,
       "  NOTE    .TXT  31C3  31C3  Comparison OK\r\n"},
      {"a mismatch", "  NOTE    .TXT  1234\r\n", 3,
       "  NOTE    .TXT  31C3  1234  *** INVALID COMPARISON ***\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BinaryRun run = Run("*.TXT/V=/F=", {"VELT_MISMATCH_EXIT=3"}, c.listing);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output << run.error;
    EXPECT_EQ(run.output, heading + c.report);
    EXPECT_EQ(run.error.find(kTitleLine), 0u) << run.error;
  }
}

struct StopCase {
  const char* what;
  std::string tail;
  std::string line;  // the stop's line
  std::vector<std::string> env = {};
  std::string standard_input = {};
  bool on_standard_output = false;  // where the screen goes
};

// A run that was to write its report on standard output and stops before
// the report is open writes its screen to standard error: standard output
// carries the report or nothing. Each case failed while the screen was
// held for standard output until the report was open.
TEST_F(ScriptRunTest, StopBeforeAReportOnStandardOutputLeavesItEmpty) {
  for (const StopCase& c : {
           StopCase{"verification file missing",
                    "*.TXT/V=NOFILE/F=", "Can't open verification file NOFILE. Aborting..."},
           StopCase{"open quote", "*.TXT/F= '", "Unbalanced quotes in command line. Aborting..."},
           StopCase{"mistyped exit code",
                    "*.TXT/F=",
                    "VELT_MISMATCH_EXIT is not a number from 1 to 254. Aborting...",
                    {"VELT_MISMATCH_EXIT=one"}},
           // The report on a file leaves the standard output to the screen.
           StopCase{"report to a file",
                    "*.TXT/V=NOFILE/F=OUT",
                    "Can't open verification file NOFILE. Aborting...",
                    {},
                    {},
                    true},
       }) {
    SCOPED_TRACE(c.what);
    BinaryRun run = Run(c.tail, c.env, c.standard_input);
    EXPECT_EQ(run.exit_code, 1) << run.output << run.error;
    const std::string& screen = c.on_standard_output ? run.output : run.error;
    const std::string& other = c.on_standard_output ? run.error : run.output;
    EXPECT_EQ(screen.find(kTitleLine), 0u) << screen;
    EXPECT_NE(screen.find(c.line + "\r\n"), std::string::npos) << screen;
    EXPECT_EQ(other, "");
    EXPECT_FALSE(fs::exists(folder_.path() / "OUT"));
  }
}

struct ExitCase {
  const char* what;
  std::string variable;  // VELT_MISMATCH_EXIT
  std::string sums;      // the verification file SUMS
  std::string tail;
  int exit_code;
};

const std::string kNoteOk = "  NOTE    .TXT  31C3\r\n";
const std::string kEmptyOk = "  EMPTY   .TXT  0000\r\n";

// The exit code after a verification is 0 unless VELT_MISMATCH_EXIT asks
// for another when the report holds a fault, or when no verification file
// gave an entry, so that nothing was checked. Each case with a code other
// than 0 failed while every complete run ended with 0; those that check
// nothing, while only a fault in the report counted.
TEST_F(ScriptRunTest, VerificationWithAFaultEndsWithTheCodeAsked) {
  for (const ExitCase& c : {
           ExitCase{"not asked", "", "  NOTE    .TXT  0000\r\n", "*.TXT/V=SUMS", 0},
           ExitCase{"no fault", "3", kNoteOk + kEmptyOk, "*.TXT/V=SUMS", 0},
           ExitCase{"invalid comparison", "3", "  NOTE    .TXT  0000\r\n", "*.TXT/V=SUMS", 3},
           ExitCase{"report on standard output", "3", "  NOTE    .TXT  0000\r\n",
                    "*.TXT/V=SUMS/F=", 3},
           ExitCase{"missing file", "254", kNoteOk + kEmptyOk + "  GONE    .TXT  1234\r\n",
                    "*.TXT/V=SUMS", 254},
           ExitCase{"new file with A", "7", kNoteOk, "*.TXT/V=SUMS/A", 7},
           ExitCase{"new file without A is not verified", "7", kNoteOk, "*.TXT/V=SUMS", 0},
           ExitCase{"leading zero", "07", kNoteOk, "*.TXT/V=SUMS/A", 7},
           ExitCase{"no verification", "3", kNoteOk, "*.TXT/F=OUT", 0},
           // Every listed file is missing, though no report is written.
           ExitCase{"none of the files found", "3", kNoteOk, "*.DAT/V=SUMS", 3},
           // No verification file gave an entry: the run checked nothing.
           ExitCase{"nothing listed, nothing found", "3", "no listing line\r\n", "*.DAT/V=SUMS", 3},
           ExitCase{"empty listing", "3", "", "*.TXT/V=SUMS", 3},
           ExitCase{"junk listing", "3", "not a listing\r\n", "*.TXT/V=SUMS", 3},
           // A report whose line ends were turned into line feeds alone.
           ExitCase{"line feeds alone make one line", "3",
                    "\nIn directory C:\\X\n  File Name     CRC \n  ------------  ----\n" +
                        std::string("  EMPTY   .TXT  0000\n  NOTE    .TXT  31C3\n"),
                    "*.TXT/V=SUMS", 3},
           ExitCase{"checks nothing, not asked", "", "", "*.TXT/V=SUMS", 0},
           ExitCase{"one of two listings gave an entry", "3", kNoteOk, "*.TXT/V=SUMS/V=NUL", 0},
       }) {
    SCOPED_TRACE(c.what);
    WriteHostFile(folder_.path() / "SUMS", c.sums);
    BinaryRun run = Run(c.tail, {"VELT_MISMATCH_EXIT=" + c.variable});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output << run.error;
  }
}

// A safety switch that was mistyped stops the run before anything is
// searched or written, whether or not the run verifies.
TEST_F(ScriptRunTest, MistypedMismatchExitCodeStopsBeforeTheReport) {
  for (std::string value : {"0", "255", "yes", " 3"}) {
    SCOPED_TRACE(value);
    BinaryRun run = Run("*.TXT/F=OUT", {"VELT_MISMATCH_EXIT=" + value});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.output.find("\r\nVELT_MISMATCH_EXIT is not a number from 1 to 254. "
                              "Aborting...\r\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("In directory"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(folder_.path() / "OUT"));
  }
}

// Without a terminal the key read goes on at once, so the screens follow
// each other on standard output.
TEST_F(ScriptRunTest, HelpIsTheUsageScreenAndTheVariables) {
  BinaryRun usage = RunVeltBinary({}, {.cwd = folder_.path()});
  ASSERT_EQ(usage.exit_code, 0);
  ASSERT_EQ(usage.output.find(Joined(testing::kPageTwo)),
            usage.output.size() - Joined(testing::kPageTwo).size())
      << usage.output;
  for (std::string tail : {"--help", "  --help  "}) {
    SCOPED_TRACE(tail);
    BinaryRun help = Run(tail);
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.output, usage.output + Joined(testing::kHelpBlock));
    EXPECT_EQ(help.error, "");
  }
  // Only the whole tail counts: anything else is a file specification.
  BinaryRun other = Run("--HELP");
  EXPECT_EQ(other.exit_code, 0);
  EXPECT_NE(other.output.find("No files...\r\n"), std::string::npos) << other.output;
}

TEST_F(ScriptRunTest, VersionIsTheTitleAndTheLicence) {
  for (std::string tail : {"--version", " --version "}) {
    SCOPED_TRACE(tail);
    BinaryRun run = Run(tail);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output,
              std::string(kTitleLine) + "Copyright (c) 2026 VELT contributors, MIT License\r\n");
    EXPECT_EQ(run.error, "");
  }
}

}  // namespace
}  // namespace velt
