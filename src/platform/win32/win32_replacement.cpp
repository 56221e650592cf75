// A file that takes the place of another only once it is whole: written
// beside it under a name of its own that no DOS name can be (it starts with
// a dot), and put in its place with the system's replacing move, which
// keeps the old file's attributes and rights. Given up, it is deleted; only
// a process that is killed leaves it behind.
//
// Only Win32 code lives in this folder.
#include <atomic>
#include <cstdint>
#include <utility>

#include "platform/replacement_name.h"
#include "platform/win32/win32_host.h"
#include "platform/win32/win32_io.h"
#include "platform/win32/windows_api.h"

namespace velt {

namespace {

// What this process knows of the moment, for a new file's name.
std::uint64_t NameSeed() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return static_cast<std::uint64_t>(now.QuadPart) ^
         (static_cast<std::uint64_t>(GetCurrentProcessId()) << 20);
}

class ReplacementFile : public HostFile {
 public:
  ReplacementFile(HANDLE handle, std::wstring new_path, std::wstring target, bool target_exists)
      : handle_(handle),
        new_path_(std::move(new_path)),
        target_(std::move(target)),
        target_exists_(target_exists) {}
  ~ReplacementFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    if (!committed_) DeleteFileW(new_path_.c_str());
  }

  HostTransfer Read(char*, std::size_t) override { return {0, dos_error::kAccessDenied}; }

  HostTransfer Write(std::string_view bytes) override {
    unsigned long error = WriteAll(handle_, bytes, [] { return BreakPending(); });
    if (error == 0) return {bytes.size(), 0};
    return {0, error == kBreakInterrupted ? kHostBreak : DosErrorFromWin32(error)};
  }

  // The data is on the disk before the name says it is there.
  int Close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return 0;
    HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    DWORD error = FlushFileBuffers(handle) ? 0 : GetLastError();
    if (!CloseHandle(handle) && error == 0) error = GetLastError();
    closed_whole_ = error == 0;
    return error == 0 ? 0 : DosErrorFromWin32(error);
  }

  int Commit() override {
    if (committed_) return 0;
    if (handle_ != INVALID_HANDLE_VALUE) {
      if (const int code = Close(); code != 0) return code;
    }
    if (!closed_whole_) return dos_error::kDiskWriteError;
    bool moved = target_exists_ && ReplaceFileW(target_.c_str(), new_path_.c_str(), nullptr,
                                                REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
    if (!moved) {
      moved = MoveFileExW(new_path_.c_str(), target_.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }
    if (!moved) return DosErrorFromWin32(GetLastError());
    committed_ = true;
    return 0;
  }

  std::optional<FileIdentity> Identity() override { return IdentityOfHandle(handle_); }

 private:
  HANDLE handle_;
  std::wstring new_path_;
  std::wstring target_;
  bool target_exists_;
  bool closed_whole_ = false;
  bool committed_ = false;
};

// The path of the file that a handle has open, through links; empty when
// the system cannot tell.
std::wstring FinalPathOf(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                             VOLUME_NAME_DOS);
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length + 1);
  }
}

}  // namespace

std::optional<OpenResult<HostFile>> OpenReplacement(const std::wstring& path) {
  std::wstring target = path;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (!exists && GetLastError() != ERROR_FILE_NOT_FOUND) return std::nullopt;
  if (exists) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
    // A file that may not be written, or that another program holds so
    // that it cannot be replaced, is left to the open in place, which
    // refuses or writes it as before.
    HANDLE probe = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    bool replaceable = GetFileType(probe) == FILE_TYPE_DISK &&
                       GetFileInformationByHandle(probe, &info) && info.nNumberOfLinks <= 1;
    if (replaceable && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      target = FinalPathOf(probe);
      replaceable = !target.empty();
    }
    CloseHandle(probe);
    if (!replaceable) return std::nullopt;
  }
  const std::size_t slash = target.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
  const std::wstring name = slash == std::wstring::npos ? target : target.substr(slash + 1);
  if (name.empty()) return std::nullopt;

  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string start = ReplacementNameStart(NameSeed(), attempt);
    std::wstring new_path = folder + std::wstring(start.begin(), start.end());
    // Within the 255 characters of a name.
    new_path += name.substr(0, 255 - (new_path.size() - folder.size()));
    HANDLE handle = CreateFileW(new_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      return OpenResult<HostFile>(std::unique_ptr<HostFile>(
          std::make_unique<ReplacementFile>(handle, std::move(new_path), target, exists)));
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  // A folder that takes no new file: written in place.
  return std::nullopt;
}

}  // namespace velt
