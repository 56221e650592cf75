// Block reading of host files for the CRC.
//
// Only Win32 code lives in this folder.
#ifndef VELT_PLATFORM_WIN32_WIN32_BLOCK_FILE_H_
#define VELT_PLATFORM_WIN32_WIN32_BLOCK_FILE_H_

#include <string>

#include "platform/host.h"

namespace velt {

// Opens a host file to read in blocks, as Host::OpenBlockFile does: without
// waiting, and only when what it opened is a disk file. path is the Win32
// path of the host path (Win32Path).
OpenResult<HostBlockFile> OpenWin32BlockFile(const std::wstring& path);

}  // namespace velt

#endif  // VELT_PLATFORM_WIN32_WIN32_BLOCK_FILE_H_
