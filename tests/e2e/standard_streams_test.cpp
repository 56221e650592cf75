// Whole runs of velt started without one of its standard streams, as a
// shell's `2>&-` starts it.
#include <gtest/gtest.h>

#include <string>

#include "support/test_platform.h"

namespace velt {
namespace {

using testing::BinaryRun;
using testing::RunVeltBinary;
using testing::TempDir;
using testing::WriteHostFile;

struct ClosedStreamCase {
  std::string label;
  int stream;
  std::string tail;
  std::string message;  // where the error is reported; empty: nowhere to see
};

// A standard stream that velt was started without stays closed: no file
// that the run opens takes its number, and using it fails with error 6.
// With standard error closed, the report on standard output was followed
// by the whole screen, and the run ended with 0.
TEST(ClosedStandardStreamTest, StreamStartedWithoutStaysClosed) {
  TempDir folder;
  WriteHostFile(folder.path() / "NOTE.TXT", "123456789");
  WriteHostFile(folder.path() / "CHK", "  NOTE    .TXT  31C3\r\n");
  const BinaryRun whole = RunVeltBinary({"*.TXT/F="}, {.cwd = folder.path()});
  ASSERT_EQ(whole.exit_code, 0) << whole.error;

  const ClosedStreamCase cases[] = {
      {"standard input", 0, "*.TXT/V=", "Runtime error 006 at standard input."},
      {"standard output", 1, "*.TXT/F=", "Runtime error 006 at standard output."},
      {"standard error", 2, "*.TXT/F=", ""},
  };
  for (const ClosedStreamCase& c : cases) {
    SCOPED_TRACE(c.label);
    const BinaryRun run =
        RunVeltBinary({c.tail}, {.cwd = folder.path(), .closed_streams = {c.stream}});
    EXPECT_EQ(run.exit_code, 6) << run.output << run.error;
    if (!c.message.empty()) {
      EXPECT_NE((run.output + run.error).find(c.message), std::string::npos)
          << run.output << run.error;
    }
    // Standard output carries the report alone.
    if (c.stream == 2) {
      EXPECT_EQ(run.output, whole.output);
    }
  }
}

}  // namespace
}  // namespace velt
