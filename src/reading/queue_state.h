// What the walk and the workers of a file queue share: the jobs of the
// window, the large files read in chunks, and the queue's state.
//
// Every file is read through pread-style reads at offsets into buffers that
// belong to one thread each. A file below kSplitSize is read front to back
// by one worker; a larger one is cut into aligned chunks (ChunkSize), each
// read by whichever worker is free and summed from a register of 0, and the
// chunk CRCs are joined in order: CRC(A.B) = CRC(A) * x^(8|B|) mod G XOR
// CRC0(B). Which work a worker takes next, and how far ahead, is the read
// order's (read_order.h).
//
// The jobs of the window live in a ring. The walk fills a job in from its
// source and publishes it under the queue's mutex; the worker that claims
// it clears and writes its results and sets its done mark (the job's
// sequence number) last, and the walk reads the mark before it takes the
// results. The chunks of a large file are handed out and counted under the
// mutex, at most kChunksAhead past the first whose CRC is not yet joined,
// so that the memory for a file's chunks is the same whatever its size.
//
// A large file is the file as it was opened, never the name again: each
// reader of a chunk reads through a duplicate of the opener's file, taken
// on its own thread (a file is read and closed on the thread that opened
// it, since a worker's table of open files may be its own). The opener
// lends its file to the chunks' readers and closes it, on its own thread,
// once every reader that will ask for a duplicate has one.
#ifndef VELT_READING_QUEUE_STATE_H_
#define VELT_READING_QUEUE_STATE_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <thread>
#include <vector>

#include "reading/file_crc.h"
#include "reading/file_queue.h"
#include "reading/read_order.h"

namespace velt {

// How often the walk looks for a Ctrl-Break while it waits for a file.
constexpr std::chrono::milliseconds kBreakPoll{20};
// How long the walk, on a processor of its own, looks at a file that a
// worker reads before it sleeps until the worker wakes it: a small file
// takes a few microseconds, a sleep and a wake-up about as long again.
constexpr std::chrono::microseconds kSpinFor{40};

constexpr std::uint64_t kNoJob = ~std::uint64_t{0};

// A large file read in chunks: what its opener, the readers of its chunks
// and its job share.
struct ChunkedRead {
  // The file as it was opened, lent to the chunks' readers, each of which
  // reads a duplicate of it. Its opener closes it, on its own thread, once
  // no reader will ask for a duplicate any more (Returnable).
  std::unique_ptr<BlockFile> lent;
  std::uint64_t size = 0;  // at the open
  std::uint64_t chunk_size = 0;

  // Under the queue's mutex.
  ChunkTally tally;
  std::uint16_t crc = 0;  // of the chunks joined
  // The CRCs of the chunks past those joined, at their number modulo
  // kChunksAhead, and whether each is in.
  std::uint16_t crcs[kChunksAhead] = {};
  bool in[kChunksAhead] = {};
};

// Files that a thread opened and lends to the readers of their chunks.
using Lent = std::vector<std::shared_ptr<ChunkedRead>>;

// One file of the walk. The walk fills it in before it publishes it to the
// workers, and takes it back once done holds its sequence number; in
// between, the worker that claimed it clears and writes its results (the
// chunks of a large file under the queue's mutex), and done is set last.
//
// What the walk writes and what the worker writes lie on cache lines of
// their own, and neither writes the other's: a line goes from one thread to
// the other once per file, and the walk never waits for a line that a
// worker holds to come back before it can write it.
struct QueueJob {
  QueuedFile file;  // as the source named it
  // Kept for the file that lives here next, which is named with it again.
  std::unique_ptr<BlockFileName> name;
  bool located = false;  // whether the name found a file

  alignas(64) std::exception_ptr error;  // the failure that the walk meets here
  std::uint64_t size = 0;                // at the open
  std::uint16_t crc = 0;
  bool stopped = false;  // left unread: the queue stopped, or Ctrl-Break
  // The sequence number of the job once it is done; an earlier one (of the
  // job that lived here before) until then.
  std::atomic<std::uint64_t> done = kNoJob;
  std::shared_ptr<ChunkedRead> chunks;  // a file read in chunks

  // Before the results are written.
  void ClearResults() {
    error = nullptr;
    size = 0;
    crc = 0;
    stopped = false;
    chunks.reset();
  }

  bool Done(std::uint64_t sequence, std::memory_order order = std::memory_order_seq_cst) const {
    return done.load(order) == sequence;
  }
};

struct FileQueue::State {
  State(Platform& given_platform, Source given_source, unsigned given_threads)
      : platform(given_platform),
        source(std::move(given_source)),
        threads(std::clamp(given_threads, 1u, kMaxFileCrcThreads)) {}

  // --- On the walk's thread ---

  const QueuedFile* Next();
  std::uint16_t Crc();
  void PassOver();
  std::uint16_t Take(std::uint64_t sequence);
  std::uint8_t* OwnBuffer();
  std::uint16_t ReadHere(const QueuedFile& file);
  std::uint16_t ReadOnAlone(std::uint64_t sequence);
  void NameMore();
  void StartWorkers();
  void StopWorkers();
  QueueJob& JobAt(std::uint64_t sequence) { return ring[sequence % ReadOrder::kFilesAhead]; }

  // --- Under the mutex ---

  bool Returnable(const ChunkedRead& read) const;
  std::size_t SortOutReturnable(Lent& lent) const;

  // --- On a worker, or on the walk's thread for a job that it claimed ---

  void Work(std::uint8_t* buffer);
  std::uint64_t Claimed(std::uint64_t sequence, std::uint8_t* buffer, Lent& lent);
  std::uint64_t OpenJob(std::uint64_t sequence, std::uint8_t* buffer, Lent& lent);
  void ReadChunk(std::uint64_t sequence, std::uint64_t chunk, std::uint8_t* buffer);
  void JoinChunk(ChunkedRead& read, std::uint64_t chunk, std::uint16_t crc);
  void GiveBack(Lent& lent, std::unique_lock<std::mutex>& lock, bool all);
  void Finish(std::uint64_t sequence);
  bool ShouldStop() const { return stop.stop_requested() || platform.BreakPending(); }

  Platform& platform;
  Source source;
  std::atomic<unsigned> threads;  // set by the walk, read by the workers

  // The walk's own.
  bool started = false;
  bool spins = false;  // the walk waits for a file awake at first (kSpinFor)
  bool all_named = false;
  std::uint64_t named = 0;            // jobs named in the ring
  QueuedFile here;                    // a file named while no worker reads
  const QueuedFile* given = nullptr;  // by Next, its CRC not yet asked for
  BlockBuffer own_buffer;             // for files read on the walk's thread
  Lent walk_lent;                     // large files that the walk opened

  std::stop_source stop;
  // Asked for once: each copy of a token counts itself in the state that
  // all the workers share.
  const std::stop_token stop_token = stop.get_token();
  std::vector<BlockBuffer> buffers;  // one per worker
  std::vector<std::thread> workers;

  // The jobs of the window, by sequence number: job s lives at s modulo
  // kFilesAhead, between the walk taking job s - kFilesAhead and the walk
  // taking job s.
  std::vector<QueueJob> ring;  // made when the workers start

  alignas(64) std::atomic<std::uint64_t> waited_for = kNoJob;  // the job the walk waits for

  // What the walk and the workers count, on cache lines of its own; what it
  // keeps under the mutex, beside the mutex.
  ReadOrder order;

  alignas(64) std::mutex mutex;
  std::condition_variable work_ready;  // the workers wait here
  std::condition_variable job_done;    // the walk waits here
  std::condition_variable duplicated;  // a lender waits here for its file
  unsigned idle = 0;                   // workers waiting for work
  bool stopping = false;
};

}  // namespace velt

#endif  // VELT_READING_QUEUE_STATE_H_
