// The CRC of a file, read through the platform: one file on the calling
// thread, or the files of a whole walk on worker threads ahead of it.
#ifndef VELT_CHECKSUM_FILE_CRC_H_
#define VELT_CHECKSUM_FILE_CRC_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace velt {

// The CRC of the whole file at path, read on this thread. Checked: an
// input/output error stops the run, and so does a Ctrl-Break, which is
// noticed between blocks.
std::uint16_t ComputeFileCrc(Platform& platform, std::string_view path);

// How many threads read files: the number in the environment variable
// VELT_THREADS when it holds one from 1 to 64, else as many as there are
// processors to run on, at most 8. One thread reads each file in turn on the
// walk's own thread.
unsigned FileCrcThreads(Platform& platform);

// The CRCs of the files of a walk over a directory search, handed to the
// walk in its own order. Worker threads open and read the files that the
// walk is about to ask for while the walk shows the ones before them; a
// large file is read by several workers at once, in chunks whose CRCs are
// then joined. A window of files and of bytes bounds how far the workers run
// ahead. What the walk sees is what ComputeFileCrc would give it, file by
// file: a file's error stops the run only when the walk asks for that file,
// and a Ctrl-Break stops the run at once, workers included.
class FileCrcQueue {
 public:
  // Names, on the walk's thread, the next file that the walk will ask for,
  // after those named before; false when there are no more.
  using LookAhead = std::function<bool(std::string& path)>;

  FileCrcQueue(Platform& platform, LookAhead look_ahead, unsigned threads);
  // Stops the workers and waits for them: each ends within one block.
  ~FileCrcQueue();
  FileCrcQueue(const FileCrcQueue&) = delete;
  FileCrcQueue& operator=(const FileCrcQueue&) = delete;

  // The CRC of the file at path, checked as ComputeFileCrc. It is the next
  // file that the look-ahead named; another is read here and now.
  std::uint16_t ComputeFileCrc(std::string_view path);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velt

#endif  // VELT_CHECKSUM_FILE_CRC_H_
