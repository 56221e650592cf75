// The two-page usage screen, and the help that adds to it.
#ifndef VELT_CMDLINE_USAGE_H_
#define VELT_CMDLINE_USAGE_H_

#include "platform/platform.h"

namespace velt {

// Shows both pages with a key read between them and ends the run: throws
// RunStop{0}.
[[noreturn]] void ShowUsage(Platform& platform, TextChannel& console_file);

// Shows both pages as ShowUsage does, then the other start and the
// environment variables that the program reads, and ends the run: throws
// RunStop{0}.
[[noreturn]] void ShowHelp(Platform& platform, TextChannel& console_file);

}  // namespace velt

#endif  // VELT_CMDLINE_USAGE_H_
