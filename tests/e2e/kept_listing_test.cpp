// A listing that a run would replace survives every way the run can stop:
// a runtime error, Ctrl-C at any moment, a signal that ends it, a full disk.
// Only a whole report takes its place, and the file that the report is
// written in beforehand is never left behind but by a kill that no program
// sees, and then no later run lists it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/test_platform.h"

namespace velt::e2e {
namespace {

namespace fs = std::filesystem;
using velt::testing::BinaryRun;
using velt::testing::BinaryRunOptions;
using velt::testing::ReadHostFile;
using velt::testing::RunVeltBinary;
using velt::testing::TempDir;

// What an earlier run left: any bytes, which must come back as they were.
const std::string kEarlierListing =
    "\r\nIn directory C:\\OLD\r\n  File Name     CRC \r\n  ------------  ----\r\n"
    "  A       .TXT  0000\r\n";

// The files that replace another and were left behind.
std::vector<std::string> Strays(const fs::path& folder) {
  std::vector<std::string> strays;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".velt-")) strays.push_back(name);
  }
  return strays;
}

class KeptListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::perms readable = fs::perms::owner_read | fs::perms::owner_write |
                               fs::perms::group_read | fs::perms::others_read;
    WriteFile(folder_.path() / "A.TXT", "abc", readable);
    WriteFile(folder_.path() / "B.TXT", "def", readable);
    WriteFile(folder_.path() / "SUMS.CRC", kEarlierListing);
  }
  // A file so large that the run is still reading it when a signal comes:
  // sparse, read as zeros.
  void AddHugeFile() {
    const fs::path huge = folder_.path() / "HUGE.BIN";
    WriteFile(huge, "head");
    fs::resize_file(huge, std::uint64_t{1} << 40);
  }
  BinaryRun Run(const std::string& tail, BinaryRunOptions options = {}) {
    options.cwd = folder_.path();
    return RunVeltBinary({tail}, options);
  }
  TempDir folder_;
};

// Each stop leaves the earlier listing byte for byte, and nothing beside
// it. Each failed while the report was emptied when it was opened.
TEST_F(KeptListingTest, RunThatStopsLeavesTheEarlierListing) {
  struct Case {
    const char* what;
    int signal;  // sent once the run reads the huge file
    int exit_code;
  };
  for (const Case& c : {Case{"SIGTERM", SIGTERM, 128 + SIGTERM},
                        Case{"SIGHUP", SIGHUP, 128 + SIGHUP}, Case{"Ctrl-C", SIGINT, 255}}) {
    SCOPED_TRACE(c.what);
    AddHugeFile();
    BinaryRunOptions options;
    bool sent = false;
    options.on_output = [&](pid_t child, const std::string& output) {
      if (!sent && output.find("HUGE.BIN") != std::string::npos) {
        sent = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::kill(child, c.signal);
      }
    };
    BinaryRun run = Run("*.*/F=SUMS.CRC", options);
    ASSERT_TRUE(sent) << run.output;
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
    EXPECT_EQ(ReadHostFile(folder_.path() / "SUMS.CRC"), kEarlierListing);
    EXPECT_EQ(Strays(folder_.path()), std::vector<std::string>{});
  }
}

TEST_F(KeptListingTest, RuntimeErrorLeavesTheEarlierListing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to read as another user";
  WriteFile(folder_.path() / "B.TXT", "not for everyone", fs::perms::none);
  // The unprivileged user owns the listing and may make files beside it.
  ASSERT_EQ(::chown((folder_.path() / "SUMS.CRC").c_str(), 65534, 65534), 0);
  fs::permissions(folder_.path(), fs::perms::all);
  BinaryRunOptions options;
  options.as_unprivileged_user = true;
  BinaryRun run = Run("*.TXT/F=SUMS.CRC", options);
  EXPECT_EQ(run.exit_code, 5) << run.output;
  EXPECT_NE(run.output.find("Runtime error 005 at B.TXT."), std::string::npos) << run.output;
  EXPECT_EQ(ReadHostFile(folder_.path() / "SUMS.CRC"), kEarlierListing);
  EXPECT_EQ(Strays(folder_.path()), std::vector<std::string>{});
}

// Ctrl-C at any moment of a run: the listing is the earlier one after a
// run that ends with 255, the whole new one after a run that ends well,
// never a part, and nothing is left beside it. The files are sparse, so
// that the walk takes a while; half of the moments fall near the run's end,
// where the report is written and takes the listing's place.
TEST_F(KeptListingTest, CtrlCAtRandomMomentsLeavesTheEarlierOrTheWholeListing) {
  for (int i = 0; i < 200; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.TXT", i);
    const fs::path file = folder_.path() / name;
    WriteFile(file, name);
    fs::resize_file(file, std::uint64_t{8} << 20);
  }
  using Clock = std::chrono::steady_clock;
  Clock::time_point first_output{};
  // One reading thread: a walk of a few hundred milliseconds, with the
  // first of the screen well before its end.
  const std::vector<std::string> one_thread = {"VELT_THREADS=1"};
  BinaryRunOptions timed;
  timed.extra_env = one_thread;
  timed.on_output = [&](pid_t, const std::string&) {
    if (first_output == Clock::time_point{}) first_output = Clock::now();
  };
  // The second run is timed: the first brings the files into the cache.
  ASSERT_EQ(Run("*.TXT/F=SUMS.CRC", timed).exit_code, 0);
  first_output = {};
  BinaryRun whole = Run("*.TXT/F=SUMS.CRC", timed);
  const auto run_time =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - first_output);
  ASSERT_EQ(whole.exit_code, 0) << whole.output;
  const std::string new_listing = ReadHostFile(folder_.path() / "SUMS.CRC");
  ASSERT_NE(new_listing, kEarlierListing);

  constexpr int kAttempts = 16;
  std::mt19937 random(25);
  int stopped = 0;
  int ended_well = 0;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    WriteFile(folder_.path() / "SUMS.CRC", kEarlierListing);
    const double share = attempt % 2 == 0 ? std::uniform_real_distribution(0.0, 1.0)(random)
                                          : std::uniform_real_distribution(0.85, 1.15)(random);
    const auto delay = std::chrono::microseconds(static_cast<long>(share * run_time.count()));
    BinaryRunOptions options;
    options.extra_env = one_thread;
    bool sent = false;
    options.on_output = [&](pid_t child, const std::string&) {
      if (sent) return;
      sent = true;
      std::this_thread::sleep_for(delay);
      ::kill(child, SIGINT);
    };
    BinaryRun run = Run("*.TXT/F=SUMS.CRC", options);
    SCOPED_TRACE("Ctrl-C after " + std::to_string(delay.count()) + " us, exit code " +
                 std::to_string(run.exit_code));
    ASSERT_TRUE(run.exit_code == 0 || run.exit_code == 255) << run.output;
    EXPECT_EQ(ReadHostFile(folder_.path() / "SUMS.CRC"),
              run.exit_code == 0 ? new_listing : kEarlierListing);
    EXPECT_EQ(Strays(folder_.path()), std::vector<std::string>{});
    stopped += run.exit_code == 255;
    ended_well += run.exit_code == 0;
  }
  EXPECT_GT(stopped, 0) << "no Ctrl-C came in time";
  std::printf("of %d runs in %lld us each, %d stopped by Ctrl-C, %d ended well\n", kAttempts,
              static_cast<long long>(run_time.count()), stopped, ended_well);
}

// A tmpfs of a few pages, mounted for the test.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& where) : where_(where) {
    fs::create_directory(where_);
    mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path where_;
  bool mounted_ = false;
};

TEST_F(KeptListingTest, FullDiskIsAnErrorAndLeavesTheEarlierListing) {
  const fs::path full = folder_.path() / "FULL";
  SmallDisk disk(full);
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs CAP_SYS_ADMIN)";
  WriteFile(full / "SUMS.CRC", kEarlierListing);
  // The disk's free room, less a page, goes to a file that fills it.
  WriteFile(full / "FILLER", std::string(60 * 1024, 'f'));
  for (int i = 0; i < 1000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.TXT", i);
    WriteFile(folder_.path() / name, "x");
  }
  BinaryRun run = Run("*.TXT/F=FULL\\SUMS.CRC");
  EXPECT_EQ(run.exit_code, 101) << run.output;
  EXPECT_NE(run.output.find("Runtime error 101 at FULL\\SUMS.CRC."), std::string::npos)
      << run.output;
  EXPECT_EQ(ReadHostFile(full / "SUMS.CRC"), kEarlierListing);
  EXPECT_EQ(Strays(full), std::vector<std::string>{});
}

// A kill that no handler sees leaves the new file behind: one at most, and
// no later run lists it or stumbles over it.
TEST_F(KeptListingTest, KillNineLeavesOneStrayThatNoRunLists) {
  AddHugeFile();
  BinaryRunOptions options;
  bool sent = false;
  options.on_output = [&](pid_t child, const std::string& output) {
    if (!sent && output.find("HUGE.BIN") != std::string::npos) {
      sent = true;
      ::kill(child, SIGKILL);
    }
  };
  BinaryRun killed = Run("*.*/F=SUMS.CRC", options);
  EXPECT_EQ(killed.exit_code, 128 + SIGKILL);
  EXPECT_EQ(ReadHostFile(folder_.path() / "SUMS.CRC"), kEarlierListing);
  EXPECT_LE(Strays(folder_.path()).size(), 1u);
  fs::remove(folder_.path() / "HUGE.BIN");

  BinaryRun later = Run("*.*/F=");
  EXPECT_EQ(later.exit_code, 0) << later.error;
  EXPECT_EQ(later.output.substr(later.output.find("  ------------  ----\r\n") + 22),
            "  A       .TXT  " + CrcDigits("abc") + "\r\n  B       .TXT  " + CrcDigits("def") +
                "\r\n  SUMS    .CRC  " + CrcDigits(kEarlierListing) + "\r\n");
  BinaryRun replaced = Run("*.*/F=SUMS.CRC");
  EXPECT_EQ(replaced.exit_code, 0) << replaced.output;
  EXPECT_EQ(ReadHostFile(folder_.path() / "SUMS.CRC").find(".VELT"), std::string::npos);
}

// What a replacement keeps of the file it replaces, and where it writes in
// place as before.
TEST_F(KeptListingTest, ReplacedListingKeepsItsModeAndItsLinks) {
  const fs::path sums = folder_.path() / "SUMS.CRC";
  // The mode.
  fs::permissions(sums, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(Run("*.TXT/F=SUMS.CRC").exit_code, 0);
  EXPECT_NE(ReadHostFile(sums), kEarlierListing);
  EXPECT_EQ(fs::status(sums).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const std::string listing = ReadHostFile(sums);

  // Through a symbolic link, the file that it names.
  const fs::path real = folder_.path() / "real";
  WriteFile(real / "LISTING", kEarlierListing);
  fs::create_symlink(real / "LISTING", folder_.path() / "LINK.CRC");
  ASSERT_EQ(Run("*.TXT/F=LINK.CRC").exit_code, 0);
  EXPECT_TRUE(fs::is_symlink(folder_.path() / "LINK.CRC"));
  EXPECT_EQ(ReadHostFile(real / "LISTING"), listing);
  EXPECT_EQ(Strays(real), std::vector<std::string>{});

  // A file of two names is written in place: both show the new listing.
  WriteFile(sums, kEarlierListing);
  fs::create_hard_link(sums, folder_.path() / "OTHER.CRC");
  ASSERT_EQ(Run("*.TXT/F=SUMS.CRC").exit_code, 0);
  EXPECT_EQ(ReadHostFile(folder_.path() / "OTHER.CRC"), listing);
  EXPECT_EQ(fs::hard_link_count(sums), 2u);
}

TEST_F(KeptListingTest, FileThatMayNotBeWrittenStaysRefusedAndAShutFolderIsWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as another user";
  const fs::path sums = folder_.path() / "SUMS.CRC";
  ASSERT_EQ(::chown(sums.c_str(), 65534, 65534), 0);
  fs::permissions(sums, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The folder would allow a rename.
  fs::permissions(folder_.path(), fs::perms::all);
  BinaryRunOptions options;
  options.as_unprivileged_user = true;
  BinaryRun run = Run("*.TXT/F=SUMS.CRC", options);
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find("Can't open output file SUMS.CRC  Aborting..."), std::string::npos)
      << run.output;
  EXPECT_EQ(ReadHostFile(sums), kEarlierListing);

  // A file that may be written, in a folder that takes no new file, is
  // written in place, as before.
  fs::permissions(sums, fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(folder_.path(), fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
  run = Run("*.TXT/F=SUMS.CRC", options);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(ReadHostFile(sums).find("  A       .TXT  " + CrcDigits("abc")), std::string::npos);
  EXPECT_EQ(Strays(folder_.path()), std::vector<std::string>{});
}

// A report on standard output gets nothing of a run that stops in its walk;
// it failed while the two lines ahead of the report went out at once.
TEST_F(KeptListingTest, RunThatStopsWritesNothingOfItsReportOnStandardOutput) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to read as another user";
  WriteFile(folder_.path() / "B.TXT", "not for everyone", fs::perms::none);
  BinaryRunOptions options;
  options.as_unprivileged_user = true;
  fs::permissions(folder_.path(), fs::perms::all);
  BinaryRun run = Run("*.TXT/F=", options);
  EXPECT_EQ(run.exit_code, 5) << run.error;
  EXPECT_NE(run.error.find("Runtime error 005 at B.TXT."), std::string::npos) << run.error;
  EXPECT_EQ(run.output, "");
}

}  // namespace
}  // namespace velt::e2e
