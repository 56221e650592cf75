// Block reading of a host file for the CRC.
//
// Only Win32 code lives in this folder.
//
// Every read names its offset, so that threads with file objects of their
// own for one file read it at once. A file is duplicated for another
// thread through its open handle, never opened again by its name.
#include "platform/win32/win32_block_file.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "platform/win32/win32_host.h"
#include "platform/win32/windows_api.h"

namespace velt {

namespace {

constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

// A disk file read at offsets: each read names its place.
class Win32BlockFile : public HostBlockFile {
 public:
  Win32BlockFile(HANDLE handle, std::uint64_t size) : handle_(handle), size_(size) {}
  ~Win32BlockFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }

  std::uint64_t Size() const override { return size_; }

  std::optional<FileIdentity> Identity() override { return IdentityOfHandle(handle_); }

  HostTransfer ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      OVERLAPPED place = {};
      std::uint64_t at = offset + done;
      place.Offset = static_cast<DWORD>(at);
      place.OffsetHigh = static_cast<DWORD>(at >> 32);
      DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
      DWORD got = 0;
      if (!ReadFile(handle_, buffer + done, want, &got, &place)) {
        DWORD error = GetLastError();
        if (error == ERROR_HANDLE_EOF) break;
        // A Ctrl-C that cancelled the read: the block is read again; the
        // break itself is noticed between blocks.
        if (error == ERROR_OPERATION_ABORTED) continue;
        return {done, DosErrorFromWin32(error)};
      }
      if (got == 0) break;
      done += got;
    }
    return {done, 0};
  }

  // The threads of a process share its handles, and a file that is open
  // here is neither deleted nor renamed nor replaced (it is not shared for
  // deletion). The same file opened again through this handle, not its
  // name, gives the reader a file object of its own, whose reads wait for
  // no other's (the reads of one synchronous file object go one at a time).
  // Where that open is refused (the file's rights changed since), a copy of
  // this handle reaches the same open file.
  OpenResult<HostBlockFile> Duplicate() override {
    HANDLE copy = ReOpenFile(handle_, GENERIC_READ, kShareReadWrite, FILE_FLAG_SEQUENTIAL_SCAN);
    if (copy == INVALID_HANDLE_VALUE &&
        !DuplicateHandle(GetCurrentProcess(), handle_, GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      return OpenResult<HostBlockFile>::Failed(DosErrorFromWin32(GetLastError()));
    }
    try {
      return std::unique_ptr<HostBlockFile>(std::make_unique<Win32BlockFile>(copy, size_));
    } catch (...) {
      CloseHandle(copy);
      throw;
    }
  }

  int Close() override {
    HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    return CloseHandle(handle) ? 0 : DosErrorFromWin32(GetLastError());
  }

 private:
  HANDLE handle_;
  std::uint64_t size_;
};

}  // namespace

OpenResult<HostBlockFile> OpenWin32BlockFile(const std::wstring& path) {
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, kShareReadWrite, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  // A file that another program keeps to itself is access denied (5): such
  // a hold may last as long as that program runs, so it is never waited for.
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      // A folder where the search found a file: that file is gone.
      return OpenResult<HostBlockFile>::Failed(dos_error::kFileNotFound);
    }
    return OpenResult<HostBlockFile>::Failed(DosErrorFromWin32(error));
  }
  LARGE_INTEGER size;
  // Only a disk file is the file that the search found.
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size)) {
    CloseHandle(handle);
    return OpenResult<HostBlockFile>::Failed(dos_error::kFileNotFound);
  }
  return std::make_unique<Win32BlockFile>(handle, static_cast<std::uint64_t>(size.QuadPart));
}

}  // namespace velt
