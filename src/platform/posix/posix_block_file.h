// Block reading of host files for the CRC.
//
// Only POSIX code lives in this folder.
#ifndef VELT_PLATFORM_POSIX_POSIX_BLOCK_FILE_H_
#define VELT_PLATFORM_POSIX_POSIX_BLOCK_FILE_H_

#include <string>

#include "platform/host.h"

namespace velt {

// Opens a host file to read in blocks, as Host::OpenBlockFile does: without
// waiting, and only when the descriptor it opened is a regular file.
OpenResult<HostBlockFile> OpenPosixBlockFile(const std::string& host_path);

}  // namespace velt

#endif  // VELT_PLATFORM_POSIX_POSIX_BLOCK_FILE_H_
