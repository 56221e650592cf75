// The screen on a POSIX host: which screen a descriptor gets.
//
// Only POSIX code lives in this folder.
#include "platform/posix/posix_screen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/posix_gathered_output.h"
#include "platform/posix/posix_terminal_screen.h"
#include "platform/teletype_screen.h"

namespace velt {

namespace {

// Whether two descriptors are the same terminal.
bool SameTerminal(int a, int b) {
  struct stat first, second;
  return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_rdev == second.st_rdev &&
         S_ISCHR(first.st_mode) && S_ISCHR(second.st_mode);
}

}  // namespace

std::unique_ptr<Screen> OpenTerminalScreen(int stdout_fd) {
  if (!::isatty(stdout_fd)) return nullptr;
  // Keys come from the same terminal: its controlling device when that is
  // the one standard output shows, else standard output itself.
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0 && !SameTerminal(fd, stdout_fd)) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) fd = ::fcntl(stdout_fd, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return nullptr;
  return std::make_unique<TerminalScreen>(fd);
}

std::unique_ptr<Screen> MakeTeletypeScreen(int fd, bool held) {
  return std::make_unique<TeletypeScreen>(std::make_unique<GatheredOutput>(fd), held);
}

void ReleaseTeletypeScreen(Screen& teletype, int fd) {
  static_cast<TeletypeScreen&>(teletype).Release(fd >= 0 ? std::make_unique<GatheredOutput>(fd)
                                                         : nullptr);
}

}  // namespace velt
