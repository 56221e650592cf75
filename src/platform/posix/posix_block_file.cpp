// Block reading of a host file for the CRC.
//
// Only POSIX code lives in this folder.
//
// Every read is a pread() into the caller's buffer at an offset, so that
// threads with descriptors of their own for one file read it at once.
// Measured against mapping the file in windows (the CRC reading the cached
// pages in place) on a cached 1 GiB file with 8 threads, pread is as fast
// when the file is cached in large pages and faster when it is cached in
// small ones; a single thread reads a cached file about 1.3 to 1.6 times
// more slowly than through a mapping, for the copy. No mapping also means
// no SIGBUS: a file that shrinks under a read gives a short count.
#include "platform/posix/posix_block_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/posix/posix_host.h"

namespace velt {

namespace {

class PosixBlockFile : public HostBlockFile {
 public:
  PosixBlockFile(int fd, std::uint64_t size, FileIdentity identity)
      : fd_(fd), size_(size), identity_(identity) {}
  ~PosixBlockFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  std::uint64_t Size() const override { return size_; }
  std::optional<FileIdentity> Identity() override { return identity_; }

  bool LooksCached() override {
    // A byte at the start, the middle and the end, each read only if it is
    // in the page cache (RWF_NOWAIT fails with EAGAIN otherwise).
    for (const std::uint64_t offset : {std::uint64_t{0}, size_ / 2, size_ - 1}) {
      if (offset >= size_) return false;
      char byte;
      struct iovec vector = {&byte, 1};
      if (::preadv2(fd_, &vector, 1, static_cast<off_t>(offset), RWF_NOWAIT) != 1) return false;
    }
    return true;
  }

  HostTransfer ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t count = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
      if (count >= 0) return {static_cast<std::size_t>(count), 0};
      if (errno != EINTR) return {0, DosErrorFromErrno(errno)};
    }
  }

  int Close() override {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) return DosErrorFromErrno(errno);
    return 0;
  }

 private:
  int fd_;
  std::uint64_t size_;
  FileIdentity identity_;
};

}  // namespace

OpenResult<HostBlockFile> OpenPosixBlockFile(const std::string& host_path) {
  // Without blocking: a FIFO without a writer, or a device that waits for a
  // carrier, cannot hang the open, and a file under another program's lease
  // is reported busy instead of waited for here. Nor can a terminal become
  // the controlling one. Reads of a regular file ignore the flag, so it is
  // left on.
  int fd;
  for (;;) {
    fd = ::open(host_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) break;
    if (errno == EWOULDBLOCK || errno == EAGAIN) {
      return OpenResult<HostBlockFile>::Failed(kHostBusy);
    }
    if (errno != EINTR) return OpenResult<HostBlockFile>::Failed(DosErrorFromErrno(errno));
    if (BreakPending()) return OpenResult<HostBlockFile>::Failed(kHostBreak);
  }
  // The type of what was opened, not of what the name held before: a file
  // replaced by a FIFO, a device or a folder since the search is gone.
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return OpenResult<HostBlockFile>::Failed(DosErrorFromErrno(error));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return OpenResult<HostBlockFile>::Failed(dos_error::kFileNotFound);
  }
  try {
    return std::unique_ptr<HostBlockFile>(std::make_unique<PosixBlockFile>(
        fd, static_cast<std::uint64_t>(info.st_size), IdentityOf(info)));
  } catch (...) {
    ::close(fd);
    throw;
  }
}

}  // namespace velt
