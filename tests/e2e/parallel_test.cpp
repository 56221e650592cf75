// Whole runs of the velt binary that read files on worker threads: the user
// sees the same screen and report with any number of threads, a failing file
// stops the run where the walk reaches it, a large file is read as it was
// opened whatever becomes of its name, and Ctrl-C stops the run at once, in
// the middle of a huge file as while a file cannot be opened yet.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/reference_crc.h"
#include "support/test_platform.h"

namespace velt::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using velt::testing::BinaryRun;
using velt::testing::BinaryRunOptions;
using velt::testing::ReadHostFile;
using velt::testing::RunVeltBinary;
using velt::testing::TempDir;

std::string RandomText(std::size_t n, std::uint32_t state) {
  const std::vector<std::uint8_t> bytes = velt::testing::RandomBytes(n, state);
  return std::string(bytes.begin(), bytes.end());
}

BinaryRunOptions WithThreads(const fs::path& cwd, const std::string& threads) {
  BinaryRunOptions options;
  options.cwd = cwd;
  // Empty: the default, as many as the processors, at most 8.
  options.extra_env = {"VELT_THREADS=" + threads};
  return options;
}

// The screen (the teletype on standard output), the exit code and the report
// are the same with every number of threads, and the report holds the right
// CRCs: small files, an empty one, and a large one read in chunks among them.
TEST(ParallelRunTest, SameScreenAndReportWhateverTheThreads) {
  TempDir folder;
  std::string rows;
  for (int i = 0; i < 600; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.BIN", i);
    std::string contents = RandomText(static_cast<std::size_t>(i * 37 % 5000), i);
    if (i == 300) contents = RandomText((std::size_t{20} << 20) + 7, i);
    if (i == 301) contents.clear();
    WriteFile(folder.path() / name, contents);
    char row[32];
    std::snprintf(row, sizeof row, "  F%03d    .BIN  %s\r\n", i, CrcDigits(contents).c_str());
    rows += row;
  }
  std::string first_output;
  for (const char* threads : {"1", "2", "8", ""}) {
    BinaryRun run = RunVeltBinary({"*.BIN/F=REPORT.LST"}, WithThreads(folder.path(), threads));
    ASSERT_EQ(run.exit_code, 0) << "VELT_THREADS=" << threads << "\n" << run.output;
    const std::string report = ReadHostFile(folder.path() / "REPORT.LST");
    EXPECT_NE(report.find(rows), std::string::npos) << "VELT_THREADS=" << threads;
    if (first_output.empty()) {
      first_output = run.output;
      EXPECT_NE(first_output.find("\r\n600. F599.BIN"), std::string::npos) << first_output;
    } else {
      EXPECT_EQ(run.output, first_output) << "VELT_THREADS=" << threads;
    }
  }
}

// A file that cannot be read, in the middle of many: the files before it are
// shown, it is shown and stops the run with its error, no file after it is
// shown, and no report is made; the same with every number of threads.
TEST(ParallelRunTest, FailingFileStopsTheRunWhereTheWalkReachesIt) {
  TempDir folder;
  for (int i = 0; i < 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.TXT", i);
    WriteFile(folder.path() / name, RandomText(static_cast<std::size_t>(i * 11), i),
              i == 150 ? fs::perms::none
                       : fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::others_read);
  }
  // The unprivileged user may create the report in the folder.
  fs::permissions(folder.path(), fs::perms::all);
  std::string first_output;
  for (const char* threads : {"1", "8"}) {
    BinaryRunOptions options = WithThreads(folder.path(), threads);
    options.as_unprivileged_user = true;
    BinaryRun run = RunVeltBinary({"*.TXT/F=REPORT.LST"}, options);
    EXPECT_EQ(run.exit_code, 5) << "VELT_THREADS=" << threads << "\n" << run.output;
    EXPECT_NE(run.output.find("\r\n150. F149.TXT\r\n151. F150.TXT\r\n"
                              "Runtime error 005 at F150.TXT.\r\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("152. "), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(folder.path() / "REPORT.LST"));
    if (first_output.empty()) first_output = run.output;
    EXPECT_EQ(run.output, first_output) << "VELT_THREADS=" << threads;
  }
}

// Ctrl-C while a huge file is being read stops the run within a fraction
// of a second, with "^C" and exit code 255, not after the file: one of
// 8 GiB, and one of 8 EiB (on a tmpfs, where a sparse file may be that
// large), which reads with several threads as with one, its chunks handed
// out a few at a time rather than all counted at once.
TEST(ParallelRunTest, CtrlCInAHugeFileStopsTheRunAtOnce) {
  struct Case {
    fs::path parent;  // of the run's folder; empty: the usual temporary one
    std::uint64_t size;
    std::vector<const char*> threads;
  };
  const std::vector<Case> cases = {
      {{}, std::uint64_t{8} << 30, {"1", "2"}},
      {"/dev/shm", (std::uint64_t{1} << 63) - 1, {"1", "2", "8"}},
  };
  for (const Case& c : cases) {
    TempDir temp;
    fs::path folder = temp.path();
    if (!c.parent.empty()) {
      char pattern[64];
      std::snprintf(pattern, sizeof pattern, "%s/velt-huge-XXXXXX", c.parent.c_str());
      if (!fs::is_directory(c.parent) || ::mkdtemp(pattern) == nullptr) {
        std::printf("no %s here: the file of %llu bytes is left out\n", c.parent.c_str(),
                    static_cast<unsigned long long>(c.size));
        continue;
      }
      folder = pattern;
    }
    struct Remove {
      fs::path folder;
      bool own;
      ~Remove() {
        std::error_code ignored;
        if (own) fs::remove_all(folder, ignored);
      }
    } remove{folder, !c.parent.empty()};
    const fs::path huge = folder / "HUGE.BIN";
    WriteFile(huge, "head");
    std::error_code resized;
    fs::resize_file(huge, c.size, resized);  // sparse: read as zeros
    if (resized) {
      std::printf("no file of %llu bytes in %s\n", static_cast<unsigned long long>(c.size),
                  folder.c_str());
      continue;
    }
    for (const char* threads : c.threads) {
      const std::string what =
          "VELT_THREADS=" + std::string(threads) + ", " + std::to_string(c.size) + " bytes";
      BinaryRunOptions options = WithThreads(folder, threads);
      options.timeout_seconds = 120;
      Clock::time_point signalled{};
      options.on_output = [&](pid_t child, const std::string& output) {
        if (signalled == Clock::time_point{} && output.find("1. HUGE.BIN") != std::string::npos) {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          signalled = Clock::now();
          ::kill(child, SIGINT);
        }
      };
      BinaryRun run = RunVeltBinary({"HUGE.BIN/F=REPORT.LST"}, options);
      const auto stopped_after = Clock::now() - signalled;
      ASSERT_NE(signalled, Clock::time_point{}) << what << "\n" << run.output;
      EXPECT_EQ(run.exit_code, 255) << what << "\n" << run.output;
      EXPECT_NE(run.output.find("1. HUGE.BIN^C\r\n"), std::string::npos) << what << "\n"
                                                                         << run.output;
      EXPECT_LT(stopped_after, std::chrono::seconds(1)) << what;
    }
  }
}

// Reading threads are a help, never a need: in an address space just large
// enough for a run that reads on one thread, a run asked for eight has room
// for neither the threads nor the window they read ahead in, and reads on
// its own thread: the same screen, report and exit code as with one.
TEST(ParallelRunTest, NoRoomForReadingThreadsReadsAsOneThreadDoes) {
  if (kSanitizedBuild) GTEST_SKIP() << "the sanitizer needs the whole address space";
  TempDir folder;
  for (int i = 0; i < 40; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02d.BIN", i);
    WriteFile(folder.path() / name,
              RandomText(i == 20 ? (std::size_t{9} << 20) : static_cast<std::size_t>(i * 999), i));
  }
  struct Outcome {
    LimitedRun run;
    std::string report;
  };
  auto run = [&](const char* threads, std::uint64_t limit) {
    fs::remove(folder.path() / "REPORT.LST");
    Outcome outcome;
    outcome.run = RunWithAddressLimit(
        {"/usr/bin/env", std::string("VELT_THREADS=") + threads, VELT_BINARY, "*.BIN/F=REPORT.LST"},
        folder.path(), limit, std::chrono::seconds(60));
    std::error_code missing;
    if (fs::exists(folder.path() / "REPORT.LST", missing)) {
      outcome.report = ReadHostFile(folder.path() / "REPORT.LST");
    }
    return outcome;
  };
  // The least room, to 64 KiB, in which one thread reads every file.
  std::uint64_t fails = 0;
  std::uint64_t reads = std::uint64_t{1} << 30;
  const Outcome roomy = run("1", reads);
  ASSERT_EQ(roomy.run.exit_code, 0) << roomy.run.output;
  while (reads - fails > (std::uint64_t{64} << 10)) {
    const std::uint64_t middle = fails + (reads - fails) / 2;
    const Outcome tried = run("1", middle);
    if (tried.run.exit_code == 0 && tried.report == roomy.report) {
      reads = middle;
    } else {
      fails = middle;
    }
  }
  const Outcome one = run("1", reads);
  const Outcome eight = run("8", reads);
  EXPECT_EQ(one.run.exit_code, 0) << one.run.output;
  EXPECT_EQ(eight.run.exit_code, 0) << eight.run.output;
  EXPECT_EQ(eight.run.output, one.run.output);
  EXPECT_EQ(eight.report, one.report);
  EXPECT_EQ(one.report, roomy.report);
}

// Holds the opens of one file, through a fanotify permission event, and
// makes a change before it lets the first go on: the change comes right
// after that open has found the file, before it reads a byte. Later opens
// go on at once. Needs root; available() is false where the kernel or the
// rights give no permission events.
class OpenGate {
 public:
  OpenGate(const fs::path& path, std::function<void()> change) : change_(std::move(change)) {
    fd_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
    if (fd_ < 0) return;
    if (::fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, path.c_str()) != 0 ||
        ::pipe2(stop_, O_CLOEXEC) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    listener_ = std::thread([this] { Listen(); });
  }
  ~OpenGate() {
    if (fd_ < 0) return;
    ::close(stop_[1]);
    listener_.join();
    ::close(stop_[0]);
    ::close(fd_);
  }
  bool available() const { return fd_ >= 0; }
  bool changed() const { return changed_; }

 private:
  void Listen() {
    alignas(fanotify_event_metadata) char buffer[4096];
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) return;
      const ssize_t length = ::read(fd_, buffer, sizeof buffer);
      if (length <= 0) continue;
      auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
      for (ssize_t left = length; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
        if (!changed_) {
          change_();
          changed_ = true;
        }
        fanotify_response response = {event->fd, FAN_ALLOW};
        (void)!::write(fd_, &response, sizeof response);
        ::close(event->fd);
      }
    }
  }

  std::function<void()> change_;
  int fd_ = -1;
  int stop_[2] = {-1, -1};
  std::thread listener_;
  std::atomic<bool> changed_ = false;
};

// A large file that changes once the run has opened it is read to its end
// as it was opened, the same with one thread as with eight, though each of
// them reads a chunk of it: the same screen, report and exit code. Only a
// file that shrinks fails, and that has its own tests. The run is an
// unprivileged user's, so that rights taken away count.
TEST(ParallelRunTest, LargeFileIsReadAsOpenedWhateverBecomesOfItsName) {
  std::string contents = RandomText(std::size_t{1} << 20, 41);
  contents.resize(std::size_t{12} << 20);  // the rest zeros
  contents += RandomText(4096, 42);
  const std::string row = "  BIG     .BIN  " + CrcDigits(contents) + "\r\n";
  struct Case {
    const char* change;
    std::function<void(const fs::path& sub)> make;
  };
  const std::vector<Case> cases = {
      {"deleted", [](const fs::path& sub) { fs::remove(sub / "BIG.BIN"); }},
      {"renamed", [](const fs::path& sub) { fs::rename(sub / "BIG.BIN", sub / "MOVED.DAT"); }},
      {"its folder renamed",
       [](const fs::path& sub) { fs::rename(sub, sub.parent_path() / "GONE"); }},
      {"its rights taken away",
       [](const fs::path& sub) { fs::permissions(sub / "BIG.BIN", fs::perms::none); }},
      {"replaced by another file",
       [](const fs::path& sub) { fs::rename(sub / "OTHER.DAT", sub / "BIG.BIN"); }},
  };
  for (const Case& c : cases) {
    BinaryRun first;
    std::string first_report;
    for (const char* threads : {"1", "8"}) {
      const std::string what = std::string(c.change) + ", VELT_THREADS=" + threads;
      TempDir folder;
      const fs::path sub = folder.path() / "SUB";
      fs::create_directory(sub);
      const fs::perms readable = fs::perms::owner_read | fs::perms::owner_write |
                                 fs::perms::group_read | fs::perms::others_read;
      WriteFile(sub / "BIG.BIN", contents, readable);
      WriteFile(sub / "OTHER.DAT", RandomText(contents.size(), 43), readable);
      fs::permissions(folder.path(), fs::perms::all);
      fs::permissions(sub, fs::perms::all);
      OpenGate gate(sub / "BIG.BIN", [&] { c.make(sub); });
      if (!gate.available()) GTEST_SKIP() << "no fanotify permission events here";
      BinaryRunOptions options = WithThreads(folder.path(), threads);
      options.as_unprivileged_user = true;
      BinaryRun run = RunVeltBinary({"SUB\\*.BIN/F=REPORT.LST"}, options);
      ASSERT_TRUE(gate.changed()) << what << "\n" << run.output;
      EXPECT_EQ(run.exit_code, 0) << what << "\n" << run.output;
      const std::string report = ReadHostFile(folder.path() / "REPORT.LST");
      EXPECT_NE(report.find(row), std::string::npos) << what << "\n" << report;
      if (first_report.empty()) {
        first = run;
        first_report = report;
        continue;
      }
      EXPECT_EQ(run.output, first.output) << what;
      EXPECT_EQ(run.exit_code, first.exit_code) << what;
      EXPECT_EQ(report, first_report) << what;
    }
  }
}

// A write lease that this process holds on a file: another process that
// opens the file makes the kernel ask for the lease back, and that open
// waits until it is given up (or 45 seconds pass).
class Lease {
 public:
  explicit Lease(const fs::path& path) {
    ::signal(SIGIO, SIG_IGN);  // the kernel's request to give the lease up
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    taken_ = fd_ >= 0 && ::fcntl(fd_, F_SETLEASE, F_WRLCK) == 0;
  }
  ~Lease() {
    Release();
    ::signal(SIGIO, SIG_DFL);
  }
  bool taken() const { return taken_; }
  // Whether another process has asked for the lease since it was taken.
  bool Asked() const { return ::fcntl(fd_, F_GETLEASE) != F_WRLCK; }
  bool WaitUntilAsked() const {
    for (int i = 0; i < 2000 && !Asked(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return Asked();
  }
  void Release() {
    if (fd_ < 0) return;
    ::fcntl(fd_, F_SETLEASE, F_UNLCK);
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool taken_ = false;
};

class HeldFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(folder_.path() / "A.TXT", "first");
    WriteFile(folder_.path() / "B.TXT", "held by another program");
    WriteFile(folder_.path() / "C.TXT", "last");
  }

  // Runs *.TXT while B.TXT is under a lease; once the run shows B.TXT and
  // has asked for the lease, act(lease, child) is called.
  BinaryRun RunWhileHeld(const std::string& threads,
                         const std::function<void(Lease&, pid_t)>& act) {
    Lease lease(folder_.path() / "B.TXT");
    if (!lease.taken()) return {};
    BinaryRunOptions options = WithThreads(folder_.path(), threads);
    options.timeout_seconds = 30;
    bool acted = false;
    options.on_output = [&](pid_t child, const std::string& output) {
      if (acted || output.find("2. B.TXT") == std::string::npos) return;
      acted = true;
      EXPECT_TRUE(lease.WaitUntilAsked());
      act(lease, child);
    };
    BinaryRun run = RunVeltBinary({"*.TXT/F=REPORT.LST"}, options);
    EXPECT_TRUE(acted) << run.output;
    return run;
  }

  TempDir folder_;
};

// The file found by the search is replaced, while the run waits to open it,
// by something that is not a regular file: the run stops at once with error
// 2, as for a file that is gone, and reads nothing of it.
TEST_F(HeldFileTest, FileReplacedByAFifoADeviceOrAFolderIsGone) {
  const fs::path b = folder_.path() / "B.TXT";
  const fs::path fresh = folder_.path() / "FRESH";
  struct Case {
    const char* what;
    std::function<void()> replace;
  };
  const std::vector<Case> cases = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(fresh.c_str(), 0666), 0); }},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", fresh); }},
      {"a folder", [&] { fs::create_directory(fresh); }},
  };
  for (const Case& c : cases) {
    for (const char* threads : {"1", "4"}) {
      fs::remove_all(b);
      WriteFile(b, "held by another program");
      const auto start = Clock::now();
      BinaryRun run = RunWhileHeld(threads, [&](Lease& lease, pid_t) {
        c.replace();
        fs::remove(b);
        fs::rename(fresh, b);
        lease.Release();
      });
      if (run.exit_code == -1 && run.output.empty()) GTEST_SKIP() << "no leases here";
      const std::string what = std::string(c.what) + ", VELT_THREADS=" + threads;
      EXPECT_EQ(run.exit_code, 2) << what << "\n" << run.output;
      EXPECT_NE(run.output.find("2. B.TXT\r\nRuntime error 002 at B.TXT.\r\n"), std::string::npos)
          << what << "\n"
          << run.output;
      EXPECT_EQ(run.output.find("3. C.TXT"), std::string::npos) << what;
      EXPECT_FALSE(fs::exists(folder_.path() / "REPORT.LST")) << what;
      EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << what;
    }
  }
}

// Ctrl-C while the run waits for a file that another program holds stops the
// run at once, with "^C" and exit code 255.
TEST_F(HeldFileTest, CtrlCWhileWaitingToOpenAFile) {
  for (const char* threads : {"1", "4"}) {
    Clock::time_point signalled{};
    BinaryRun run = RunWhileHeld(threads, [&](Lease&, pid_t child) {
      signalled = Clock::now();
      ::kill(child, SIGINT);
    });
    if (run.exit_code == -1 && run.output.empty()) GTEST_SKIP() << "no leases here";
    EXPECT_EQ(run.exit_code, 255) << "VELT_THREADS=" << threads << "\n" << run.output;
    EXPECT_NE(run.output.find("2. B.TXT^C\r\n"), std::string::npos) << run.output;
    EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(1)) << "VELT_THREADS=" << threads;
  }
}

// A file that another program gives back soon is read then: the run waits
// for it rather than failing.
TEST_F(HeldFileTest, FileHeldForAMomentIsReadWhenGivenBack) {
  for (const char* threads : {"1", "4"}) {
    BinaryRun run = RunWhileHeld(threads, [&](Lease& lease, pid_t) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      lease.Release();
    });
    if (run.exit_code == -1 && run.output.empty()) GTEST_SKIP() << "no leases here";
    EXPECT_EQ(run.exit_code, 0) << "VELT_THREADS=" << threads << "\n" << run.output;
    EXPECT_NE(ReadHostFile(folder_.path() / "REPORT.LST")
                  .find("  B       .TXT  " + CrcDigits("held by another program") + "\r\n"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace velt::e2e
