// Whole runs of the velt binary where the switches stop the run or decide
// which file is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/test_platform.h"

namespace velt {
namespace {

namespace fs = std::filesystem;
using testing::ReadHostFile;
using testing::WriteHostFile;

constexpr std::string_view kChk = "  FOO     .TXT  1234\r\n  BAZ     .TXT  0000\r\n";
const std::string kSameName = "Output file same as Verification file.   (";

std::set<std::string> FolderNames(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.insert(fs::relative(entry.path(), folder).string());
  }
  return names;
}

// The drive and the host folder as a DOS path in upper case: C: and the
// POSIX path, or the Windows path itself.
std::string DosPathOf(const fs::path& folder) {
#ifdef _WIN32
  std::string dos;
#else
  std::string dos = "C:";
#endif
  for (char c : fs::canonical(folder).string()) {
    dos += c == '/' ? '\\' : (c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
  }
  return dos;
}

class WholeRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = temp_.path() / "work";
    fs::create_directories(work_ / "sub");
    WriteHostFile(work_ / "CHK", kChk);
    WriteHostFile(work_ / "BAZ.TXT", "");
    options_.cwd = work_;
  }

  testing::BinaryRun Run(const std::string& tail) {
    return testing::RunVeltBinary({tail}, options_);
  }

  testing::TempDir temp_;
  fs::path work_;
  testing::BinaryRunOptions options_;
};

TEST_F(WholeRunTest, MissingVerificationFileCreatesNoReportFile) {
  for (const std::string tail : {"BAZ.*/V=NOFILE", "BAZ.*/V=nofile/F=OUT"}) {
    SCOPED_TRACE(tail);
    std::set<std::string> before = FolderNames(work_);
    testing::BinaryRun run = Run(tail);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.output.find("Can't open verification file NOFILE. Aborting...\r\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(FolderNames(work_), before);
  }
}

TEST_F(WholeRunTest, ReportNamingTheVerificationFileStopsAndLeavesItUnchanged) {
  fs::create_hard_link(work_ / "CHK", work_ / "LINK");
  const std::string full = DosPathOf(work_) + "\\CHK";
  ASSERT_LE(full.size(), 64u) << full;

  struct Case {
    std::string tail;
    std::string shown;  // the name between the parentheses
  };
  const std::vector<Case> cases = {
      {"BAZ.*/V=CHK/F=chk", "CHK"},     {"BAZ.*/V=CHK/F=.\\CHK", ".\\CHK"},
      {"BAZ.*/V=CHK/F=C:CHK", "C:CHK"}, {"BAZ.*/V=chk/F=" + full, full},
      {"BAZ.*/V=CHK/F=LINK", "LINK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    testing::BinaryRun run = Run(c.tail);
    EXPECT_EQ(run.exit_code, 1) << run.output << run.error;
    EXPECT_NE(run.output.find(kSameName + c.shown + ") --  Aborting...\r\n"), std::string::npos)
        << run.output;
    EXPECT_EQ(ReadHostFile(work_ / "CHK"), kChk);
  }

  // The verification data read from the standard input, redirected from CHK.
  options_.standard_input_file = work_ / "CHK";
  testing::BinaryRun run = Run("BAZ.*/V=/F=CHK");
  EXPECT_EQ(run.exit_code, 1) << run.output << run.error;
  EXPECT_NE(run.output.find(kSameName + "CHK) --  Aborting...\r\n"), std::string::npos)
      << run.output;
  EXPECT_EQ(ReadHostFile(work_ / "CHK"), kChk);
}

TEST_F(WholeRunTest, ReportOnAnotherFileOfTheSameNameIsWritten) {
  WriteHostFile(work_ / "sub" / "CHK", "old report\r\n");
  testing::BinaryRun run = Run("BAZ.*/V=CHK/F=SUB\\CHK");
  EXPECT_EQ(run.exit_code, 0) << run.output << run.error;
  EXPECT_NE(ReadHostFile(work_ / "sub" / "CHK"), "old report\r\n");
  EXPECT_EQ(ReadHostFile(work_ / "CHK"), kChk);
}

// Without a terminal there is no keyboard: the console read as a file
// ends at once, as at a Ctrl-Z, whatever the standard input holds, and the
// verification goes on with no stored entry.
TEST_F(WholeRunTest, VerificationFromTheConsoleWithoutATerminalEnds) {
  WriteHostFile(work_ / "KEYS", std::string(kChk) + "\x1a" + std::string(kChk));
  struct Case {
    std::string what;
    std::string standard_input;
    fs::path standard_input_file;
  };
  const std::vector<Case> cases = {
      {"a pipe with a Ctrl-Z", std::string(kChk) + "\x1a" + std::string(kChk), {}},
      {"a pipe without a Ctrl-Z", std::string(kChk), {}},
      {"a pipe of blank lines", std::string(2000, '\r'), {}},
      {"an empty pipe", "", {}},
      {"a file with a Ctrl-Z", "", work_ / "KEYS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    options_.standard_input = c.standard_input;
    options_.standard_input_file = c.standard_input_file;
    options_.timeout_seconds = 10;  // only a run that loops comes near it
    testing::BinaryRun run = Run("BAZ.*/V=CON");
    EXPECT_EQ(run.exit_code, 0) << run.output << run.error;
    // BAZ.TXT has no stored entry, so it is not verified: the report is
    // its column header alone.
    EXPECT_NE(run.output.find("Verifying..."), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("  File Name     CRC   Chek  Result\r\n"
                              "  ------------  ----  ----  ---------------\r\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("BAZ     .TXT"), std::string::npos) << run.output;
  }
}

TEST_F(WholeRunTest, EmptyQuotesAloneFindNoFiles) {
  testing::BinaryRun run = Run("'' \"\"");
  EXPECT_EQ(run.exit_code, 0) << run.output << run.error;
  EXPECT_NE(run.output.find("No files..."), std::string::npos) << run.output;
}

}  // namespace
}  // namespace velt
