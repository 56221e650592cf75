// A file that takes the place of another only once it is whole: written
// beside it under a name of its own, renamed over it at Commit, and removed
// when it is given up, also when a signal ends the process.
//
// Only POSIX code lives in this folder.
#ifndef VELT_PLATFORM_POSIX_POSIX_REPLACEMENT_H_
#define VELT_PLATFORM_POSIX_POSIX_REPLACEMENT_H_

#include <optional>
#include <string>

#include "platform/host.h"

namespace velt {

// The file that replaces path at its Commit (Host::OpenReplace), or its open
// error; nullopt when path cannot be replaced so and is to be written in
// place: it is no regular file, it has more than one name, its folder takes
// no new file, or its owner cannot be kept. An existing file that may not be
// written is left to the open in place too, which refuses it as before.
std::optional<OpenResult<HostFile>> OpenReplacement(const std::string& path);

}  // namespace velt

#endif  // VELT_PLATFORM_POSIX_POSIX_REPLACEMENT_H_
