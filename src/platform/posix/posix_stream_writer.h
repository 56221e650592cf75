// Writing a stream that may not take what it is given (a pipe whose reader
// sits at a prompt, a terminal that nobody reads, a spooler that reads
// nothing) without ever waiting in the host, where only a signal would wake
// the wait: the waits are the writer's own, in steps of at most 50 ms, and
// after each it asks whether to give up (a Ctrl-C).
//
// Only POSIX code lives in this folder.
#ifndef VELT_PLATFORM_POSIX_POSIX_STREAM_WRITER_H_
#define VELT_PLATFORM_POSIX_POSIX_STREAM_WRITER_H_

#include <functional>
#include <string_view>

namespace velt {

class StreamWriter {
 public:
  // fd stays the caller's. A pipe or a device is written through a
  // description of its own that never waits, where the host gives one
  // (O_NONBLOCK set on the description that the shell or a pager shares
  // would change it for them as well), unless fd's own never waits; a
  // regular file never waits anyway. The reader of a pipe sees its end only
  // once both are closed.
  explicit StreamWriter(int fd);
  ~StreamWriter();
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;

  // All of bytes, going on after an interrupted write. Returns 0, an errno
  // value, or kHostBreak when give_up() holds where the stream takes less
  // than it is given (asked after each wait, and at once when it takes
  // nothing): the rest is then left unwritten.
  int Write(std::string_view bytes, const std::function<bool()>& give_up);

 private:
  int own_fd_ = -1;
  int fd_;
  // A write to fd_ may wait in the host: it is made only once there is
  // room, and no bigger than a pipe with room takes whole.
  bool may_wait_ = true;
};

}  // namespace velt

#endif  // VELT_PLATFORM_POSIX_POSIX_STREAM_WRITER_H_
