// Whole runs whose reader closes its pipe when it has had enough
// (`velt | head -1`).
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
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

// Files enough that the report (22 bytes a file) and the progress texts
// are more than a pipe holds, so that velt still writes once the reader
// has gone.
constexpr int kFiles = 4000;

class ClosedPipeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempDir;
    for (int i = 0; i < kFiles; ++i) {
      WriteHostFile(folder_->path() / ("F" + std::to_string(i) + ".TXT"), std::to_string(i));
    }
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  static BinaryRun Run(const std::vector<std::string>& arguments, BinaryRunOptions options) {
    options.cwd = folder_->path();
    options.extra_env.push_back("VELT_MISMATCH_EXIT=");
    return RunVeltBinary(arguments, options);
  }
  static const fs::path& Folder() { return folder_->path(); }

 private:
  static TempDir* folder_;
};

TempDir* ClosedPipeTest::folder_ = nullptr;

struct ProductCase {
  std::string label;
  std::vector<std::string> arguments;
  std::optional<std::size_t> close_after;  // of standard output
};

// When standard output carries the run's product (the report through /F=,
// the report on a screen that is standard output, the usage, the help and
// version texts) and its reader closes the pipe, velt ends as a filter
// does: by SIGPIPE on POSIX, quietly with 101 on Windows. Each case ended
// with "Runtime error 101" while a closed pipe was a write error.
TEST_F(ClosedPipeTest, ProductsReaderGoneEndsTheRunQuietly) {
  const ProductCase cases[] = {
      {"report on standard output", {"*.TXT/F="}, 100},
      {"report on the screen", {"*.TXT"}, 100},
      {"report on standard output closed at once", {"*.TXT/F="}, 0},
      {"usage", {}, 0},
      {"help", {"--help"}, 0},
      {"version", {"--version"}, 0},
  };
  for (const ProductCase& c : cases) {
    SCOPED_TRACE(c.label);
    const BinaryRun run = Run(c.arguments, {.close_output_after = c.close_after});
#ifdef _WIN32
    EXPECT_EQ(run.exit_code, 101) << run.error;
#else
    EXPECT_EQ(run.term_signal, SIGPIPE) << run.exit_code << run.error;
#endif
    EXPECT_EQ(run.error.find("Runtime error"), std::string::npos) << run.error;
  }
}

#ifndef _WIN32
// A parent that ignores SIGPIPE asks for the write error instead: the run
// stops as it did, with the error on the screen where one is left.
TEST_F(ClosedPipeTest, ProductsReaderGoneWithSigpipeIgnoredIsAWriteError) {
  const BinaryRun report = Run({"*.TXT/F="}, {.close_output_after = 100, .sigpipe_ignored = true});
  EXPECT_EQ(report.exit_code, 101) << report.error;
  EXPECT_EQ(report.term_signal, 0);
  EXPECT_NE(report.error.find("Runtime error 101 at standard output."), std::string::npos)
      << report.error;

  const BinaryRun screen = Run({"*.TXT"}, {.close_output_after = 100, .sigpipe_ignored = true});
  EXPECT_EQ(screen.exit_code, 101) << screen.error;
  EXPECT_EQ(screen.term_signal, 0);
}
#endif

// When the report goes elsewhere, standard output or standard error
// carries only the screen: its reader closing lets the run write the whole
// report, and the refused screen is reported at the end, with 101. Each
// case stopped with the report empty or cut while the screen's closed pipe
// stopped the run at once.
TEST_F(ClosedPipeTest, ScreensReaderGoneLetsTheRunWriteItsWholeReport) {
  const BinaryRun whole = Run({"*.TXT/F=WHOLE"}, {});
  ASSERT_EQ(whole.exit_code, 0) << whole.error;
  const std::string report = ReadHostFile(Folder() / "WHOLE");
  ASSERT_NE(report.find("  F3999   .TXT  "), std::string::npos);

  for (bool sigpipe_ignored : {false, true}) {
    SCOPED_TRACE(sigpipe_ignored ? "SIGPIPE ignored" : "SIGPIPE by default");
    fs::remove(Folder() / "OUT");
    BinaryRunOptions options;
    options.close_output_after = 100;
#ifndef _WIN32
    options.sigpipe_ignored = sigpipe_ignored;
#endif
    const BinaryRun to_file = Run({"*.TXT/F=OUT"}, options);
    EXPECT_EQ(to_file.exit_code, 101) << to_file.error;
    EXPECT_EQ(to_file.term_signal, 0);
    EXPECT_EQ(ReadHostFile(Folder() / "OUT"), report);

    // The report on standard output, the screen on standard error.
    options.close_output_after.reset();
    options.close_error_after = 100;
    const BinaryRun to_output = Run({"*.TXT/F="}, options);
    EXPECT_EQ(to_output.exit_code, 101);
    EXPECT_EQ(to_output.term_signal, 0);
    EXPECT_EQ(to_output.output, report);
  }
}

}  // namespace
}  // namespace velt
