// The host seam of velt-tree on Windows. Only Win32 code lives in this
// folder.
#include "platform/win32/windows_api.h"
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include <atomic>
#include <bit>
#include <mutex>
#include <thread>

#include "platform/win32/win32_process.h"
#include "tree/tree_host.h"

namespace velt::tree {

namespace fs = std::filesystem;

namespace {

// Converts in two calls, one for the size and one to fill the string. The length is passed in, so
// no terminator is counted. Windows refuses a length of 0, hence the early return for empty text.
std::wstring WideOf(std::string_view text) {
  if (text.empty()) return {};
  int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string Utf8Of(std::wstring_view wide) {
  if (wide.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                      nullptr, nullptr);
  return text;
}

// The system's text for an error code, or "error 5" in form when it has none. The trailing line
// end and full stop are cut, so that "Access is denied.\r\n" can stand inside a longer message.
std::string MessageOf(DWORD error) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
  // pointer; LocalFree must release it. IGNORE_INSERTS is needed because no arguments are given
  // for placeholders in the message.
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length > 0 ? Utf8Of({text, length}) : "error " + std::to_string(error);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message;
}

// Handles made inheritable for one child are closed before the next child
// is made, so that no child holds another's files open.
std::mutex spawn_mutex;

}  // namespace

// Starts the program with its three streams on files, waits for it and gives its exit code. Blocks
// the calling thread until the child ends. When a stream cannot be opened or the start fails, it
// returns early with the reason in failure.
ChildResult RunChild(const fs::path& program, const std::vector<std::string>& arguments,
                     const fs::path& folder, const ChildStreams& streams) {
  ChildResult result;
  // velt reads its command line as it stands, after the program's name.
  std::wstring command = L"\"" + program.wstring() + L"\"";
  for (const std::string& argument : arguments) command += L" " + WideOf(argument);

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  PROCESS_INFORMATION process{};
  {
    // Held from the first inheritable handle to the closing of the last, and released before the
    // wait: starts take turns, but the children run side by side.
    std::lock_guard<std::mutex> lock(spawn_mutex);
    // The input must exist already; the output and error files are created, or emptied if they
    // exist.
    HANDLE input = CreateFileW(streams.input.c_str(), GENERIC_READ, kShareAll, &inheritable,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE output = CreateFileW(streams.output.c_str(), GENERIC_WRITE, kShareAll, &inheritable,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE error = CreateFileW(streams.error.c_str(), GENERIC_WRITE, kShareAll, &inheritable,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool opened = input != INVALID_HANDLE_VALUE && output != INVALID_HANDLE_VALUE &&
                  error != INVALID_HANDLE_VALUE;
    DWORD open_error = GetLastError();
    BOOL started = FALSE;
    if (opened) {
      STARTUPINFOW startup{};
      startup.cb = sizeof startup;
      startup.dwFlags = STARTF_USESTDHANDLES;
      startup.hStdInput = input;
      startup.hStdOutput = output;
      startup.hStdError = error;
      // No console: velt's screen is then its standard streams, as in a
      // script, and never the console that velt-tree shows its progress on.
      started = StartChildProcess(program.c_str(), command, DETACHED_PROCESS, nullptr,
                                  folder.c_str(), startup, process);
      // Taken before the CloseHandle calls below, which could replace the thread's last error.
      if (!started) open_error = GetLastError();
    }
    // Runs whether or not the start worked. A started child has its own inherited copies, so
    // closing these does not cut its streams.
    for (HANDLE handle : {input, output, error}) {
      if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    if (!started) {
      result.failure = MessageOf(open_error);
      return result;
    }
  }
  result.started = true;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  // Only after the wait is this the final code; a process still running would give STILL_ACTIVE
  // (259).
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Codes above the range of int turn negative: 0xC0000005, an access violation, becomes
  // -1073741819.
  result.exit_code = static_cast<int>(code);
  return result;
}

// A file that cannot be opened gives an empty string, just as an empty file does. A read that
// fails midway gives the bytes got so far.
std::string ReadWholeFile(const fs::path& path) {
  std::string text;
  // No security attributes: the handle is not inherited.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return text;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return text;
}

fs::path NullDevice() {
  return L"NUL";
}

std::string ProgramFileName(std::string_view program) {
  return std::string(program) + ".exe";
}

// A length equal to the buffer's size means the path was cut short; that and a failure both give
// an empty path.
fs::path OwnFolder() {
  std::wstring path(32768, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) return {};
  path.resize(length);
  return fs::path(path).parent_path();
}

fs::path FindOnPath(std::string_view file_name) {
  std::wstring name = WideOf(file_name);
  std::wstring found(32768, L'\0');
  // No extension is supplied here, so the name must carry its own, as ProgramFileName gives it.
  // For a buffer too small the return value is the size needed, which the test below turns into an
  // empty path.
  DWORD length = SearchPathW(nullptr, name.c_str(), nullptr, static_cast<DWORD>(found.size()),
                             found.data(), nullptr);
  if (length == 0 || length >= found.size()) return {};
  found.resize(length);
  return fs::path(found);
}

unsigned UsableProcessors() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) && process_mask) {
    // One bit for each processor this process may run on: a mask of 0x0F gives 4. A mask of zero,
    // as for a process spread over several processor groups, falls through to the library's count.
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process_mask)));
  }
  unsigned count = std::thread::hardware_concurrency();
  // The library may answer 0 for unknown; callers get at least 1.
  return count > 0 ? count : 1;
}

namespace {

// Atomic because Windows calls the handler on a thread of its own while other threads read the
// flag. It is never set back to false.
std::atomic<bool> break_requested{false};

BOOL WINAPI NoteBreak(DWORD event) {
  // FALSE hands other events to the next handler. TRUE for Ctrl-C and Ctrl-Break keeps the default
  // handler from ending the process at once.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  break_requested = true;
  return TRUE;
}

}  // namespace

// The children have no console: a Ctrl-C reaches velt-tree alone, which
// starts no other folder and lets those running end.
void WatchForBreak() {
  SetConsoleCtrlHandler(NoteBreak, TRUE);
}

bool BreakRequested() {
  return break_requested;
}

// As velt ends after Ctrl-C.
void EndByBreak() {
  // Ends every thread without unwinding its stack, so destructors of local objects do not run;
  // whatever they would clean up must be done before.
  ExitProcess(255);
}

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  // The call succeeds only on a console handle, so a redirection to a file or pipe gives false.
  // The mode itself is not used.
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void SetEnvironment(const std::string& name, const std::string& value) {
  // An empty value is stored as empty; only a null pointer would remove the variable.
  SetEnvironmentVariableW(WideOf(name).c_str(), WideOf(value).c_str());
}

// The parameters are ignored: on Windows the narrow argv can lose characters outside the code
// page, so the words come from the wide command line as UTF-8. The console's output is set to
// UTF-8 as well.
std::vector<std::string> ProgramArguments(int, char**) {
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) return arguments;
  // Word 0 is the program's name and is left out.
  for (int i = 1; i < count; ++i) arguments.push_back(Utf8Of(words[i]));
  // The array and its words are one block, released by one call after the words are copied.
  LocalFree(words);
  return arguments;
}

}  // namespace velt::tree
