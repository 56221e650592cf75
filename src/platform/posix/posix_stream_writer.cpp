#include "platform/posix/posix_stream_writer.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/host.h"

namespace velt {

namespace {

// How long a write waits for room before it asks again whether to give up:
// a Ctrl-C interrupts the wait of the program's own thread at once, this
// bounds the wait of a thread that takes no signal.
constexpr int kRoomWaitMs = 50;
// How long a stream that has less room than a write needs is left alone
// before it is tried again (a terminal may say it has room for a byte when
// the write needs two).
constexpr int kLittleRoomWaitMs = 5;
// A pipe with room takes this much whole, without waiting.
constexpr std::size_t kPiece = PIPE_BUF;

// Waits until fd has room: 0, or kHostBreak when give_up() holds first.
int WaitForRoom(int fd, const std::function<bool()>& give_up) {
  for (;;) {
    pollfd room = {fd, POLLOUT, 0};
    const int ready = ::poll(&room, 1, give_up() ? 0 : kRoomWaitMs);
    // Room, or a stream that poll cannot tell about: the write says which.
    if (ready > 0 || (ready < 0 && errno != EINTR)) return 0;
    if (give_up()) return kHostBreak;
  }
}

// A description of its own of the pipe or device behind fd, opened again
// through the process's table of descriptors; -1 where there is none, or
// where fd may not be written: a stream that was open for reading only
// stays unwritable.
int OpenOwnDescription(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return -1;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !(S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode))) return -1;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const int own = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own < 0) return -1;
  struct stat again;
  if (::fstat(own, &again) != 0 || again.st_dev != info.st_dev || again.st_ino != info.st_ino ||
      again.st_rdev != info.st_rdev) {
    ::close(own);
    return -1;
  }
  return own;
}

}  // namespace

StreamWriter::StreamWriter(int fd) : fd_(fd) {
  struct stat info;
  if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0 && (flags & O_NONBLOCK) != 0) {
    may_wait_ = false;  // a description that never waits already
  } else if (::fstat(fd, &info) == 0 && (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode))) {
    may_wait_ = false;
  } else if ((own_fd_ = OpenOwnDescription(fd)) >= 0) {
    fd_ = own_fd_;
    may_wait_ = false;
  }
}

StreamWriter::~StreamWriter() {
  if (own_fd_ >= 0) ::close(own_fd_);
}

int StreamWriter::Write(std::string_view bytes, const std::function<bool()>& give_up) {
  // poll passes over a negative descriptor, so its wait would never end.
  if (fd_ < 0) return EBADF;
  while (!bytes.empty()) {
    if (may_wait_ && WaitForRoom(fd_, give_up) != 0) return kHostBreak;
    const std::size_t piece = may_wait_ ? std::min(bytes.size(), kPiece) : bytes.size();
    const ssize_t written = ::write(fd_, bytes.data(), piece);
    if (written < 0 && errno == EINTR) {
      if (give_up()) return kHostBreak;
      continue;
    }
    if (written < 0 && errno == EAGAIN) {
      if (give_up()) return kHostBreak;
      ::poll(nullptr, 0, kLittleRoomWaitMs);
      if (WaitForRoom(fd_, give_up) != 0) return kHostBreak;
      continue;
    }
    if (written < 0) return errno;
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
    // Less than the piece: a terminal that had less room, or a write that a
    // signal cut short, where the next write would wait.
    if (static_cast<std::size_t>(written) < piece && !bytes.empty() && give_up()) {
      return kHostBreak;
    }
  }
  return 0;
}

}  // namespace velt
