// Whole runs of velt.exe on Windows: the command line handed over as it is
// written, pipes for the standard streams, and no console, so that the
// screen is the standard output.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/win32/win32_host.h"
#include "platform/win32/win32_process.h"
#include "platform/win32/windows_api.h"
#include "support/test_platform.h"

namespace velt::testing {

namespace fs = std::filesystem;

// A path that starts with a slash moves to drive Z:, so "/build/velt.exe" becomes
// "Z:\build\velt.exe". Others, the empty one included, pass unchanged.
fs::path BuildPath(std::string_view path) {
  if (path.empty() || path[0] != '/') return fs::path(path);
  std::string windows = "Z:" + std::string(path);
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return fs::path(windows);
}

namespace {

std::wstring EnvName(std::wstring_view entry) {
  // The search starts at index 1 because Windows keeps entries such as "=C:=C:\WORK", whose name
  // begins with "=". Upper case follows, since names are compared without regard to case: Path and
  // PATH are one variable.
  std::wstring name(entry.substr(0, entry.find(L'=', 1)));
  for (wchar_t& c : name) c = static_cast<wchar_t>(towupper(c));
  return name;
}

// The environment of this process with the extra entries in place of
// those of the same name; empty when there are none.
std::wstring EnvironmentBlock(const std::vector<std::string>& extra) {
  // The caller turns the empty result into a null pointer, with which the child inherits this
  // process's environment.
  if (extra.empty()) return {};
  std::vector<std::wstring> entries;
  for (const std::string& entry : extra) entries.push_back(WideFromCp437(entry));
  std::wstring block;
  wchar_t* strings = GetEnvironmentStringsW();
  // The strings lie one after another, each ended by a null, and an empty one ends the list.
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
    bool replaced = false;
    for (const std::wstring& mine : entries) replaced |= EnvName(mine) == EnvName(entry);
    if (!replaced) block.append(entry).push_back(L'\0');
  }
  FreeEnvironmentStringsW(strings);
  for (const std::wstring& mine : entries) block.append(mine).push_back(L'\0');
  // A second null after the last entry ends the block.
  block.push_back(L'\0');
  return block;
}

// Reads the pipe to its end, or until limit bytes came: the pipe is then
// closed, as a reader that has had enough closes it.
void ReadToEnd(HANDLE& pipe, std::string* sink, std::optional<std::size_t> limit) {
  // A reader of that many bytes reads no more: what velt may still put
  // into the pipe before the close is then at most as much again.
  char buffer[65536];
  while (pipe != nullptr) {
    if (limit && sink->size() >= *limit) {
      sink->resize(*limit);
      CloseHandle(std::exchange(pipe, nullptr));
      break;
    }
    const std::size_t wanted =
        limit ? std::min(sizeof buffer, *limit - sink->size()) : sizeof buffer;
    DWORD got = 0;
    if (!ReadFile(pipe, buffer, static_cast<DWORD>(wanted), &got, nullptr) || got == 0) break;
    sink->append(buffer, got);
  }
}

}  // namespace

BinaryRun RunVeltBinary(const std::vector<std::string>& arguments,
                        const BinaryRunOptions& options) {
  // The command line is the program and the arguments joined by blanks,
  // as the user would type them: the program reads it as it stands.
  const fs::path program =
      options.program.empty() ? BuildPath(VELT_BINARY) : BuildPath(options.program.string());
  std::wstring command = L"\"" + program.wstring() + L"\"";
  for (const std::string& argument : arguments) command += L" " + WideFromCp437(argument);
  std::wstring environment = EnvironmentBlock(options.extra_env);
  std::wstring cwd = options.cwd.empty() ? fs::current_path().wstring() : options.cwd.wstring();

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE in_read, in_write, out_read, out_write, err_read, err_write;
  CreatePipe(&in_read, &in_write, &inheritable, 0);
  CreatePipe(&out_read, &out_write, &inheritable, 0);
  CreatePipe(&err_read, &err_write, &inheritable, 0);
  for (HANDLE mine : {in_write, out_read, err_read})
    SetHandleInformation(mine, HANDLE_FLAG_INHERIT, 0);
  // A reader that closes at once has gone before the child starts.
  if (options.close_output_after == 0u) CloseHandle(std::exchange(out_read, nullptr));
  if (options.close_error_after == 0u) CloseHandle(std::exchange(err_read, nullptr));
  HANDLE input = in_read;
  if (!options.standard_input_file.empty()) {
    input =
        CreateFileW(options.standard_input_file.wstring().c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process{};
  const bool started = StartChildProcess(
      nullptr, command, DETACHED_PROCESS | (environment.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT),
      environment.empty() ? nullptr : environment.data(), cwd.c_str(), startup, process);
  for (HANDLE theirs : {in_read, out_write, err_write}) CloseHandle(theirs);
  if (input != in_read && input != INVALID_HANDLE_VALUE) CloseHandle(input);

  BinaryRun run;
  if (!started) {
    for (HANDLE mine : {in_write, out_read, err_read}) {
      if (mine != nullptr) CloseHandle(mine);
    }
    run.error = "velt.exe could not be started: error " + std::to_string(GetLastError());
    return run;
  }
  std::thread feed([&] {
    DWORD written = 0;
    if (!options.standard_input.empty()) {
      WriteFile(in_write, options.standard_input.data(),
                static_cast<DWORD>(options.standard_input.size()), &written, nullptr);
    }
    CloseHandle(in_write);
  });
  std::thread output(ReadToEnd, std::ref(out_read), &run.output, options.close_output_after);
  std::thread error(ReadToEnd, std::ref(err_read), &run.error, options.close_error_after);

  DWORD waited =
      WaitForSingleObject(process.hProcess, static_cast<DWORD>(options.timeout_seconds * 1000));
  if (waited != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  feed.join();
  output.join();
  error.join();
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  for (HANDLE mine : {out_read, err_read}) {
    if (mine != nullptr) CloseHandle(mine);
  }
  if (waited != WAIT_OBJECT_0) {
    run.exit_code = -1;
    run.error += "\n[velt did not end in time and was killed]\n";
  } else {
    run.exit_code = static_cast<int>(code);
  }
  return run;
}

}  // namespace velt::testing
