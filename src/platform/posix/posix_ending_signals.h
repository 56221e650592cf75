// The signals whose default action ends the process: the terminal's modes
// are put back at each, and a new file not yet in its place is removed.
//
// Only POSIX code lives in this folder.
#ifndef VELT_PLATFORM_POSIX_POSIX_ENDING_SIGNALS_H_
#define VELT_PLATFORM_POSIX_POSIX_ENDING_SIGNALS_H_

#include <signal.h>

namespace velt {

inline constexpr int kEndingSignals[] = {SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2,
                                         SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ};

}  // namespace velt

#endif  // VELT_PLATFORM_POSIX_POSIX_ENDING_SIGNALS_H_
