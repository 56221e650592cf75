// The POSIX host: what the DOS view asks of a POSIX machine, and the pieces
// of it that the host's own tests reach directly.
//
// Only POSIX code lives in this folder.
#ifndef VELT_PLATFORM_POSIX_POSIX_HOST_H_
#define VELT_PLATFORM_POSIX_POSIX_HOST_H_

#include <sys/stat.h>

#include <memory>
#include <string_view>

#include "platform/host.h"
#include "platform/printer.h"
#include "platform/screen.h"

namespace velt {

// The DOS error code of a host errno value: the one mapping of this host.
int DosErrorFromErrno(int host_errno);

// The identity of a file from its status: device and inode.
FileIdentity IdentityOf(const struct stat& info);

// Ctrl-C: installs the SIGINT handler that sets the break flag, and ignores
// SIGPIPE so that a closed pipe is an input/output error.
void InstallSignalHandlers();
// Keeps the numbers of the standard streams (0, 1, 2) that the program was
// started without from any later open, which would otherwise take them and
// make a file of its own the standard error (2>&-): each gets /dev/null,
// opened for the other direction, so that using the stream still fails.
void ReserveStandardNumbers();
// The break flag, set from the signal handler; Take clears it.
bool BreakPending();
bool TakeBreak();
// How many times Ctrl-C came since the program started, taken or not: a
// part that sees it change knows that the run is ending, even once the
// break is taken.
unsigned BreakCount();

// The terminal that stdout_fd shows, as the screen; null when it is no
// terminal. The terminal's settings are restored by Restore and by the
// destructor. When the run comes back to the foreground, the screen is drawn
// again as it stood; a signal that ends the run ends the cursor's row first.
std::unique_ptr<Screen> OpenTerminalScreen(int stdout_fd);
// A descriptor as a teletype: clearing the screen and moving to column 1
// write a line end when the stream's line holds text, other cursor moves
// write nothing, a key read returns at once. What it writes gathers for up
// to 50 ms (Flush writes it at once). A held teletype keeps all it is given
// until it is released, a key is read or it is flushed.
std::unique_ptr<Screen> MakeTeletypeScreen(int fd, bool held = false);
// Releases a held teletype: it writes what it holds, and from then on, to fd
// (-1: the descriptor it had).
void ReleaseTeletypeScreen(Screen& teletype, int fd);

// The host's spooler: each job is piped to `lp` found on the PATH, with
// fixed arguments.
std::unique_ptr<Printer> MakeSpoolerPrinter();

}  // namespace velt

#endif  // VELT_PLATFORM_POSIX_POSIX_HOST_H_
