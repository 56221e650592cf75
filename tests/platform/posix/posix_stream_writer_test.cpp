// Writing a stream that takes nothing: the writer waits on its own, asks
// whether to give up, and never changes the description that others share.
#include "platform/posix/posix_stream_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "platform/host.h"

namespace velt {
namespace {

struct Pipe {
  Pipe() {
    if (::pipe2(fds, O_CLOEXEC) != 0) fds[0] = fds[1] = -1;
  }
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  int fds[2];
};

// What a reader gets until the end of the pipe, or until it has nothing for
// a moment: "" then means no end was seen.
std::string ReadToEnd(int fd) {
  std::string got;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  for (int idle = 0; idle < 100;) {
    char buffer[65536];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count == 0) return got;
    if (count > 0) {
      got.append(buffer, static_cast<std::size_t>(count));
    } else {
      ++idle;
      ::usleep(10000);
    }
  }
  return "";
}

// A pipe that nobody reads: the write takes what fits and gives up when
// asked, where a plain write would wait for the reader for ever; the shared
// description is left as it was, waiting writes and all.
TEST(StreamWriterTest, FullPipeGivesUpWhenAskedAndLeavesTheDescriptionAlone) {
  Pipe pipe;
  ASSERT_GE(pipe.fds[0], 0);
  const int flags_before = ::fcntl(pipe.fds[1], F_GETFL);
  StreamWriter writer(pipe.fds[1]);
  EXPECT_EQ(::fcntl(pipe.fds[1], F_GETFL), flags_before);

  const std::string bytes(1 << 20, 'x');  // far more than a pipe holds
  int asked = 0;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(writer.Write(bytes, [&] { return ++asked > 3; }), kHostBreak);
  EXPECT_GT(asked, 3);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// What was written arrives whole and in order once the pipe is read, and
// the reader sees the end once the writer and the caller's descriptor are
// closed: the writer's own description does not keep the pipe open.
// A descriptor that was never open is an error at once: poll passes over
// negative descriptors, so a wait for room would never end.
TEST(StreamWriterTest, DescriptorThatIsNotOpenFailsAtOnce) {
  StreamWriter writer(-1);
  EXPECT_EQ(writer.Write("text", [] { return false; }), EBADF);
}

TEST(StreamWriterTest, ReaderGetsAllAndTheEnd) {
  Pipe pipe;
  ASSERT_GE(pipe.fds[0], 0);
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += std::to_string(i) + "\r\n";
  {
    StreamWriter writer(pipe.fds[1]);
    ASSERT_EQ(writer.Write(bytes, [] { return false; }), 0);
  }
  ::close(pipe.fds[1]);
  pipe.fds[1] = -1;
  EXPECT_EQ(ReadToEnd(pipe.fds[0]), bytes);
}

}  // namespace
}  // namespace velt
