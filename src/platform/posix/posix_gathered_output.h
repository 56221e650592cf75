// What a screen sends on a POSIX host, gathered and written in few writes:
// the sink of the terminal and of the teletype.
//
// Only POSIX code lives in this folder.
#ifndef VELT_PLATFORM_POSIX_POSIX_GATHERED_OUTPUT_H_
#define VELT_PLATFORM_POSIX_POSIX_GATHERED_OUTPUT_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/posix/posix_stream_writer.h"
#include "platform/posix/posix_thread.h"
#include "platform/teletype_screen.h"

namespace velt {

// What a screen sends gathers here and is written when 32 KiB have
// gathered, 50 ms after the oldest of it came, and whenever the screen asks
// (before a key read, at the end): a folder of many small files costs a few
// writes to the host, not one per progress text. The bytes are the same.
//
// The late writes are a thread's of its own. Where the host gives no thread,
// what is 50 ms old is written at the next screen operation instead.
//
// No write is made under the lock: a reader that takes nothing (a pager at
// its prompt) holds up the write, never the screen operations of the run,
// which only wait, when 32 KiB are waiting to be written, for the write
// before them. Once a Ctrl-C has come the run is ending: no write and no
// wait waits for the reader any more, and what the descriptor does not take
// at once is dropped.
//
// A descriptor that gives EIO or ENXIO is a terminal that went away: from
// then on nothing is written and nothing is a fault, so the run can finish
// its report. A pipe whose reader has gone (EPIPE) is not written again
// either; TakeFault gives kHostReaderGone once, for the DOS view to decide.
// Any other refusal is kept for TakeFault.
class GatheredOutput : public ScreenSink {
 public:
  static constexpr std::size_t kLimit = 32 * 1024;
  static constexpr std::chrono::milliseconds kDelay{50};
  // How long, once a Ctrl-C has come, a write waits for the one before it.
  static constexpr std::chrono::milliseconds kBrokenWait{250};

  explicit GatheredOutput(int fd);
  ~GatheredOutput() override;
  GatheredOutput(const GatheredOutput&) = delete;
  GatheredOutput& operator=(const GatheredOutput&) = delete;

  void Add(std::string_view bytes) override;
  void Flush() override;
  // Asked after every screen operation: a look without the lock first.
  int TakeFault() override;
  bool Gone();

 private:
  // A Ctrl-C came since the output was made: the run is ending.
  bool Broken() const;

  // Writes what has gathered, on the calling thread, once the write of the
  // other thread before it is done. The lock is let go for the write.
  void WriteOut(std::unique_lock<std::mutex>& lock);

  void WriteLater();

  std::mutex mutex_;
  std::condition_variable changed_;  // something gathered, a write ended, or stop
  std::string pending_;
  std::string sending_;  // what the write under way sends; only its writer touches it
  std::chrono::steady_clock::time_point oldest_;
  // Never waits in the host, where only a signal, which the writer thread
  // does not take, would wake it.
  StreamWriter writer_fd_;
  const unsigned breaks_before_;
  // Set under the mutex; read without it only to see that it is 0. A fault
  // that the writer thread meets is thus seen by the next check after it.
  std::atomic<int> fault_ = 0;
  bool gone_ = false;
  bool writing_ = false;
  bool stop_ = false;
  HostThread writer_;  // last: it goes first, before what it uses
};

}  // namespace velt

#endif  // VELT_PLATFORM_POSIX_POSIX_GATHERED_OUTPUT_H_
