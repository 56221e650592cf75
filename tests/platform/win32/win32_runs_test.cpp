// Whole runs of velt.exe where the Windows host shows: the command line as
// typed, the drives of the machine and the current directories that cmd.exe
// keeps for them, and the standard output left to a report.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_platform.h"

namespace velt {
namespace {

namespace fs = std::filesystem;
using testing::BinaryRun;
using testing::BinaryRunOptions;
using testing::ReadHostFile;
using testing::RunVeltBinary;
using testing::TempDir;
using testing::WriteHostFile;

const std::string kHeader = "  File Name     CRC \r\n  ------------  ----\r\n";

// The folder as the directory line shows it: the path in upper case.
std::string DirectoryLine(const fs::path& folder) {
  std::string line = "In directory ";
  for (char c : folder.string()) line += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  return line + "\\";
}

class Win32RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteHostFile(temp_.path() / "NOTE.TXT", "123456789");
    options_.cwd = temp_.path();
  }
  TempDir temp_;
  BinaryRunOptions options_;
};

TEST_F(Win32RunTest, CommandLineArrivesAsTypedBlanksAndQuotesIncluded) {
  // Split into words and joined again, the quotes would be gone and the
  // report would go to a file TWO and the word BLANKS be ignored.
  BinaryRun run = RunVeltBinary({"*.TXT", "  /F=\"two  blanks\""}, options_);
  ASSERT_EQ(run.exit_code, 0) << run.output << run.error;
  EXPECT_NE(ReadHostFile(temp_.path() / "TWO  BLANKS").find("  NOTE    .TXT  31C3\r\n"),
            std::string::npos);
}

// From the opening of the report on, standard output carries the report
// alone; what the screen shows then goes to standard error.
TEST_F(Win32RunTest, ReportOnStandardOutputLeavesTheScreenToStandardError) {
  WriteHostFile(temp_.path() / "CHK", "  NOTE    .TXT  31C3\r\n");
  BinaryRun run = RunVeltBinary({"*.TXT/V=CHK/F="}, options_);
  ASSERT_EQ(run.exit_code, 0) << run.output << run.error;
  const std::string report = "\r\nIn directory " + temp_.path().string() +
                             "\r\n  File Name     CRC   Chek  Result\r\n"
                             "  ------------  ----  ----  ---------------\r\n"
                             "  NOTE    .TXT  31C3  31C3  Comparison OK\r\n";
  // Standard output carries the report and nothing else: the banner too
  // went to the standard error.
  EXPECT_EQ(run.output, report);
  EXPECT_EQ(run.error.find("VELT - Fast file CRC calculator  v. 2.01\r\n"), 0u) << run.error;
  const std::string tail =
      "Verifying...\r\n\r\nIn directory " + temp_.path().string() + "\r\n1. NOTE.TXT\r\n";
  ASSERT_GE(run.error.size(), tail.size());
  EXPECT_EQ(run.error.substr(run.error.size() - tail.size()), tail);
}

TEST_F(Win32RunTest, AnotherDriveIsSearchedInTheDirectoryThatCmdKeptForIt) {
  // Started on one drive, the run searches the temporary folder through the
  // "=X:" variable of the folder's drive.
  const std::string folder = temp_.path().string();
  TempDir reports;
  fs::path start = fs::current_path();
  if (std::toupper(start.string()[0]) == std::toupper(folder[0])) {
    GTEST_SKIP() << "the working directory and the temporary folder share a drive";
  }
  options_.cwd = start;
  options_.extra_env = {"=" + folder.substr(0, 2) + "=" + folder};
  BinaryRun run = RunVeltBinary(
      {folder.substr(0, 2) + "*.TXT/F=" + (reports.path() / "LIST").string()}, options_);
  ASSERT_EQ(run.exit_code, 0) << run.output << run.error;
  EXPECT_EQ(ReadHostFile(reports.path() / "LIST"),
            "\r\n" + DirectoryLine(temp_.path()) + "\r\n" + kHeader + "  NOTE    .TXT  31C3\r\n");
}

TEST_F(Win32RunTest, DriveThatTheMachineLacksFindsNothingAndTakesNoReport) {
  char missing = 0;
  for (const auto& entry : {"Q:\\", "R:\\", "S:\\"}) {
    if (!fs::exists(entry)) {
      missing = entry[0];
      break;
    }
  }
  if (missing == 0) GTEST_SKIP() << "Q:, R: and S: all exist here";
  const std::string drive(1, missing);
  BinaryRun run = RunVeltBinary({drive + ":*.*"}, options_);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.output.find("No files...\r\n"), std::string::npos) << run.output;
  run = RunVeltBinary({"*.TXT/F=" + drive + ":\\LIST"}, options_);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.output.find("Can't open output file " + drive + ":\\LIST  Aborting...\r\n"),
            std::string::npos)
      << run.output;
}

// The long form of a path, which takes a name as it is: a file called AUX
// is that file, not the device.
fs::path LongForm(const fs::path& path) {
  return fs::path(L"\\\\?\\" + path.wstring());
}

// Files named like devices, as another system or a share makes them, are
// files: each is read as the file it is, and the run goes on.
TEST_F(Win32RunTest, FilesNamedLikeDevicesAreReadAsFiles) {
  const fs::path folder = temp_.path() / "D";
  fs::create_directory(folder);
  const std::pair<std::string, std::string> files[] = {
      {"AUX", "002A"},  {"COM1", "993E"}, {"CON", "F005"},
      {"LPT1", "9B69"}, {"NUL", "7EAE"},  {"PRN", "9F19"},
  };
  // Made and removed through the long form: by their plain paths, the
  // folder's removal would open the devices.
  struct RemoveFiles {
    const fs::path& folder;
    ~RemoveFiles() {
      std::error_code ignored;
      fs::remove_all(LongForm(folder), ignored);
    }
  } remove_files{folder};
  for (const auto& [name, crc] : files) {
    std::ofstream(LongForm(folder / name), std::ios::binary) << name;
  }
  std::string listing;
  for (const auto& [name, crc] : files) {
    listing += "  " + name + std::string(8 - name.size(), ' ') + ".     " + crc + "\r\n";
  }
  BinaryRun run = RunVeltBinary({"D\\*.*/F=LIST"}, options_);
  ASSERT_EQ(run.exit_code, 0) << run.output << run.error;
  EXPECT_EQ(ReadHostFile(temp_.path() / "LIST"), "\r\nIn directory D\\\r\n" + kHeader + listing);
  // Verified against that listing, each one compares.
  run = RunVeltBinary({"D\\*.*/V=LIST/F=CHECK"}, options_);
  ASSERT_EQ(run.exit_code, 0) << run.output << run.error;
  const std::string check = ReadHostFile(temp_.path() / "CHECK");
  for (const auto& [name, crc] : files) {
    EXPECT_NE(check.find(name + std::string(8 - name.size(), ' ') + ".     " + crc + "  " + crc +
                         "  Comparison OK"),
              std::string::npos)
        << check;
  }
}

}  // namespace
}  // namespace velt
