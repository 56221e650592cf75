/*
 * Starts a child process in a bounded loop that only one error code keeps going.
 */
#include "platform/win32/win32_process.h"

namespace velt {

bool StartChildProcess(const wchar_t* program, std::wstring& command, DWORD flags,
                       void* environment, const wchar_t* folder, STARTUPINFOW& startup,
                       PROCESS_INFORMATION& process) {
  constexpr int kAttempts = 3;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // CreateProcessW may write into the command line, so it needs a mutable buffer.
    if (CreateProcessW(program, command.data(), nullptr, nullptr, TRUE, flags, environment, folder,
                       &startup, &process)) {
      return true;
    }
    // Any other error ends the loop with the last error still set for the caller.
    if (GetLastError() != ERROR_INTERNAL_ERROR) break;
  }
  return false;
}

}  // namespace velt
