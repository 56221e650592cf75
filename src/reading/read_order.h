// The order in which the readers of a walk's files take their work: which
// files are named ahead of the walk, which file is opened next, which chunk
// of a large file is read next, and how far all of it runs ahead of the
// walk. Counting only: the reading itself is the file queue's.
//
// The walk names files in batches and the workers claim them in runs, so
// that they meet at the queue's mutex, and wake each other, once for many
// files; the first batch is short, so that the workers start at once.
// Workers take the earliest work first (the chunks of a file opened before,
// then the next file to open), so the file that the walk waits for is the
// one being read. A window of files and of bytes bounds how far they run
// ahead; the file that the walk waits for is always opened.
#ifndef VELT_READING_READ_ORDER_H_
#define VELT_READING_READ_ORDER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velt {

// How far past the first chunk whose CRC is not yet joined chunks are handed
// out: four for each of the most threads, so that one slow chunk holds back
// none of the others until they are far ahead of it.
inline constexpr std::size_t kChunksAhead = 256;

// A piece of work: opening count jobs from first in turn (and reading each
// that is small), or reading one chunk of a large one.
struct ReadTask {
  static constexpr std::uint64_t kOpen = ~std::uint64_t{0};
  std::uint64_t first = 0;
  std::uint64_t chunk = kOpen;
  std::uint64_t count = 0;
};

// The chunks of one large file, as they are handed out and come back. Under
// the queue's mutex.
struct ChunkTally {
  std::uint64_t sequence = 0;  // the file's job
  std::uint64_t count = 0;     // chunks
  std::uint64_t handed = 0;    // chunks given to readers, from the first
  std::uint64_t finished = 0;  // chunks whose readers are done with them
  std::uint64_t joined = 0;    // chunks whose CRCs are joined, from the first
  unsigned duplicating = 0;    // readers given a chunk without a duplicate yet
  bool failed = false;         // a chunk failed or was left unread

  bool Room() const { return handed < count && handed < joined + kChunksAhead && !failed; }
  // Every chunk handed out has come back, and no more will be.
  bool Complete() const { return finished == handed && (failed || handed == count); }
};

class ReadOrder {
 public:
  // Files named ahead of the walk at most, and in one batch.
  static constexpr std::size_t kFilesAhead = 4096;
  static constexpr std::size_t kNamedAtOnce = 256;
  static constexpr std::size_t kNamedFirst = 16;
  // Files that one worker claims at once, at most.
  static constexpr std::uint64_t kClaimedAtOnce = 16;
  // Bytes of opened files that the workers may have in hand before they
  // open one more.
  static constexpr std::uint64_t kBytesAhead = std::uint64_t{256} << 20;

  // Room for the large files of a whole window: false, and no room, without
  // the memory for it.
  bool Reserve();
  void Release();

  // --- On the walk's thread ---

  // The next file that the walk takes.
  std::uint64_t Taken() const { return taken_.load(std::memory_order_relaxed); }
  // The walk took its next file, of size bytes at its open.
  void TakeBack(std::uint64_t size);
  // How many files to name after the first named files, now: none when the
  // window is full.
  std::size_t Batch(std::uint64_t named) const;

  // --- On any thread ---

  // Bytes of opened files, added by each worker once for a run of them. It
  // may lag behind what the walk took for a moment.
  void Opened(std::uint64_t bytes) { bytes_opened_.fetch_add(bytes, std::memory_order_relaxed); }

  // --- Under the queue's mutex ---

  std::uint64_t Named() const { return named_; }
  // Files up to named are there to be claimed.
  void Publish(std::uint64_t named) { named_ = named; }
  // Whether no worker has claimed the file sequence yet.
  bool Unclaimed(std::uint64_t sequence) const { return first_waiting_ <= sequence; }
  // Whether some file published is still to be claimed.
  bool Waiting() const { return first_waiting_ < named_; }
  // The walk claims the file that it waits for, when no worker has.
  bool ClaimForWalk(std::uint64_t sequence);
  // The next task for a worker, of workers: false when there is none now.
  bool Take(ReadTask& task, unsigned workers);
  // A file opened for its chunks, whose tally stays until its last chunk is
  // handed out or it fails.
  void AddChunked(ChunkTally& tally);
  // A chunk of the file failed or was left unread: none more is handed out.
  void Fail(ChunkTally& tally);

 private:
  // What the walk writes for every file (and the workers read once for a
  // run of files), what every worker adds to, and what the mutex guards lie
  // on cache lines of their own: a line written by one thread and read by
  // the others moves between them at every write.
  alignas(64) std::atomic<std::uint64_t> taken_ = 0;  // the next file that the walk takes
  std::atomic<std::uint64_t> bytes_taken_ = 0;        // sizes of the opened files taken

  alignas(64) std::atomic<std::uint64_t> bytes_opened_ = 0;

  // taken_ <= first_waiting_ <= named_.
  alignas(64) std::uint64_t named_ = 0;  // files published to the workers
  std::uint64_t first_waiting_ = 0;      // the first file that no worker has claimed
  std::uint64_t bytes_taken_seen_ = 0;   // bytes_taken_ as last read, no more than it is now
  std::vector<ChunkTally*> chunked_;     // opened files with chunks left to hand out
};

}  // namespace velt

#endif  // VELT_READING_READ_ORDER_H_
