// The POSIX host: what the DOS view asks of a POSIX machine, and the pieces
// of it that the host's own tests reach directly.
//
// Only POSIX code lives in this folder.
#ifndef VELT_PLATFORM_POSIX_POSIX_HOST_H_
#define VELT_PLATFORM_POSIX_POSIX_HOST_H_

#include <sys/stat.h>

#include "platform/host.h"

namespace velt {

// The DOS error code of a host errno value: the one mapping of this host.
int DosErrorFromErrno(int host_errno);

// The identity of a file from its status: device and inode.
FileIdentity IdentityOf(const struct stat& info);

// Ctrl-C: installs the SIGINT handler that sets the break flag, and ignores
// SIGPIPE so that a closed pipe is a failed write, which the DOS view turns
// into the run's end; notes whether SIGPIPE had its default action first.
void InstallSignalHandlers();
// Whether a run whose product's reader has gone ends by SIGPIPE: SIGPIPE
// had its default action, unblocked, when InstallSignalHandlers was called.
bool ReaderGoneEndsQuietly();
// Ends the process by SIGPIPE when ReaderGoneEndsQuietly; else, or should
// it live on, returns 101.
int EndForGoneReader();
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

}  // namespace velt

#endif  // VELT_PLATFORM_POSIX_POSIX_HOST_H_
