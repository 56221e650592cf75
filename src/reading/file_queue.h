// The files of a walk over a directory search and their CRCs, read on
// worker threads ahead of the walk and handed to it in its own order.
#ifndef VELT_READING_FILE_QUEUE_H_
#define VELT_READING_FILE_QUEUE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/text.h"
#include "platform/platform.h"
#include "reading/early_reads.h"

namespace velt {

// The most threads that a queue reads with.
inline constexpr unsigned kMaxFileCrcThreads = 64;

// One file of a walk, as the walk's source names it: the path that it is
// read by, and the name of its match, which the walk shows.
struct QueuedFile {
  std::string path;
  Text<12> name;
  // The file was read before the walk named it (EarlyReads), and gave
  // early: it is not read again.
  bool read_early = false;
  EarlyResult early;
};

// The walk's files, from its source, with their CRCs. Worker threads open
// and read the files that the walk is about to take while the walk shows the
// ones before them; a large file is read by several workers at once, in
// chunks whose CRCs are then joined. A window of files and of bytes bounds
// how far the workers run ahead. What the walk gets is what ComputeFileCrc
// would give it, file by file: a file's error stops the run only when the
// walk asks for that file's CRC, and a Ctrl-Break stops the run at once,
// workers included.
class FileQueue {
 public:
  // Names, on the walk's thread, the next file of the walk into next (which
  // may hold an earlier file: its text's room is used again); false when
  // there are no more. The only place that says which files are read.
  using Source = std::function<bool(QueuedFile& next)>;

  FileQueue(Platform& platform, Source source, unsigned threads);
  // Stops the workers and waits for them: each ends within one block.
  ~FileQueue();
  FileQueue(const FileQueue&) = delete;
  FileQueue& operator=(const FileQueue&) = delete;

  // The next file of the walk, in the source's order, or null after the
  // last; it stays as it is until the next call. A file given before whose
  // CRC the walk did not ask for is passed over, its error with it.
  const QueuedFile* Next();

  // The CRC of the file that Next gave last, checked as ComputeFileCrc.
  std::uint16_t Crc();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velt

#endif  // VELT_READING_FILE_QUEUE_H_
