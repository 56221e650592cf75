// The POSIX host: its drive C:, its folder listings, the break flag and an
// ignored SIGINT, the spooler and the mapping of its errors.
#include "platform/posix/posix_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos_platform.h"
#include "platform/host.h"
#include "platform/posix/posix_printer.h"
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
  std::string cwd = fs::current_path().string();
  std::string expected = "C:" + cwd;
  std::replace(expected.begin(), expected.end(), '/', '\\');
  EXPECT_EQ(platform.CurrentDirectory(0), Text<64>(expected));
  const ResolvedPath root = platform.ResolvePath("C:\\", PathFor::kExisting);
  EXPECT_EQ(root.host_path, "/");
  EXPECT_EQ(root.error, 0);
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

// A run of the real velt binary started with SIGINT ignored, as a shell
// starts the background jobs of a script. Its standard output, the screen,
// is a pipe of one page that is read only as far as the first byte before
// the SIGINT is sent: the run cannot have ended by then, since what it
// writes is many pages. Then all of it is read. The exit code, and what it
// wrote; nothing when it did not end within the timeout.
struct IgnoredInterruptRun {
  std::optional<int> exit_code;
  std::string output;
};
IgnoredInterruptRun RunWithInterruptIgnored(const fs::path& cwd, const std::string& arguments,
                                            std::size_t* pipe_size) {
  IgnoredInterruptRun run;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return run;
  ::fcntl(fds[0], F_SETPIPE_SZ, 4096);
  *pipe_size = static_cast<std::size_t>(::fcntl(fds[0], F_GETPIPE_SZ));
  std::string binary = VELT_BINARY;
  std::string word = arguments;
  char* argv[] = {binary.data(), word.data(), nullptr};
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();  // no terminal: the screen is standard output
    const int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 0);
    ::dup2(fds[1], 1);
    ::dup2(null_fd, 2);
    ::signal(SIGINT, SIG_IGN);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  ::close(fds[1]);
  if (child < 0) {
    ::close(fds[0]);
    return run;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool signalled = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd readable{fds[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) == 0) break;
    char buffer[4096];
    const ssize_t got = ::read(fds[0], buffer, signalled ? sizeof buffer : 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      int status = 0;
      ::waitpid(child, &status, 0);
      run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    run.output.append(buffer, static_cast<std::size_t>(got));
    if (!signalled) signalled = ::kill(child, SIGINT) == 0;
  }
  ::close(fds[0]);
  if (!run.exit_code) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  return run;
}

// A Ctrl-C that was ignored when the program started stays ignored through
// the whole run, which ends as normal, with what a run without the signal
// writes.
TEST(PosixHostTest, InterruptIgnoredAtTheStartStaysIgnoredThroughARun) {
  testing::TempDir dir;
  for (int i = 0; i < 1000; ++i) dir.Write("F" + std::to_string(1000 + i) + ".TXT", "x");
  testing::BinaryRunOptions options;
  options.cwd = dir.path();
  const testing::BinaryRun expected = testing::RunVeltBinary({"*.TXT"}, options);
  ASSERT_EQ(expected.exit_code, 0) << expected.output << expected.error;

  std::size_t pipe_size = 0;
  const IgnoredInterruptRun run = RunWithInterruptIgnored(dir.path(), "*.TXT", &pipe_size);
  ASSERT_GT(expected.output.size(), 4 * pipe_size);
  // Where it ended tells what went wrong: the end of what it wrote.
  const std::string end =
      run.output.substr(run.output.size() - std::min<std::size_t>(run.output.size(), 80));
  ASSERT_TRUE(run.exit_code.has_value()) << "did not end: ..." << end;
  EXPECT_EQ(*run.exit_code, 0) << "..." << end;
  EXPECT_TRUE(run.output == expected.output)
      << run.output.size() << " bytes, not " << expected.output.size() << ": ..." << end;
}

// The processors counted are those the program may run on (taskset, a
// container's share), not all that the machine has: a run pinned to one
// gets one reading thread.
TEST(PosixHostTest, ProcessorsAreThoseOfTheAffinityMask) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  for (const std::size_t pinned : {std::size_t{1}, std::size_t{2}}) {
    if (pinned > cpus.size()) continue;
    unsigned counted = 0;
    std::thread([&] {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (std::size_t i = 0; i < pinned; ++i) CPU_SET(cpus[cpus.size() - 1 - i], &set);
      if (::sched_setaffinity(0, sizeof set, &set) != 0) return;
      TestPlatform test;
      counted = test.platform().ProcessorCount();
    }).join();
    EXPECT_EQ(counted, pinned);
  }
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
      {EFBIG, 101}, {EPIPE, 101}, {EIO, 162},        {EBUSY, 162}, {ENOMEM, 203}, {EBADF, 6},
  };
  for (const auto& [host, dos] : cases) EXPECT_EQ(DosErrorFromErrno(host), dos) << host;
}

}  // namespace
}  // namespace velt
