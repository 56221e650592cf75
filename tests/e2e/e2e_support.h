// Helpers of the whole-program tests: a private tmux server for runs in a
// real terminal, a child process under a limited address space, and an
// independent bitwise CRC to check results against.
#ifndef VELT_TESTS_E2E_E2E_SUPPORT_H_
#define VELT_TESTS_E2E_E2E_SUPPORT_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/reference_crc.h"

namespace velt::e2e {

// Built with the address or the thread sanitizer, whose shadow reserves the
// whole address space and which keep descriptors and threads of their own:
// velt then cannot run in a small address space or with few descriptors.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// The emulator that runs velt where this build's programs run under one
// (the arm64 build under qemu-aarch64, VELT_BINARY then starts it); empty
// where they run on the machine itself. What the emulator cannot do itself
// is skipped under it, with the reason.
#ifdef VELT_EMULATOR
inline constexpr std::string_view kEmulator = VELT_EMULATOR;
#else
inline constexpr std::string_view kEmulator;
#endif

// The bitwise reference CRC, for whole-run checks.
using velt::testing::BitwiseCrc;
// The CRC of the bytes as the four upper-case digits of a report.
std::string CrcDigits(std::string_view bytes);

// Runs argv to its end and returns its exit status (-1 when it did not
// exit normally); what it wrote to its standard output lands in *output.
int RunCommand(const std::vector<std::string>& argv, std::string* output = nullptr);

// Whether a program is found on the PATH.
bool OnPath(const std::string& program);

// Writes a file with the given mode.
void WriteFile(const std::filesystem::path& path, std::string_view contents,
               std::filesystem::perms perms = std::filesystem::perms::owner_read |
                                              std::filesystem::perms::owner_write);

// A single-quoted shell word.
std::string ShellQuote(std::string_view word);

// A run of a child in its own session (no terminal: the screen is its
// standard output), with the address space limited to address_limit bytes.
struct LimitedRun {
  int exit_code = -1;   // -1 when the child was killed by a signal
  int term_signal = 0;  // the signal that killed it
  std::string output;   // standard output and standard error together
};
LimitedRun RunWithAddressLimit(const std::vector<std::string>& argv,
                               const std::filesystem::path& cwd, std::uint64_t address_limit,
                               std::chrono::seconds timeout);

// A private tmux server (its own socket, no configuration) with one window
// of 80 x 25 that runs a shell script. The server is killed on destruction.
class TmuxSession {
 public:
  static bool Available();
  explicit TmuxSession(const std::filesystem::path& script);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Runs a tmux command against this server; returns its standard output.
  std::string Tmux(std::vector<std::string> arguments);
  // The 25 rows as the terminal shows them, in UTF-8, trailing blanks cut.
  std::vector<std::string> Rows();
  // The screen with its attributes as escape sequences (capture-pane -e).
  std::string RowsWithAttributes();
  // A tmux format evaluated for the pane, e.g. "#{pane_title}".
  std::string Display(const std::string& format);
  // Types the text literally.
  void Type(std::string_view text);
  // Presses a key by its tmux name ("C-c", "Enter").
  void Press(const std::string& key);
  // Polls the screen until done(rows) holds; false after the timeout.
  bool WaitForRows(const std::function<bool(const std::vector<std::string>&)>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  std::string socket_;
};

// Polls until the file exists; false after the timeout.
bool WaitForFile(const std::filesystem::path& path,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace velt::e2e

#endif  // VELT_TESTS_E2E_E2E_SUPPORT_H_
