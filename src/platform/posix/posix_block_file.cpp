// Block reading of a host file for the CRC.
//
// Only POSIX code lives in this folder.
//
// Every read is a pread() into the caller's buffer at an offset, so that
// threads with descriptors of their own for one file read it at once.
// With several threads pread reads a cached file as fast as a mapping does,
// or faster; only a single thread pays for the copy (doc/performance.md).
// No mapping also means
// no SIGBUS: a file that shrinks under a read gives a short count.
//
// A file is duplicated for another thread, never opened again by its name,
// which may by then be another file's or no file's. When threads have
// tables of descriptors of their own, the copy is taken out of the opening
// thread's table through a thread pidfd (pidfd_open with PIDFD_THREAD, then
// pidfd_getfd, Linux 6.9 on); a process whose kernel cannot do that keeps
// one table for all its threads (ThreadsMayHaveOwnTables), and dup serves.
#include "platform/posix/posix_block_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/posix/posix_host.h"

namespace velt {

namespace {

#ifndef PIDFD_THREAD
#define PIDFD_THREAD O_EXCL  // a pidfd of one thread, not of its process
#endif

// The calling thread's id, asked of the kernel once per thread: every file
// opened notes its opener, and a system call for each would cost a
// thread reading many small files a few per cent of its time.
pid_t ThisThread() {
  thread_local const pid_t tid = ::gettid();
  return tid;
}

// A pidfd of the thread tid of this process, or -1 with errno set.
int OpenThreadPidfd(pid_t tid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, tid, PIDFD_THREAD));
#else
  (void)tid;
  errno = ENOSYS;
  return -1;
#endif
}

// A copy, in this thread's table, of descriptor fd of the thread that pidfd
// refers to; -1 with errno set.
int TakeDescriptor(int pidfd, int fd) {
#ifdef SYS_pidfd_getfd
  return static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, fd, 0));
#else
  (void)pidfd;
  (void)fd;
  errno = ENOSYS;
  return -1;
#endif
}

class PosixBlockFile : public HostBlockFile {
 public:
  // opener: the thread that opened fd, whose table holds it; 0 when every
  // thread shares one table.
  PosixBlockFile(int fd, std::uint64_t size, FileIdentity identity, pid_t opener)
      : fd_(fd), size_(size), identity_(identity), opener_(opener) {}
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

  OpenResult<HostBlockFile> Duplicate() override {
    int copy = -1;
    if (opener_ == 0 || opener_ == ThisThread()) {
      copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    } else {
      // Of another thread's table: the opener keeps fd open meanwhile.
      const int pidfd = OpenThreadPidfd(opener_);
      if (pidfd >= 0) {
        copy = TakeDescriptor(pidfd, fd_);  // close-on-exec
        const int error = errno;
        ::close(pidfd);
        errno = error;
      }
    }
    if (copy < 0) return OpenResult<HostBlockFile>::Failed(DosErrorFromErrno(errno));
    try {
      return std::unique_ptr<HostBlockFile>(std::make_unique<PosixBlockFile>(
          copy, size_, identity_, opener_ == 0 ? 0 : ThisThread()));
    } catch (...) {
      ::close(copy);
      throw;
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
  pid_t opener_;
};

}  // namespace

bool ThreadsMayHaveOwnTables() {
  // A pidfd of this very thread, and a copy of that pidfd taken through it:
  // what a duplicate for another thread needs. A kernel before 6.9 refuses
  // the first, and a sandbox may refuse either.
  const int pidfd = OpenThreadPidfd(ThisThread());
  if (pidfd < 0) return false;
  const int copy = TakeDescriptor(pidfd, pidfd);
  ::close(pidfd);
  if (copy < 0) return false;
  ::close(copy);
  return true;
}

OpenResult<HostBlockFile> OpenPosixBlockFile(const std::string& host_path, bool own_tables) {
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
    return std::unique_ptr<HostBlockFile>(
        std::make_unique<PosixBlockFile>(fd, static_cast<std::uint64_t>(info.st_size),
                                         IdentityOf(info), own_tables ? ThisThread() : 0));
  } catch (...) {
    ::close(fd);
    throw;
  }
}

}  // namespace velt
