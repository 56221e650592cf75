// Starting a child process, for the programs that run velt: velt-tree and
// the tests.
//
// Only Win32 code lives in this folder.
#ifndef VELT_PLATFORM_WIN32_WIN32_PROCESS_H_
#define VELT_PLATFORM_WIN32_WIN32_PROCESS_H_

#include <string>

#include "platform/win32/windows_api.h"

namespace velt {

// CreateProcessW with handles inherited, tried again when the start itself
// failed: under wine a child now and then ends before it has started, and
// the start fails with ERROR_INTERNAL_ERROR. Such a start ran nothing, so
// it is tried again, twice at most. Returns false with the last error as
// CreateProcessW left it.
bool StartChildProcess(const wchar_t* program, std::wstring& command, DWORD flags,
                       void* environment, const wchar_t* folder, STARTUPINFOW& startup,
                       PROCESS_INFORMATION& process);

}  // namespace velt

#endif  // VELT_PLATFORM_WIN32_WIN32_PROCESS_H_
