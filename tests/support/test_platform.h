// The platform for tests: the real DOS view over this machine's host, with
// drives rooted in a temporary folder, the screen model and a captured
// printer.
#ifndef VELT_TESTS_SUPPORT_TEST_PLATFORM_H_
#define VELT_TESTS_SUPPORT_TEST_PLATFORM_H_

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_platform.h"
#include "platform/host.h"
#include "platform/printer.h"
#include "support/screen_model.h"

namespace velt::testing {

// A host file written whole (folders on the way are made), and read whole.
void WriteHostFile(const std::filesystem::path& path, std::string_view contents);
std::string ReadHostFile(const std::filesystem::path& path);

// A folder that is removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes a file below the folder (folders on the way are made).
  std::filesystem::path Write(const std::string& relative, std::string_view contents) const;
  std::string Read(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

// A printer that records every job; fail_open / fail_close make it fail.
class CapturedPrinter : public Printer {
 public:
  OpenResult<PrintJob> Open(std::string_view device) override;
  std::vector<std::string> jobs;  // the bytes of each closed job
  std::string device;             // the device of the latest job
  std::string current;            // the job being printed
  bool fail_open = false;
  bool fail_close = false;
};

// Drives A: (current directory \LETTERS), B: (\FOO), C: (\WORK) and D: (its
// root), each rooted in its own folder below root(); the default drive is
// C:. Their folders exist from the start.
class TestPlatform {
 public:
  explicit TestPlatform(std::vector<std::string> arguments = {});
  ~TestPlatform();
  TestPlatform(const TestPlatform&) = delete;
  TestPlatform& operator=(const TestPlatform&) = delete;
  // Host folder of a drive's root.
  std::filesystem::path DriveRoot(char letter) const;
  // Host folder of a drive's current directory.
  std::filesystem::path CurrentFolder(char letter) const;
  DosPlatform& platform() { return *platform_; }
  Host& host() { return *host_; }
  ScreenModel& screen() { return screen_; }
  CapturedPrinter& printer() { return printer_; }
  // Runs the whole program on this platform and returns its exit code.
  int Run();
  // Standard output (empty name) is captured into this file.
  std::string StandardOutput() const;
  // What the standard input (empty name) reads.
  void SetStandardInput(std::string_view contents);

 private:
  TempDir root_;
  ScreenModel screen_;
  CapturedPrinter printer_;
  std::vector<std::string> arguments_;
  std::unique_ptr<Host> host_;
  std::unique_ptr<DosPlatform> platform_;
  void Build();
};

// A whole run of the real velt binary without a terminal (setsid, so that
// /dev/tty cannot be opened; on Windows, without a console): the screen is
// its standard output.
struct BinaryRun {
  int exit_code = -1;   // 128 + the signal when a signal ended it (POSIX)
  int term_signal = 0;  // the signal that ended it, or 0
  std::string output;   // standard output: the teletype screen
  std::string error;    // standard error
};
struct BinaryRunOptions {
  std::filesystem::path program = {};  // another program of the build; velt when empty
  std::filesystem::path cwd = {};
  std::string standard_input = {};
  std::filesystem::path standard_input_file = {};  // when set, stdin reads this file
  std::vector<std::string> extra_env = {};         // NAME=VALUE, e.g. PATH=...
  bool as_unprivileged_user = false;               // run as nobody when we are root (POSIX)
  // Resource limits of the child (POSIX): a resource (RLIMIT_NPROC...) and
  // the value of its soft and hard limit, set after the rights are dropped.
  // The child starts with its standard streams and no other descriptor, so
  // that a limit of descriptors counts from them.
  std::vector<std::pair<int, std::uint64_t>> limits = {};
  double timeout_seconds = 60;
  // Called with the child's process id and its standard output so far
  // whenever more of it arrives, e.g. to signal the child at a given point.
  std::function<void(pid_t child, const std::string& output)> on_output = {};
  // The reader of standard output, or of standard error, closes its end of
  // the pipe once it has read this many bytes, as `velt | head -c N` does
  // (0: before velt starts); what it read stays in output or error. Unset:
  // it reads to the end.
  std::optional<std::size_t> close_output_after = {};
  std::optional<std::size_t> close_error_after = {};
  // POSIX: velt starts with SIGPIPE ignored, as a parent that ignores it
  // leaves it; and without the standard streams named here (0, 1, 2), as
  // `2>&-` leaves it.
  bool sigpipe_ignored = false;
  std::vector<int> closed_streams = {};
  // POSIX: after standard_input, the pipe into standard input stays open
  // and silent until velt ends, as a writer that has nothing to say.
  bool keep_input_open = false;
};
BinaryRun RunVeltBinary(const std::vector<std::string>& arguments, const BinaryRunOptions& options);

#ifdef _WIN32
// A path of the build, as Windows reaches it: a build made on a Unix machine
// for wine names its files by Unix paths, which wine's drive Z: holds.
std::filesystem::path BuildPath(std::string_view path);
#endif

}  // namespace velt::testing

#endif  // VELT_TESTS_SUPPORT_TEST_PLATFORM_H_
