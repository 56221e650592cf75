// The POSIX host: its drive C:, its folder listings, the break flag, the
// spooler and the mapping of its errors.
#include "platform/posix/posix_host.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_platform.h"
#include "platform/host.h"
#include "support/screen_model.h"
#include "support/test_platform.h"

namespace velt {
namespace {

namespace fs = std::filesystem;
using testing::TestPlatform;

TEST(PosixHostTest, DriveCIsTheWorkingDirectory) {
  testing::ScreenModel screen;
  HostOptions options;
  options.screen = &screen;
  std::unique_ptr<Host> host = MakeHost(std::move(options));
  DosPlatform platform(*host);
  int code = -1;
  std::string cwd = fs::current_path().string();
  std::string expected = "C:" + cwd;
  std::replace(expected.begin(), expected.end(), '/', '\\');
  EXPECT_EQ(platform.CurrentDirectory(0), Text<64>(expected));
  EXPECT_EQ(platform.ResolvePath("C:\\", false, &code), "/");
  EXPECT_EQ(code, 0);
}

// A folder's listing tells a folder that is not there from one that is
// there but cannot be read: no descriptor left for it is such a one.
TEST(PosixHostTest, ListingAFolderTellsWhyItCannot) {
  testing::TempDir dir;
  dir.Write("SUB/NOTE.TXT", "x");
  dir.Write("FILE.TXT", "x");
  fs::create_directory(dir.path() / "EMPTY");
  testing::ScreenModel screen;
  HostOptions options;
  options.screen = &screen;
  std::unique_ptr<Host> host = MakeHost(std::move(options));
  std::vector<std::string> names;
  const FolderVisit visit = [&](std::string_view name, HostFileType) { names.emplace_back(name); };

  struct Case {
    std::string folder;
    int code;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"SUB", 0, {"NOTE.TXT"}}, {"EMPTY", 0, {}},       {"MISSING", 3, {}},
      {"FILE.TXT", 3, {}},      {"MISSING/SUB", 3, {}}, {"FILE.TXT/SUB", 3, {}},
  };
  for (const Case& c : cases) {
    names.clear();
    EXPECT_EQ(host->ListFolder((dir.path() / c.folder).string(), visit), c.code) << c.folder;
    EXPECT_EQ(names, c.names) << c.folder;
  }

  rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 64);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> held;
  for (int fd; (fd = ::dup(0)) >= 0;) held.push_back(fd);
  const int error = errno;
  names.clear();
  const int code = host->ListFolder((dir.path() / "SUB").string(), visit);
  for (int fd : held) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_EQ(error, EMFILE);
  EXPECT_EQ(code, 4);
  EXPECT_TRUE(names.empty());
}

TEST(PosixHostTest, CtrlBreakStopsAtTheNextScreenWrite) {
  TestPlatform test;
  std::unique_ptr<TextChannel> screen = test.platform().OpenScreen();
  screen->Write("before");
  InstallSignalHandlers();
  ASSERT_EQ(::raise(SIGINT), 0);  // as Ctrl-C does
  try {
    screen->Write(" after");
    ADD_FAILURE() << "no stop";
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.exit_code, 255);
  }
  EXPECT_FALSE(BreakPending());
  EXPECT_EQ(test.screen().written, "before^C\r\n");

  // Ctrl-C while waiting for a key.
  test.screen().keys = {'\x03'};
  try {
    test.platform().ReadKey();
    ADD_FAILURE() << "no stop";
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.exit_code, 255);
  }
  EXPECT_EQ(test.screen().written, "before^C\r\n^C\r\n");
}

// The spooler is whatever `lp` the PATH holds: here small scripts that
// keep what they are sent, fail, or are missing.
class SpoolerPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    saved_path_ = path != nullptr ? path : "";
    ::signal(SIGPIPE, SIG_IGN);
  }
  void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }
  void UseSpooler(const std::string& script) {
    if (!script.empty()) {
      fs::path lp = dir_.Write("bin/lp", "#!/bin/sh\n" + script + "\n");
      fs::permissions(lp, fs::perms::owner_all);
    } else {
      fs::create_directories(dir_.path() / "bin");
    }
    ::setenv("PATH", (dir_.path() / "bin").c_str(), 1);
  }
  testing::TempDir dir_;
  std::string saved_path_;
};

TEST_F(SpoolerPrinterTest, JobIsPipedToLpAndItsExitStatusChecked) {
  UseSpooler("/bin/cat > '" + (dir_.path() / "printed").string() + "'; exit \"$#\"");
  std::unique_ptr<Printer> printer = MakeSpoolerPrinter();
  std::unique_ptr<PrintJob> job = std::move(printer->Open("PRN").opened);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->Write("  NOTE    .TXT  31C3\r\n\f"), 0);
  EXPECT_EQ(job->Close(), 0);  // exits with its argument count: none are passed
  EXPECT_EQ(dir_.Read("printed"), "  NOTE    .TXT  31C3\r\n\f");
}

TEST_F(SpoolerPrinterTest, FailingSpoolerIsADeviceFault) {
  UseSpooler("exit 3");
  std::unique_ptr<PrintJob> job = std::move(MakeSpoolerPrinter()->Open("PRN").opened);
  ASSERT_NE(job, nullptr);
  std::string page(1 << 20, 'x');  // more than a pipe holds: the write fails too
  EXPECT_EQ(job->Write(page), 160);
  EXPECT_EQ(job->Close(), 160);
}

TEST_F(SpoolerPrinterTest, NoLpOnThePathCannotBeOpened) {
  UseSpooler("");
  EXPECT_EQ(MakeSpoolerPrinter()->Open("PRN").error, 160);
}

TEST(DosErrorFromErrnoTest, HostErrorsBecomeDosCodes) {
  const std::pair<int, int> cases[] = {
      {ENOENT, 2},  {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3},   {EMFILE, 4},   {ENFILE, 4},
      {EACCES, 5},  {EPERM, 5},   {EISDIR, 5},       {EROFS, 5},   {ENOSPC, 101}, {EDQUOT, 101},
      {EFBIG, 101}, {EPIPE, 101}, {EIO, 162},        {EBUSY, 162}, {ENOMEM, 203},
  };
  for (const auto& [host, dos] : cases) EXPECT_EQ(DosErrorFromErrno(host), dos) << host;
}

}  // namespace
}  // namespace velt
