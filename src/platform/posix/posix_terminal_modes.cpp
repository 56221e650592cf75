#include "platform/posix/posix_terminal_modes.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/posix/posix_ending_signals.h"

namespace velt {

namespace {

volatile std::sig_atomic_t terminal_fd = -1;
volatile std::sig_atomic_t quiet_applied = 0;
struct termios shell_modes;  // as the run found them
struct termios quiet_modes;
// Set when the run comes back to the foreground (SIGCONT): the shell may
// have written over the screen, which the program's own thread then draws
// again at its next screen operation or while it waits for a key.
volatile std::sig_atomic_t draw_again = 0;
// Whether the cursor stands behind text on its row, kept by the screen at
// every operation: a signal that ends the process then ends the row first,
// as the run's own end does, so that the shell's word for the signal
// ("Terminated") starts a row of its own.
volatile std::sig_atomic_t row_begun = 0;
// The terminal, for that row end: a descriptor that never waits, since a
// terminal held by Ctrl-S must not keep the process from ending.
volatile std::sig_atomic_t row_end_fd = -1;

bool InForeground(int fd) {
  return ::tcgetpgrp(fd) == ::getpgrp();
}

void EndBegunRow() {
  int fd = row_end_fd;
  if (fd < 0 || !row_begun || !InForeground(fd)) return;
  if (::write(fd, "\r\n", 2) == 2) row_begun = 0;
}

extern "C" void RestoreAndEnd(int signal_number) {
  int saved_errno = errno;
  EndBegunRow();
  RestoreShellModes();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);  // delivered, by default, when the handler returns
  errno = saved_errno;
}

void Install(int signal_number, void (*handler)(int));

extern "C" void RestoreAndStop(int signal_number) {
  int saved_errno = errno;
  RestoreShellModes();
  ::signal(signal_number, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  ::raise(signal_number);  // stops here; SIGCONT goes on
  Install(signal_number, RestoreAndStop);
  errno = saved_errno;
}

extern "C" void QuietAgain(int) {
  int saved_errno = errno;
  int fd = terminal_fd;
  if (fd >= 0 && InForeground(fd)) draw_again = 1;
  ApplyQuietModes();
  errno = saved_errno;
}

// Installs a handler, unless the signal was ignored when the program
// started (nohup, the background jobs of a script): that stays ignored.
void Install(int signal_number, void (*handler)(int)) {
  struct sigaction current {};
  if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // a waiting read is interrupted, so the program looks again
  ::sigaction(signal_number, &action, nullptr);
}

// A descriptor of the terminal for the row end that a signal writes: a
// description of its own, so that it can be kept from waiting without
// changing the one the shell shares. None when the terminal has no name
// or no descriptor is left; the row is then left as it is.
int OpenRowEnd(int fd) {
  char name[256];
  if (::ttyname_r(fd, name, sizeof name) != 0) return -1;
  return ::open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

int TakeOnTerminal(int fd) {
  if (::tcgetattr(fd, &shell_modes) != 0) return -1;
  quiet_modes = shell_modes;
  quiet_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  quiet_modes.c_cc[VMIN] = 1;
  quiet_modes.c_cc[VTIME] = 0;
  quiet_modes.c_cc[VSUSP] = _POSIX_VDISABLE;
  quiet_applied = 0;
  draw_again = 0;
  row_begun = 0;
  const int row_end = OpenRowEnd(fd);
  row_end_fd = row_end;
  terminal_fd = fd;
  for (int signal_number : kEndingSignals) Install(signal_number, RestoreAndEnd);
  Install(SIGTSTP, RestoreAndStop);
  Install(SIGCONT, QuietAgain);
  ApplyQuietModes();
  return row_end;
}

void LetGoOfTerminal() {
  terminal_fd = -1;
  row_end_fd = -1;
}

void ApplyQuietModes() {
  int fd = terminal_fd;
  if (fd < 0 || quiet_applied || !InForeground(fd)) return;
  if (::tcsetattr(fd, TCSANOW, &quiet_modes) == 0) quiet_applied = 1;
}

void RestoreShellModes() {
  int fd = terminal_fd;
  if (fd < 0 || !quiet_applied) return;
  if (InForeground(fd)) ::tcsetattr(fd, TCSANOW, &shell_modes);
  quiet_applied = 0;
}

bool TakeDrawAgain() {
  if (!draw_again) return false;
  draw_again = 0;
  return true;
}

void NoteRowBegun(bool begun) {
  row_begun = begun;
}

}  // namespace velt
