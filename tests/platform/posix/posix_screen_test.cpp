// The screen of a POSIX host without a terminal: the teletype on a
// descriptor, whose writes gather, and the whole run that it shows.
#include "platform/posix/posix_screen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <utility>

#include "base/text.h"
#include "platform/host.h"
#include "platform/screen.h"
#include "support/test_platform.h"

namespace velt {
namespace {

using testing::TempDir;

// A full disk is a write error; a pipe whose reader has gone says so, once,
// and is not written again.
TEST(TeletypeScreenTest, RefusedWriteIsReportedOnce) {
  ::signal(SIGPIPE, SIG_IGN);  // as the program runs: a closed pipe is a failed write
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  for (auto [fd, fault] : {std::pair{fds[1], kHostReaderGone}, std::pair{full, 101}}) {
    if (fd < 0) continue;  // no /dev/full
    std::unique_ptr<Screen> screen = MakeTeletypeScreen(fd);
    for (int round = 0; round < 2; ++round) {
      screen->Write("lost");
      screen->Flush();
      EXPECT_EQ(screen->TakeWriteFault(), round == 0 || fd == full ? fault : 0) << fault;
      EXPECT_EQ(screen->TakeWriteFault(), 0);
    }
    ::close(fd);
  }
}

// What the teletype writes gathers: written at once on Flush, when 32 KiB
// have gathered, and by itself within 50 ms of the oldest byte.
TEST(TeletypeScreenTest, WritesGatherForAtMostFiftyMilliseconds) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  auto drain = [&] {
    std::string got;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
    return got;
  };
  std::unique_ptr<Screen> screen = MakeTeletypeScreen(fds[1]);
  screen->Write("1. A.TXT");
  screen->MoveCursor(1, screen->CursorRow());
  screen->Write("2. B.TXT");
  screen->Flush();
  EXPECT_EQ(drain(), "1. A.TXT\r\n2. B.TXT");
  screen->Write(std::string(40000, 'x'));  // more than 32 KiB: written at once
  EXPECT_EQ(drain().size(), 40000u);
  screen->Write("late");
  std::string late;
  for (int i = 0; i < 100 && late.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    late = drain();
  }
  EXPECT_EQ(late, "late");
  screen.reset();
  ::close(fds[0]);
  ::close(fds[1]);
}

// The whole run of the worked example, without a terminal: every line the
// program wrote, each progress text on its own line, no escape sequence.
TEST(TeletypeScreenTest, WorkedExampleWithoutATerminal) {
  TempDir dir;
  dir.Write("NOTE.TXT", "123456789");
  dir.Write("EMPTY.TXT", "");
  testing::BinaryRun run = testing::RunVeltBinary({"*.TXT/F=LIST"}, {.cwd = dir.path()});
  EXPECT_EQ(run.exit_code, 0) << run.error;
  std::string directory = "C:" + dir.path().string();
  std::replace(directory.begin(), directory.end(), '/', '\\');
  const std::string banner = "VELT - Fast file CRC calculator  v. 2.01\r\n";
  ASSERT_EQ(run.output.substr(0, banner.size()), banner);
  std::size_t attribution_end = run.output.find("\n\r\n", banner.size());
  ASSERT_NE(attribution_end, std::string::npos) << run.output;
  EXPECT_EQ(run.output.substr(attribution_end + 3), "Calculating...\r\n\r\nIn directory " +
                                                        std::string(Text<64>(directory).View()) +
                                                        "\r\n1. EMPTY.TXT\r\n2. NOTE.TXT\r\n");
  EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace velt
