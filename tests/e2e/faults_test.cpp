// Faults a user's machine throws at a whole run: each ends with the message
// and the exit code the user sees, and nothing the run must not touch is
// lost.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/text_helpers.h"
#include "driver/run_driver.h"
#include "e2e/e2e_support.h"
#include "platform/dos_platform.h"
#include "support/proxy_platform.h"
#include "support/test_platform.h"

namespace velt::e2e {
namespace {

namespace fs = std::filesystem;
using velt::testing::BinaryRun;
using velt::testing::BinaryRunOptions;
using velt::testing::ReadHostFile;
using velt::testing::RunVeltBinary;
using velt::testing::TempDir;

// The error number of the "Runtime error NNN at LOCATION." line, or -1.
int RuntimeErrorIn(const std::string& screen) {
  std::smatch match;
  const std::regex line_pattern("Runtime error ([0-9]{3}) at [^\r\n]*\\.\r?\n");
  if (!std::regex_search(screen, match, line_pattern)) return -1;
  return std::stoi(match[1]);
}

// The current directory of drive C: as the directory line shows it.
[[maybe_unused]] std::string DosDirectory(const fs::path& folder) {
  std::string dos = "C:" + folder.string();
  for (char& c : dos) {
    if (c == '/') c = '\\';
  }
  return dos.substr(0, 64);
}

class FaultTest : public ::testing::Test {
 protected:
  BinaryRun Run(const std::vector<std::string>& arguments, BinaryRunOptions options = {}) {
    if (options.cwd.empty()) options.cwd = folder_.path();
    return RunVeltBinary(arguments, options);
  }
  TempDir folder_;
};

// Rights, devices, spoolers, FIFOs, sockets and address limits: POSIX only.
// The Windows host's own runs are in platform/win32/win32_runs_test.cpp.
#ifndef _WIN32
TEST_F(FaultTest, UnreadableFileStopsWithError5AndNoReport) {
  WriteFile(folder_.path() / "A.TXT", "abc");
  WriteFile(folder_.path() / "B.TXT", "not for everyone", fs::perms::none);
  // The unprivileged user may create the report in the folder.
  fs::permissions(folder_.path(), fs::perms::all);

  BinaryRunOptions options;
  options.as_unprivileged_user = true;
  BinaryRun run = Run({"*.TXT/F=REPORT.LST"}, options);

  EXPECT_EQ(run.exit_code, 5) << run.output;
  EXPECT_NE(run.output.find("Runtime error 005 at "), std::string::npos) << run.output;
  EXPECT_EQ(RuntimeErrorIn(run.output), 5) << run.output;
  // The run stopped: the report it would have made is not there.
  EXPECT_FALSE(fs::exists(folder_.path() / "REPORT.LST"));
  EXPECT_EQ(ReadHostFile(folder_.path() / "A.TXT"), "abc");
  EXPECT_EQ(ReadHostFile(folder_.path() / "B.TXT"), "not for everyone");
}

// A folder that the run may not read is no empty folder: the run stops
// with the reason at the folder it searched, as the directory line would
// name it, and the report it opened is not made. Its folders may be passed
// through but not read: the current one; one named as typed; and the folder
// above one whose name the run must look for without regard to case.
TEST_F(FaultTest, FolderThatMayNotBeReadStopsWithError5) {
  const fs::path work = folder_.path() / "work";
  const fs::path shut = work / "SHUT";
  const fs::path locked = work / "locked";
  const fs::path odd = work / "ring\a bell";
  WriteFile(work / "A.TXT", "abc");
  WriteFile(shut / "B.TXT", "b");
  WriteFile(odd / "D.TXT", "d");
  WriteFile(locked / "inner" / "C.TXT", "c");
  fs::permissions(folder_.path(), fs::perms::all);
  fs::permissions(work, fs::perms::all);
  // Written and passed through, never read.
  const fs::perms pass_only = fs::perms::owner_write | fs::perms::owner_exec |
                              fs::perms::group_write | fs::perms::group_exec |
                              fs::perms::others_write | fs::perms::others_exec;
  fs::permissions(shut, pass_only);
  fs::permissions(locked, pass_only);
  fs::permissions(odd, pass_only);
  fs::permissions(locked / "inner", fs::perms::all);
  const std::string upper_shut = UpperCopy(DosDirectory(shut));  // as typed, upper-cased
  std::string shown_odd = DosDirectory(odd);
  std::replace(shown_odd.begin(), shown_odd.end(), '\a', '?');

  // The report goes to work, whose names can be looked at.
  struct Case {
    std::string typed;
    fs::path cwd;
    std::string location;
  };
  const Case cases[] = {
      {"*.TXT/F=..\\REPORT.LST", shut, DosDirectory(shut)},
      {"SHUT\\*.TXT/F=REPORT.LST", work, "SHUT"},
      {DosDirectory(shut) + "\\*.TXT/F=REPORT.LST", work, upper_shut},
      {"locked\\inner\\*.TXT/F=REPORT.LST", work, "LOCKED\\INNER"},
      {"*.TXT/F=..\\REPORT.LST", odd, shown_odd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    fs::remove(work / "REPORT.LST");
    BinaryRunOptions options;
    options.cwd = c.cwd;
    options.as_unprivileged_user = true;
    BinaryRun run = Run({c.typed}, options);
    EXPECT_EQ(run.exit_code, 5) << run.output;
    EXPECT_NE(run.output.find("\r\nRuntime error 005 at " + c.location + ".\r\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("No files"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(work / "REPORT.LST"));
  }
  for (const fs::path& folder : {shut, locked, odd}) fs::permissions(folder, fs::perms::all);
}

// No descriptor left for the folder's listing (the report holds the last
// one) is error 4, not an empty folder.
TEST_F(FaultTest, NoDescriptorLeftForTheFolderStopsWithError4) {
  // The sanitizers open a pipe of their own to check an address.
  if (kSanitizedBuild) GTEST_SKIP() << "the sanitizers need descriptors of their own";
  if (!kEmulator.empty()) GTEST_SKIP() << kEmulator << " needs descriptors of its own";
  WriteFile(folder_.path() / "A.TXT", "abc");
  BinaryRunOptions options;
  // The standard streams, the screen's own copy of standard output and
  // the report.
  options.limits = {{RLIMIT_NOFILE, 5}};
  BinaryRun run = Run({"*.TXT/F=REPORT.LST"}, options);
  EXPECT_EQ(run.exit_code, 4) << run.output;
  EXPECT_NE(run.output.find("\r\nRuntime error 004 at " + DosDirectory(folder_.path()) + ".\r\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(fs::file_size(folder_.path() / "REPORT.LST"), 0u);
}

#endif

// The real platform, except that the directory search removes the file it
// has just found: the file is gone by the time the run reads it, as when
// another process deletes it between the two.
class RemovingPlatform : public testing::ProxyPlatform {
 public:
  RemovingPlatform(Platform& real, fs::path folder, std::string victim)
      : testing::ProxyPlatform(real), folder_(std::move(folder)), victim_(std::move(victim)) {}

  int FindFirst(std::string_view pattern, std::uint8_t attributes, SearchRecord& record) override {
    return Removed(testing::ProxyPlatform::FindFirst(pattern, attributes, record), record);
  }
  int FindNext(SearchRecord& record) override {
    return Removed(testing::ProxyPlatform::FindNext(record), record);
  }

 private:
  int Removed(int result, const SearchRecord& record) {
    if (result == 0 && record.name == victim_) fs::remove(folder_ / victim_);
    return result;
  }
  fs::path folder_;
  std::string victim_;
};

TEST(FileRemovedTest, FileRemovedBetweenSearchAndReadStopsWithError2) {
  velt::testing::TestPlatform test_platform({"*.TXT/F=REPORT.LST"});
  fs::path folder = test_platform.CurrentFolder('C');
  WriteFile(folder / "A.TXT", "abc");
  WriteFile(folder / "B.TXT", "going away");
  WriteFile(folder / "C.TXT", "stays");
  RemovingPlatform platform(test_platform.platform(), folder, "B.TXT");

  EXPECT_EQ(RunProgram(platform), 2);
  std::string screen;
  for (const std::string& row : test_platform.screen().Rows()) screen += row + "\r\n";
  EXPECT_EQ(RuntimeErrorIn(screen), 2) << screen;
  EXPECT_NE(screen.find("Runtime error 002 at B.TXT."), std::string::npos) << screen;
  EXPECT_FALSE(fs::exists(folder / "REPORT.LST"));
  EXPECT_EQ(ReadHostFile(folder / "C.TXT"), "stays");
}

// A run that stops leaves the listing that it would have replaced as it
// was, and nothing beside it; a run that ends well replaces it whole, on
// every host. The stop failed while the report was emptied at its open.
TEST(FileRemovedTest, StoppedRunKeepsTheEarlierListingAndAWholeRunReplacesIt) {
  const std::string earlier = "  OLD     .TXT  1234\r\n";
  const auto strays = [](const fs::path& folder) {
    std::size_t count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      count += entry.path().filename().string().starts_with(".velt-");
    }
    return count;
  };
  {
    velt::testing::TestPlatform test_platform({"*.TXT/F=REPORT.LST"});
    const fs::path folder = test_platform.CurrentFolder('C');
    WriteFile(folder / "A.TXT", "abc");
    WriteFile(folder / "B.TXT", "going away");
    WriteFile(folder / "REPORT.LST", earlier);
    RemovingPlatform platform(test_platform.platform(), folder, "B.TXT");
    EXPECT_EQ(RunProgram(platform), 2);
    EXPECT_EQ(ReadHostFile(folder / "REPORT.LST"), earlier);
    EXPECT_EQ(strays(folder), 0u);
  }
  velt::testing::TestPlatform test_platform({"*.TXT/F=REPORT.LST"});
  const fs::path folder = test_platform.CurrentFolder('C');
  WriteFile(folder / "A.TXT", "abc");
  WriteFile(folder / "REPORT.LST", earlier);
  EXPECT_EQ(test_platform.Run(), 0);
  const std::string report = ReadHostFile(folder / "REPORT.LST");
  EXPECT_NE(report.find("  A       .TXT  " + CrcDigits("abc") + "\r\n"), std::string::npos)
      << report;
  EXPECT_EQ(report.find("OLD"), std::string::npos) << report;
  EXPECT_EQ(strays(folder), 0u);
}

#ifndef _WIN32
TEST_F(FaultTest, ReportToAFullDiskIsARuntimeErrorNeverSuccess) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  WriteFile(folder_.path() / "A.TXT", "abc");
  // Quoted, so that its slashes do not start switches; on the command line
  // /dev/full is then the DOS path C:\dev\full.
  BinaryRun run = Run({"*.TXT/F='/dev/full'"});
  EXPECT_EQ(run.exit_code, 101) << run.output;
  EXPECT_EQ(RuntimeErrorIn(run.output), 101) << run.output;
  EXPECT_EQ(ReadHostFile(folder_.path() / "A.TXT"), "abc");
}

class PrinterTest : public FaultTest {
 protected:
  // A folder that stands in for the PATH, with an `lp` of the given body.
  BinaryRunOptions WithSpooler(const std::string& body) {
    WriteFile(spooler_.path() / "lp", "#!/bin/sh\n" + body, fs::perms::owner_all);
    BinaryRunOptions options;
    options.extra_env = {"PATH=" + spooler_.path().string()};
    return options;
  }
  TempDir spooler_;
};

TEST_F(PrinterTest, NoSpoolerOnThePathCannotOpenThePrinter) {
  WriteFile(folder_.path() / "A.TXT", "abc");
  BinaryRunOptions options;
  options.extra_env = {"PATH=" + spooler_.path().string()};
  BinaryRun run = Run({"*.TXT/F=LST:"}, options);
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find("Can't open output file LST:  Aborting...\r\n"), std::string::npos)
      << run.output;
}

TEST_F(PrinterTest, FailingSpoolerIsADeviceFault) {
  WriteFile(folder_.path() / "A.TXT", "abc");
  BinaryRun run = Run({"*.TXT/F=LST:"}, WithSpooler("/bin/cat > /dev/null\nexit 1\n"));
  EXPECT_EQ(run.exit_code, 160) << run.output;
  EXPECT_EQ(RuntimeErrorIn(run.output), 160) << run.output;
}

TEST_F(PrinterTest, WorkingSpoolerReceivesThePagesWithFormFeeds) {
  // 59 files: the first page holds the two lines ahead of the report, the
  // header and 58 rows (62 lines), then a form feed; the second the header,
  // one row and the closing form feed.
  std::vector<std::string> rows;
  for (int i = 1; i <= 59; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "P%02d", i);
    std::string contents(static_cast<std::size_t>(i), static_cast<char>('a' + i % 26));
    WriteFile(folder_.path() / (std::string(name) + ".TXT"), contents);
    rows.push_back("  " + std::string(name) + "     .TXT  " + CrcDigits(contents) + "\r\n");
  }
  fs::path printed = spooler_.path() / "printed";
  BinaryRun run =
      Run({"*.TXT/F=LST:"}, WithSpooler("exec /bin/cat > " + ShellQuote(printed.string()) + "\n"));
  ASSERT_EQ(run.exit_code, 0) << run.output;

  const std::string header = "  File Name     CRC \r\n  ------------  ----\r\n";
  std::string expected = "\r\nIn directory " + DosDirectory(folder_.path()) + "\r\n" + header;
  for (int i = 0; i < 58; ++i) expected += rows[i];
  expected += "\f" + header + rows[58] + "\f";
  EXPECT_EQ(ReadHostFile(printed), expected);
}

TEST_F(FaultTest, FifoSocketAndFolderNamedLikeFilesAreNeverOpenedOrListed) {
  WriteFile(folder_.path() / "REAL.TXT", "123456789");
  fs::create_directory(folder_.path() / "DIR.TXT");
  fs::create_symlink(folder_.path() / "NOWHERE", folder_.path() / "BROKEN.TXT");
  ASSERT_EQ(mkfifo((folder_.path() / "PIPE.TXT").c_str(), 0666), 0);
  // Held open for writing: a run that opened the FIFO would wait forever
  // for its data.
  int fifo = open((folder_.path() / "PIPE.TXT").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fifo, 0);
  int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string sock_path = (folder_.path() / "SOCK.TXT").string();
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  std::copy(sock_path.begin(), sock_path.end(), address.sun_path);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(sock, 1), 0);

  BinaryRunOptions options;
  options.timeout_seconds = 20;
  BinaryRun run = Run({"*.TXT/F=REPORT.LST"}, options);
  close(fifo);
  close(sock);

  EXPECT_EQ(run.exit_code, 0) << run.output;
  std::string report = ReadHostFile(folder_.path() / "REPORT.LST");
  EXPECT_EQ(report, "\r\nIn directory " + DosDirectory(folder_.path()) +
                        "\r\n  File Name     CRC \r\n  ------------  ----\r\n"
                        "  REAL    .TXT  31C3\r\n");
}

// Removes a folder tree of any depth, a level at a time through the
// descriptors of the folders, as a path may be too long to name it.
void RemoveTreeAt(int parent, const std::string& name) {
  const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    DIR* dir = fdopendir(fd);
    std::vector<std::pair<std::string, bool>> entries;
    while (dirent* entry = readdir(dir)) {
      const std::string entry_name = entry->d_name;
      if (entry_name != "." && entry_name != "..") {
        entries.emplace_back(entry_name, entry->d_type == DT_DIR);
      }
    }
    for (const auto& [entry_name, folder] : entries) {
      if (folder) {
        RemoveTreeAt(fd, entry_name);
      } else {
        unlinkat(fd, entry_name.c_str(), 0);
      }
    }
    closedir(dir);
  }
  unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// A folder nested deeper than the longest path that the host takes is read
// as the current directory, and a name above it is reached from it.
TEST_F(FaultTest, FolderDeeperThanTheLongestHostPathIsReadAndItsParentReached) {
  const std::string level(200, 'd');
  constexpr int kLevels = 23;  // 4,623 bytes below the temporary folder
  struct RemoveLevels {
    const fs::path& top;
    const std::string& level;
    ~RemoveLevels() { RemoveTreeAt(AT_FDCWD, (top / level).string()); }
  } remove_levels{folder_.path(), level};
  // Made and read through the descriptors of the folders: their paths are
  // too long for the host.
  std::vector<int> folders = {open(folder_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  struct CloseFolders {
    std::vector<int>& fds;
    ~CloseFolders() {
      for (int fd : fds) close(fd);
    }
  } close_folders{folders};
  ASSERT_GE(folders.back(), 0);
  fs::path deep = folder_.path();
  for (int i = 0; i < kLevels; ++i) {
    ASSERT_EQ(mkdirat(folders.back(), level.c_str(), 0755), 0);
    folders.push_back(openat(folders.back(), level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(folders.back(), 0);
    deep /= level;
  }
  ASSERT_GT(deep.string().size(), static_cast<std::size_t>(PATH_MAX));
  const int above = folders[folders.size() - 2];
  const auto write_at = [](int folder, const char* name, std::string_view contents) {
    const int fd = openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
    close(fd);
  };
  write_at(folders.back(), "NOTE.TXT", "123456789");
  // The listing one level up, as a run there would have written it.
  write_at(above, "CHK", "  NOTE    .TXT  31C3\r\n");

  BinaryRunOptions options;
  options.cwd = deep;
  BinaryRun run = Run({"*.TXT/V=..\\CHK/F=..\\OUT"}, options);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  std::string report;
  if (const int out = openat(above, "OUT", O_RDONLY | O_CLOEXEC); out >= 0) {
    char buffer[512];
    for (ssize_t count; (count = read(out, buffer, sizeof buffer)) > 0;) {
      report.append(buffer, static_cast<std::size_t>(count));
    }
    close(out);
  }
  EXPECT_NE(report.find("  NOTE    .TXT  31C3  31C3  Comparison OK\r\n"), std::string::npos)
      << report << run.output;
}

// A FIFO named as the verification file or the report is opened as any
// program opens a named file: the run waits for the other end.
TEST_F(FaultTest, FifoNamedInASwitchWaitsForItsOtherEnd) {
  WriteFile(folder_.path() / "NOTE.TXT", "123456789");
  const fs::path listing = folder_.path() / "CHK";
  const fs::path report = folder_.path() / "OUT";
  ASSERT_EQ(mkfifo(listing.c_str(), 0666), 0);
  ASSERT_EQ(mkfifo(report.c_str(), 0666), 0);
  // The other ends come a moment after the run has started: the writer of
  // the listing finds its reader waiting, and the reader of the report gets
  // the whole report.
  std::string written;
  bool writer_found_reader = false;
  std::atomic<bool> run_ended = false;
  std::thread other_ends([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A loaded machine may start the run later still: the writer looks
    // for its reader until the run has ended.
    int writer = -1;
    while ((writer = open(listing.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && !run_ended) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    writer_found_reader = writer >= 0;
    if (writer < 0) return;
    const std::string line = "  NOTE    .TXT  31C3\r\n";
    EXPECT_EQ(write(writer, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    close(writer);
    const int reader = open(report.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // Before its first writer a FIFO gives no end: this waits for the run,
    // and looks once more when it has ended.
    pollfd ready{reader, POLLIN, 0};
    while (poll(&ready, 1, 100) == 0 && !run_ended) {
    }
    if (poll(&ready, 1, 0) == 1) {
      fcntl(reader, F_SETFL, 0);
      char buffer[512];
      for (ssize_t count; (count = read(reader, buffer, sizeof buffer)) > 0;) {
        written.append(buffer, static_cast<std::size_t>(count));
      }
    }
    close(reader);
  });
  BinaryRunOptions options;
  options.timeout_seconds = 20;
  BinaryRun run = Run({"*.TXT/V=CHK/F=OUT"}, options);
  run_ended = true;
  other_ends.join();
  EXPECT_TRUE(writer_found_reader) << "the run did not wait for the listing's writer";
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(written.find("  NOTE    .TXT  31C3  31C3  Comparison OK\r\n"), std::string::npos)
      << written << run.output;
}

// A Ctrl-C ends the wait for the other end of a FIFO with 255.
TEST_F(FaultTest, CtrlCEndsTheWaitForTheOtherEndOfAFifo) {
  WriteFile(folder_.path() / "NOTE.TXT", "123456789");
  ASSERT_EQ(mkfifo((folder_.path() / "FIFO").c_str(), 0666), 0);
  for (const char* arguments : {"*.TXT/V=FIFO", "*.TXT/F=FIFO"}) {
    SCOPED_TRACE(arguments);
    BinaryRunOptions options;
    options.timeout_seconds = 20;
    bool signalled = false;
    options.on_output = [&](pid_t child, const std::string& output) {
      if (signalled || output.find("VELT") == std::string::npos) return;
      // Time for the run to begin its wait, which nothing else would end.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      signalled = true;
      kill(child, SIGINT);
    };
    BinaryRun run = Run({arguments}, options);
    ASSERT_TRUE(signalled) << run.output;
    EXPECT_EQ(run.exit_code, 255) << run.output;
    EXPECT_NE(run.output.find("^C\r\n"), std::string::npos) << run.output;
  }
}

#endif

// The CRC register over a run of zero bytes is linear over GF(2): one zero
// bit shifts the register left and XORs the polynomial in when the bit
// shifted out was 1, so a run of n zero bytes is the 16 x 16 matrix of one
// such step raised to the power 8n. A matrix is kept as its 16 columns, the
// images of the single-bit registers.
using Gf2Matrix = std::array<std::uint16_t, 16>;

std::uint16_t Apply(const Gf2Matrix& m, std::uint16_t v) {
  std::uint16_t result = 0;
  for (int bit = 0; bit < 16; ++bit) {
    if (v & (1u << bit)) result ^= m[bit];
  }
  return result;
}

Gf2Matrix Multiply(const Gf2Matrix& a, const Gf2Matrix& b) {
  Gf2Matrix product{};
  for (int column = 0; column < 16; ++column) product[column] = Apply(a, b[column]);
  return product;
}

std::uint16_t FoldZeroBytes(std::uint16_t crc, std::uint64_t count) {
  Gf2Matrix step{};  // one zero bit
  for (int bit = 0; bit < 15; ++bit) step[bit] = static_cast<std::uint16_t>(1u << (bit + 1));
  step[15] = 0x1021;
  Gf2Matrix power = step;
  for (std::uint64_t bits = count * 8; bits != 0; bits >>= 1) {
    if (bits & 1) crc = Apply(power, crc);
    power = Multiply(power, power);
  }
  return crc;
}

TEST(FoldZeroBytesTest, AgreesWithTheBitwiseCrc) {
  std::string zeros(1000, '\0');
  EXPECT_EQ(FoldZeroBytes(BitwiseCrc(0, "123456789"), zeros.size()),
            BitwiseCrc(0, "123456789" + zeros));
}

#ifndef _WIN32
TEST_F(FaultTest, SparseFileOfFiveGibibytesHasTheRightCrc) {
  const std::uint64_t size = 5ull << 30;
  const std::string head = "123456789";
  const std::string tail = "tail";
  fs::path path = folder_.path() / "SPARSE.BIN";
  int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  bool written = pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
                 pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size())) ==
                     static_cast<ssize_t>(tail.size());
  struct stat info {};
  fstat(fd, &info);
  close(fd);
  if (!written || info.st_blocks * 512 > (1 << 24)) {
    GTEST_SKIP() << "the file system here keeps no sparse files";
  }

  std::uint16_t crc = BitwiseCrc(0, head);
  crc = FoldZeroBytes(crc, size - head.size() - tail.size());
  crc = BitwiseCrc(crc, tail);
  char digits[5];
  std::snprintf(digits, sizeof digits, "%04X", crc);

  BinaryRunOptions options;
  options.timeout_seconds = 500;
  BinaryRun run = Run({"SPARSE.BIN/F=REPORT.LST"}, options);
  ASSERT_EQ(run.exit_code, 0) << run.output;
  std::string report = ReadHostFile(folder_.path() / "REPORT.LST");
  EXPECT_NE(report.find("  SPARSE  .BIN  " + std::string(digits) + "\r\n"), std::string::npos)
      << report;
}

TEST_F(FaultTest, VerificationFileBeyondTheMemoryEndsWithError203) {
  if (kSanitizedBuild) GTEST_SKIP() << "the sanitizer needs the whole address space";
  if (!kEmulator.empty()) {
    GTEST_SKIP() << "the limit holds " << kEmulator << ", which maps velt's memory itself: "
                 << "the run finds memory enough and ends with 0";
  }
  // Four million distinct valid lines: far more entries than 128 MiB of
  // address space holds (at 40 bytes each, 160 MB).
  constexpr int kLines = 4'000'000;
  fs::path listing = folder_.path() / "HUGE.CHK";
  {
    std::ofstream out(listing, std::ios::binary);
    char line[32];
    for (int i = 0; i < kLines; ++i) {
      std::snprintf(line, sizeof line, "  F%07d.TXT  1A2B\r\n", i);
      out << line;
    }
  }
  std::uintmax_t listing_size = fs::file_size(listing);
  WriteFile(folder_.path() / "A.TXT", "abc");

  LimitedRun run = RunWithAddressLimit({VELT_BINARY, "*.TXT/V=HUGE.CHK/F=REPORT.LST"},
                                       folder_.path(), 128ull << 20, std::chrono::seconds(300));
  EXPECT_EQ(run.term_signal, 0) << run.output;
  EXPECT_EQ(run.exit_code, 203) << run.output;
  EXPECT_EQ(RuntimeErrorIn(run.output), 203) << run.output;
  EXPECT_FALSE(fs::exists(folder_.path() / "REPORT.LST"));
  EXPECT_EQ(fs::file_size(listing), listing_size);
}

// Whatever the address space, from too small to load the program to
// enough for the run, the run ends as a complete run or with the stop for
// want of memory, never through an abort: also where even the exception of
// a failed allocation finds no memory.
TEST_F(FaultTest, AnyAddressSpaceEndsTheRunOrStopsWith203) {
  if (kSanitizedBuild) GTEST_SKIP() << "the address sanitizer needs the whole address space";
  if (!kEmulator.empty()) GTEST_SKIP() << kEmulator << " needs 128 MiB of address space to start";
  WriteFile(folder_.path() / "A.TXT", "abc");
  for (std::uint64_t limit = 2u << 20; limit <= 12u << 20; limit += 32u << 10) {
    LimitedRun run = RunWithAddressLimit({VELT_BINARY, "*.TXT/F=REPORT.LST"}, folder_.path(), limit,
                                         std::chrono::seconds(60));
    SCOPED_TRACE(std::to_string(limit >> 10) + " KiB");
    EXPECT_EQ(run.term_signal, 0) << run.output;
    // Too small to load the program: the loader gives up before it starts.
    if (run.exit_code == 127 && run.output.find("VELT") == std::string::npos) continue;
    if (run.exit_code == 203) {
      EXPECT_EQ(RuntimeErrorIn(run.output), 203) << run.output;
    } else {
      EXPECT_EQ(run.exit_code, 0) << run.output;
    }
  }
}

// A host that gives no thread (the processes of the user used up, a stack
// limit of 64 GiB that each thread's stack would take, an address space of
// 10 MiB) runs as with VELT_THREADS=1: the same screen, report and exit
// code, with the report in a file, on the screen, and on the standard output
// (which moves the screen to the standard error, with a writer of its own).
TEST_F(FaultTest, NoThreadToBeHadRunsAsWithOneThread) {
  if (!kEmulator.empty()) {
    GTEST_SKIP() << kEmulator
                 << " needs a thread and 128 MiB of address space of its own, and stops"
                 << " with SIGABRT before velt starts under any of these limits";
  }
  const fs::perms readable = fs::perms::owner_read | fs::perms::owner_write |
                             fs::perms::group_read | fs::perms::others_read;
  WriteFile(folder_.path() / "A.TXT", "abc", readable);
  WriteFile(folder_.path() / "B.TXT", std::string(200000, 'b'), readable);
  WriteFile(folder_.path() / "C.TXT", "", readable);
  WriteFile(folder_.path() / "SUMS", "  A       .TXT  9DD6\r\n", readable);
  // The unprivileged user may create the report in the folder.
  fs::permissions(folder_.path(), fs::perms::all);

  struct Limit {
    const char* what;
    int resource;
    std::uint64_t value;
    bool unprivileged;  // root is not held to it
  };
  const Limit limits[] = {
      {"processes", RLIMIT_NPROC, 1, true},
      {"stack", RLIMIT_STACK, std::uint64_t{64} << 30, false},
      {"address space", RLIMIT_AS, std::uint64_t{10} << 20, false},
  };
  for (const char* arguments : {"*.TXT/F=REPORT.LST", "*.TXT", "*.TXT/V=SUMS/A/F="}) {
    BinaryRunOptions one_thread;
    one_thread.as_unprivileged_user = true;
    one_thread.extra_env = {"VELT_THREADS=1"};
    const fs::path report = folder_.path() / "REPORT.LST";
    fs::remove(report);
    const BinaryRun expected = Run({arguments}, one_thread);
    ASSERT_EQ(expected.exit_code, 0) << expected.output << expected.error;
    const bool reported = fs::exists(report);
    const std::string expected_report = reported ? ReadHostFile(report) : "";
    for (const Limit& limit : limits) {
      if (limit.resource == RLIMIT_AS && kSanitizedBuild) continue;  // it needs the whole space
      fs::remove(report);
      BinaryRunOptions options;
      options.as_unprivileged_user = limit.unprivileged;
      options.limits = {{limit.resource, limit.value}};
      // The sanitizers' leak check at the end needs a thread of its own.
      if (limit.resource == RLIMIT_NPROC) options.extra_env = {"ASAN_OPTIONS=detect_leaks=0"};
      const BinaryRun run = Run({arguments}, options);
      SCOPED_TRACE(std::string(limit.what) + ", " + arguments);
      EXPECT_EQ(run.exit_code, expected.exit_code) << run.output << run.error;
      EXPECT_EQ(run.output, expected.output);
      EXPECT_EQ(run.error, expected.error);
      EXPECT_EQ(fs::exists(report), reported);
      if (reported) {
        EXPECT_EQ(ReadHostFile(report), expected_report);
      }
    }
  }
}
#endif

}  // namespace
}  // namespace velt::e2e
