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
// own_tables: the process's threads may have tables of descriptors of their
// own, so that a duplicate for another thread is taken out of the opening
// thread's table.
OpenResult<HostBlockFile> OpenPosixBlockFile(const std::string& host_path, bool own_tables = false);

// Whether this kernel lets one thread take a copy of a descriptor out of
// another thread's own table. Where it cannot, threads share one table, or
// a file opened on one could not be read on another.
bool ThreadsMayHaveOwnTables();

}  // namespace velt

#endif  // VELT_PLATFORM_POSIX_POSIX_BLOCK_FILE_H_
