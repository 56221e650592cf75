// The Win32 host: folders, paths, files and standard streams, the working
// directory and the drives, Ctrl-C, and the choice of screen and printer.
//
// Only Win32 code lives in this folder.
#include "platform/win32/win32_host.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>

#include "platform/win32/win32_block_file.h"
#include "platform/win32/win32_io.h"
#include "platform/win32/windows_api.h"

namespace velt {

// ---------------------------------------------------------------------------
// The errors of the host

int DosErrorFromWin32(unsigned long error) {
  switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CANT_ACCESS_FILE:
      return dos_error::kAccessDenied;
    case ERROR_HANDLE_EOF:
      return dos_error::kDiskReadError;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return dos_error::kDiskWriteError;
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_CANT_RESOLVE_FILENAME:
      return dos_error::kPathNotFound;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return dos_error::kHeapOverflow;
    default:
      break;
  }
  // Below 19 the Win32 codes are the DOS codes (2 file not found, 3 path
  // not found, 5 access denied, 15 invalid drive, ...); 19 to 31 are the
  // critical errors of the devices, 150 and up in a DOS program.
  if (error >= 1 && error <= 18) return static_cast<int>(error);
  if (error >= ERROR_WRITE_PROTECT && error <= ERROR_GEN_FAILURE) {
    return 150 + static_cast<int>(error - ERROR_WRITE_PROTECT);
  }
  return dos_error::kHardwareFailure;
}

bool ReaderHasGone(unsigned long error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED;
}

// ---------------------------------------------------------------------------
// Ctrl-C and Ctrl-Break

namespace {

// The state that the console control handler, which runs on a thread of
// its own, shares with the program.
std::atomic<bool> break_flag{false};
std::atomic<unsigned> break_count{0};
std::atomic<unsigned> breaks_handled{0};  // handler runs that have ended
HANDLE break_event = nullptr;             // manual reset: set once a break comes
HANDLE main_thread = nullptr;             // whose waiting read or write a break ends

// The writes of the stop that follows a break ("^C", the last line end) may
// wait as well, on a pipe that nobody reads: for a while after the break,
// whatever the main thread waits for is cancelled again in steps.
constexpr int kCancelSteps = 25;
constexpr DWORD kCancelStepMs = 20;

BOOL WINAPI OnConsoleControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  break_count.fetch_add(1);
  break_flag = true;
  if (break_event != nullptr) SetEvent(break_event);
  if (main_thread != nullptr) {
    CancelSynchronousIo(main_thread);
    for (int step = 0; step < kCancelSteps; ++step) {
      Sleep(kCancelStepMs);
      CancelSynchronousIo(main_thread);
    }
  }
  breaks_handled.fetch_add(1);
  return TRUE;
}

void EnsureBreakEvent() {
  if (break_event == nullptr) break_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

}  // namespace

void InstallBreakHandler() {
  EnsureBreakEvent();
  if (main_thread == nullptr) {
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread, 0,
                    FALSE, DUPLICATE_SAME_ACCESS);
  }
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool BreakPending() {
  return break_flag;
}

bool TakeBreak() {
  if (break_event != nullptr) ResetEvent(break_event);
  return break_flag.exchange(false);
}

unsigned BreakCount() {
  return break_count.load();
}

bool BreakHandlerBusy() {
  return breaks_handled.load() != break_count.load();
}

void RaiseBreak() {
  EnsureBreakEvent();
  break_flag = true;
  SetEvent(break_event);
}

void* BreakEvent() {
  EnsureBreakEvent();
  return break_event;
}

// ---------------------------------------------------------------------------
// Reading and writing handles

unsigned long WriteAll(void* handle, std::string_view bytes, const std::function<bool()>& give_up) {
  while (!bytes.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) {
      DWORD error = GetLastError();
      if (error != ERROR_OPERATION_ABORTED) return error;
      // A Ctrl-C ended the wait.
      if (give_up()) return kBreakInterrupted;
      continue;
    }
    if (written == 0) return ERROR_WRITE_FAULT;
    bytes.remove_prefix(written);
  }
  return 0;
}

namespace {

bool IsUsable(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// The last change, in nanoseconds since 1601.
std::int64_t NanosecondsOf(const FILETIME& time) {
  std::uint64_t ticks =
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;  // 100 ns each
  return static_cast<std::int64_t>(ticks) * 100;
}

// Only disk files are files here: the DOS view has handled the devices it
// knows by name already, and any other device or pipe that a host name
// reaches is not the file that the user or the search meant.
bool IsDiskFile(HANDLE handle) {
  return GetFileType(handle) == FILE_TYPE_DISK;
}

}  // namespace

std::optional<FileIdentity> IdentityOfHandle(void* handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!IsUsable(handle) || !GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return IdentityOf(info);
}

namespace {

// What a handle is to the host: a file that it opened, closed at Close; a
// standard stream that it opened from a name given in its options, closed
// at the end; or a standard stream that the program was given, never
// closed.
enum class HandleKind { kFile, kNamedStream, kGivenStream };

HandleKind StreamKind(const std::string& name) {
  return name.empty() ? HandleKind::kGivenStream : HandleKind::kNamedStream;
}

// An open file, or a standard stream: a stream stays open at Close, and is
// closed at the end only when the host opened it itself.
class HandleFile : public HostFile {
 public:
  HandleFile(HANDLE handle, HandleKind kind)
      : handle_(handle),
        owned_(kind != HandleKind::kGivenStream),
        stream_(kind != HandleKind::kFile) {}
  ~HandleFile() override {
    if (owned_ && IsUsable(handle_)) CloseHandle(handle_);
  }

  HostTransfer Read(char* buffer, std::size_t size) override {
    for (;;) {
      DWORD got = 0;
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
      if (ReadFile(handle_, buffer, chunk, &got, nullptr)) {
        // A console read that a Ctrl-C ended delivers nothing.
        if (got == 0 && BreakPending()) return {0, kHostBreak};
        return {got, 0};
      }
      DWORD error = GetLastError();
      // The writer of a pipe went away: its end.
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {0, 0};
      if (error != ERROR_OPERATION_ABORTED) return {0, DosErrorFromWin32(error)};
      if (BreakPending()) return {0, kHostBreak};
    }
  }

  HostTransfer Write(std::string_view bytes) override {
    unsigned long error = WriteAll(handle_, bytes, [] { return BreakPending(); });
    if (error == 0) return {bytes.size(), 0};
    if (error == kBreakInterrupted) return {0, kHostBreak};
    // The reader of a standard stream that has gone: for the DOS view to
    // decide; a named pipe's is a write error like any other.
    if (stream_ && ReaderHasGone(error)) return {0, kHostReaderGone};
    return {0, DosErrorFromWin32(error)};
  }

  int Close() override {
    if (stream_ || !owned_ || !IsUsable(handle_)) return 0;
    HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    return CloseHandle(handle) ? 0 : DosErrorFromWin32(GetLastError());
  }

  std::optional<FileIdentity> Identity() override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!IsUsable(handle_) || !IsDiskFile(handle_) || !GetFileInformationByHandle(handle_, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return std::nullopt;
    }
    return IdentityOf(info);
  }

 private:
  HANDLE handle_;
  bool owned_;
  bool stream_;
};

// ---------------------------------------------------------------------------
// The host

constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

std::wstring CurrentDirectoryOfProcess() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(length);
  }
}

std::wstring EnvironmentValue(const std::wstring& name) {
  std::wstring value(MAX_PATH, L'\0');
  for (;;) {
    DWORD length =
        GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return {};
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);
  }
}

HANDLE OpenStream(const std::string& path, bool for_output, DWORD standard) {
  if (path.empty()) return GetStdHandle(standard);
  std::wstring wide = WideFromCp437(path);
  if (for_output) {
    return CreateFileW(wide.c_str(), FILE_APPEND_DATA, kShareReadWrite, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  return CreateFileW(wide.c_str(), GENERIC_READ, kShareReadWrite, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

class Win32Host : public Host {
 public:
  explicit Win32Host(HostOptions options)
      : options_(std::move(options)),
        working_directory_(CurrentDirectoryOfProcess()),
        input_handle_(OpenStream(options_.standard_input, false, STD_INPUT_HANDLE)),
        output_handle_(OpenStream(options_.standard_output, true, STD_OUTPUT_HANDLE)),
        standard_input_(input_handle_, StreamKind(options_.standard_input)),
        standard_output_(output_handle_, StreamKind(options_.standard_output)) {
    if (options_.screen == nullptr) {
      // The console when standard output is one; otherwise a teletype on
      // standard output.
      own_screen_ = OpenConsoleScreen(GetStdHandle(STD_OUTPUT_HANDLE));
      if (own_screen_ && options_.standard_output.empty()) {
        console_output_ = MakeScreenStream(*own_screen_);
      }
      if (!own_screen_) {
        // It holds what it is given until the command line has said where
        // the report goes: a report on standard output then has standard
        // output to itself.
        bool held = options_.standard_output.empty();
        auto teletype =
            std::make_unique<TeletypeScreen>(MakeHandleSink(GetStdHandle(STD_OUTPUT_HANDLE)),
                                             held ? TeletypeStart::kHeld : TeletypeStart::kWriting);
        if (held) teletype_ = teletype.get();
        own_screen_ = std::move(teletype);
      }
      options_.screen = own_screen_.get();
    }
    if (options_.printer == nullptr) {
      own_printer_ = MakeDevicePrinter();
      options_.printer = own_printer_.get();
    }
  }

  std::string CommandTail() override {
    if (options_.process_command_line) return Cp437FromWide(CommandTailOf(GetCommandLineW()));
    std::string tail;
    for (std::size_t i = 0; i < options_.arguments.size(); ++i) {
      if (i > 0) tail += ' ';
      tail += options_.arguments[i];
    }
    return tail;
  }

  HostDrives Drives() override {
    return DrivesOf(GetLogicalDrives(), working_directory_, [](char letter) {
      return EnvironmentValue(std::wstring{L'=', static_cast<wchar_t>(letter), L':'});
    });
  }

  std::string WorkingDirectory() override {
    if (working_directory_.size() < 2 || working_directory_[1] != L':') return {};
    std::string below_root = Cp437FromWide(std::wstring_view(working_directory_).substr(2));
    return below_root.empty() ? "\\" : below_root;
  }

  int ListFolder(const std::string& folder, const FolderVisit& visit) override {
    std::string pattern = folder;
    if (!pattern.empty() && pattern.back() != '/' && pattern.back() != '\\') pattern += '/';
    pattern += '*';
    WIN32_FIND_DATAW data;
    // Every name, matched by the program itself: the system's own matching
    // differs from DOS (long names, "*." and the short aliases).
    HANDLE find = FindFirstFileExW(Path(pattern).c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      // No name matched: a folder without any entry, a drive's empty root.
      if (error == ERROR_FILE_NOT_FOUND) return 0;
      return DosErrorFromWin32(error);
    }
    struct CloseFind {
      HANDLE find;
      ~CloseFind() { FindClose(find); }
    } close_find{find};
    do {
      std::wstring_view name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      DWORD attributes = data.dwFileAttributes;
      HostFileType type = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? HostFileType::kFolder
                          : (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
                              ? HostFileType::kUnknown  // a link: Stat tells where it leads
                          : (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? HostFileType::kOther
                                                                      : HostFileType::kRegular;
      visit(Cp437FromWide(name), type);
    } while (FindNextFileW(find, &data));
    const DWORD error = GetLastError();
    return error == ERROR_NO_MORE_FILES ? 0 : DosErrorFromWin32(error);
  }

  std::optional<HostFileStatus> Stat(const std::string& path, bool follow_links) override {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE handle =
        CreateFileW(Path(path).c_str(), FILE_READ_ATTRIBUTES, kShareReadWrite | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    bool known = GetFileInformationByHandle(handle, &info);
    bool disk = IsDiskFile(handle);
    CloseHandle(handle);
    if (!known) return std::nullopt;
    HostFileType type = HostFileType::kRegular;
    if (!disk || (!follow_links && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
      type = HostFileType::kOther;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      type = HostFileType::kFolder;
    }
    return HostFileStatus{type, IdentityOf(info), NanosecondsOf(info.ftLastWriteTime)};
  }

  OpenResult<HostFile> OpenRead(const std::string& path) override {
    return OpenFile(path, GENERIC_READ, OPEN_EXISTING);
  }

  OpenResult<HostFile> OpenCreate(const std::string& path) override {
    return OpenFile(path, GENERIC_WRITE, CREATE_ALWAYS);
  }

  OpenResult<HostFile> OpenReplace(const std::string& path) override {
    if (std::optional<OpenResult<HostFile>> replacement = OpenReplacement(Path(path))) {
      return std::move(*replacement);
    }
    return OpenCreate(path);
  }

  HostFile& StandardInput() override { return standard_input_; }
  HostFile& StandardOutput() override {
    if (console_output_) return *console_output_;
    return standard_output_;
  }
  bool StandardOutputIsScreen() override { return console_output_ != nullptr; }
  void ReportDestinationKnown(bool on_standard_output) override {
    if (teletype_ == nullptr) return;
    // The teletype leaves standard output to the report.
    teletype_->Release(on_standard_output ? MakeHandleSink(GetStdHandle(STD_ERROR_HANDLE))
                                          : nullptr);
    teletype_ = nullptr;
  }

  std::string EnvironmentVariable(std::string_view name) override {
    return Cp437FromWide(EnvironmentValue(WideFromCp437(name)));
  }

  OpenResult<HostBlockFile> OpenBlockFile(const std::string& path) override {
    return OpenWin32BlockFile(Path(path));
  }

  unsigned ProcessorCount() override { return std::max(1u, std::thread::hardware_concurrency()); }
  // Console events come on a thread of their own, not to the program's, so
  // a reading thread needs nothing special.
  std::thread StartThread(std::function<void()> body) override {
    return std::thread(std::move(body));
  }
  std::thread StartSharingThread(std::function<void()> body) override {
    return std::thread(std::move(body));
  }

  // Windows has no signal for it: the program ends with the write error's
  // code, without a word.
  bool ReaderGoneEndsQuietly() override { return true; }
  int EndForGoneReader() override { return dos_error::kDiskWriteError; }

  bool BreakPending() override { return velt::BreakPending(); }
  bool TakeBreak() override { return velt::TakeBreak(); }

  Screen& ConsoleScreen() override { return *options_.screen; }
  Printer& SystemPrinter() override { return *options_.printer; }

 private:
  std::wstring Path(const std::string& host_path) const {
    return Win32Path(host_path, working_directory_);
  }

  OpenResult<HostFile> OpenFile(const std::string& path, DWORD access, DWORD disposition) {
    HANDLE handle = CreateFileW(Path(path).c_str(), access, kShareReadWrite, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      return OpenResult<HostFile>::Failed(DosErrorFromWin32(GetLastError()));
    }
    if (!IsDiskFile(handle)) {
      CloseHandle(handle);
      return OpenResult<HostFile>::Failed(dos_error::kFileNotFound);
    }
    return std::unique_ptr<HostFile>(std::make_unique<HandleFile>(handle, HandleKind::kFile));
  }

  HostOptions options_;
  std::wstring working_directory_;  // the program never changes it
  HANDLE input_handle_;
  HANDLE output_handle_;
  HandleFile standard_input_;
  HandleFile standard_output_;
  std::unique_ptr<Screen> own_screen_;
  TeletypeScreen* teletype_ = nullptr;  // own_screen_, while it is a held teletype
  std::unique_ptr<HostFile> console_output_;
  std::unique_ptr<Printer> own_printer_;
};

}  // namespace

std::unique_ptr<Host> MakeHost(HostOptions options) {
  return std::make_unique<Win32Host>(std::move(options));
}

// The command line as typed, not the words that the C runtime split it into.
std::unique_ptr<Host> MakeProcessHost(int, char**) {
  InstallBreakHandler();
  HostOptions options;
  options.process_command_line = true;
  return MakeHost(std::move(options));
}

}  // namespace velt
