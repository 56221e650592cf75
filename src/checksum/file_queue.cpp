// Reading the files of a walk on workers, ahead of the walk.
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
#include "checksum/file_queue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <new>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "checksum/crc_combine.h"
#include "checksum/file_crc.h"
#include "checksum/read_order.h"

namespace velt {

namespace {

// Large files are read in chunks, on chunk boundaries: of kChunkSize, or as
// many times that (a power of two, up to kLongestChunk) as leaves two chunks
// for each thread, four when the file looks cached. Each chunk is one stream
// for the kernel's read-ahead, so long chunks keep a file that is not cached
// as fast to read as one sequential loop; on a cached file more chunks even
// out the threads' ends (doc/performance.md).
constexpr std::uint64_t kChunkSize = std::uint64_t{4} << 20;
constexpr std::uint64_t kLongestChunk = std::uint64_t{64} << 20;
// Files of at least this size are read in chunks.
constexpr std::uint64_t kSplitSize = 2 * kChunkSize;

std::uint64_t ChunkSize(std::uint64_t file_size, unsigned threads, bool cached) {
  const std::uint64_t chunks_each = cached ? 4 : 2;
  std::uint64_t size = kChunkSize;
  while (size < kLongestChunk && file_size / (2 * size) >= chunks_each * threads) size *= 2;
  return size;
}

// How often the walk looks for a Ctrl-Break while it waits for a file.
constexpr std::chrono::milliseconds kBreakPoll{20};

constexpr unsigned kDefaultThreads = 8;
constexpr unsigned kMaxThreads = 64;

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
struct Job {
  QueuedFile file;                      // as the source named it
  std::unique_ptr<BlockFileName> name;  // null when the name found no file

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

}  // namespace

unsigned FileCrcThreads(Platform& platform) {
  std::string text = platform.EnvironmentVariable("VELT_THREADS");
  unsigned value = 0;
  bool valid = !text.empty();
  for (char c : text) {
    valid = valid && c >= '0' && c <= '9' && value <= kMaxThreads;
    if (valid) value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (valid && value >= 1 && value <= kMaxThreads) return value;
  return std::clamp(platform.ProcessorCount(), 1u, kDefaultThreads);
}

struct FileQueue::State {
  State(Platform& given_platform, Source given_source, unsigned given_threads)
      : platform(given_platform),
        source(std::move(given_source)),
        threads(std::clamp(given_threads, 1u, kMaxThreads)) {}

  // --- On the walk's thread ---

  const QueuedFile* Next();
  std::uint16_t Crc();
  void PassOver();
  std::uint16_t Take(std::uint64_t sequence);
  std::uint8_t* OwnBuffer();
  std::uint16_t ReadHere(std::string_view path);
  std::uint16_t ReadOnAlone(std::uint64_t sequence);
  void NameMore();
  void StartWorkers();
  void StopWorkers();
  Job& JobAt(std::uint64_t sequence) { return ring[sequence % ReadOrder::kFilesAhead]; }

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
  std::vector<Job> ring;  // made when the workers start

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

FileQueue::FileQueue(Platform& platform, Source source, unsigned threads)
    : state_(std::make_unique<State>(platform, std::move(source), threads)) {}

FileQueue::~FileQueue() {
  state_->StopWorkers();
}

const QueuedFile* FileQueue::Next() {
  return state_->Next();
}

std::uint16_t FileQueue::Crc() {
  return state_->Crc();
}

const QueuedFile* FileQueue::State::Next() {
  if (given) PassOver();
  if (!started) StartWorkers();
  if (threads.load(std::memory_order_relaxed) > 1) NameMore();
  // Files named in the ring come first, also those left when the workers
  // stopped; then, with no worker, the source names one at a time.
  if (order.Taken() < named) {
    given = &JobAt(order.Taken()).file;
  } else if (!all_named && source(here)) {
    given = &here;
  } else {
    all_named = true;
  }
  return given;
}

std::uint16_t FileQueue::State::Crc() {
  const QueuedFile* file = given;
  given = nullptr;
  if (file == nullptr) return 0;  // nothing was given to read
  if (file == &here) return ReadHere(here.path);
  if (threads.load(std::memory_order_relaxed) > 1) return Take(order.Taken());
  // Named before the workers stopped, and read here now.
  Job& job = JobAt(order.Taken());
  job.name.reset();
  order.TakeBack(0);
  return ReadHere(job.file.path);
}

void FileQueue::State::PassOver() {
  // Read all the same, so that the files after it keep their places; what
  // it gives is no one's. A Ctrl-Break still stops the run.
  if (given == &here) {
    given = nullptr;
    return;
  }
  try {
    Crc();
  } catch (const IoError&) {
  }
}

std::uint8_t* FileQueue::State::OwnBuffer() {
  if (!own_buffer) own_buffer = MakeBlockBuffer();
  return own_buffer->bytes;
}

std::uint16_t FileQueue::State::ReadHere(std::string_view path) {
  return ComputeFileCrc(platform, path, OwnBuffer());
}

std::uint16_t FileQueue::State::ReadOnAlone(std::uint64_t sequence) {
  // The workers were stopped for a Ctrl-Break that is no longer pending:
  // this thread reads this file and the rest of the walk itself.
  StopWorkers();
  threads.store(1, std::memory_order_relaxed);
  Job& job = JobAt(sequence);
  if (order.Taken() == sequence) {
    job.name.reset();
    order.TakeBack(0);
  }
  return ReadHere(job.file.path);
}

void FileQueue::State::StartWorkers() {
  started = true;
  if (threads.load(std::memory_order_relaxed) <= 1) return;
  // Workers are a help, never a need: without the memory or the threads
  // for them, those started do the work, or none and this thread reads
  // every file itself, as with one thread.
  // The room for every worker is made first: a thread started is never
  // let go for want of a place to keep it.
  bool room = true;
  try {
    ring = std::vector<Job>(ReadOrder::kFilesAhead);
    buffers.reserve(threads.load(std::memory_order_relaxed));
    workers.reserve(threads.load(std::memory_order_relaxed));
  } catch (const std::bad_alloc&) {
    room = false;
  }
  if (!room || !order.Reserve()) {
    ring = std::vector<Job>();
    order.Release();
    buffers = std::vector<BlockBuffer>();
    workers = std::vector<std::thread>();
    threads.store(1, std::memory_order_relaxed);
    return;
  }
  for (unsigned i = 0; i < threads.load(std::memory_order_relaxed); ++i) {
    try {
      buffers.push_back(MakeBlockBuffer());
      workers.push_back(platform.StartWorker([this, buffer = buffers[i]->bytes] { Work(buffer); }));
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  if (workers.empty()) {
    // The memory made for them goes back, for the buffer of this thread.
    ring = std::vector<Job>();
    order.Release();
    buffers = std::vector<BlockBuffer>();
    threads.store(1, std::memory_order_relaxed);
    return;
  }
  // Read by the workers started, which may be at work already.
  threads.store(static_cast<unsigned>(workers.size()), std::memory_order_relaxed);
}

void FileQueue::State::StopWorkers() {
  {
    std::lock_guard lock(mutex);
    stopping = true;
  }
  stop.request_stop();
  work_ready.notify_all();
  for (std::thread& worker : workers) worker.join();
  workers.clear();
  // No reader is left to duplicate what the walk lent: it closes here, on
  // the thread that opened it.
  for (const std::shared_ptr<ChunkedRead>& read : walk_lent) read->lent.reset();
  walk_lent.clear();
}

void FileQueue::State::NameMore() {
  // In batches, so that the workers are woken once for many files.
  std::uint64_t end = named;
  while (!all_named) {
    const std::size_t batch = order.Batch(end);
    if (batch == 0) break;
    const std::uint64_t begin = end;
    while (end < begin + batch) {
      Job& job = JobAt(end);
      if (!source(job.file)) {
        all_named = true;
        break;
      }
      try {
        job.name = platform.LocateBlockFile(job.file.path);
      } catch (...) {
        // The worker that claims it only marks it done: the walk takes it
        // back from that worker as any other, not while the worker may
        // still look at it.
        job.ClearResults();
        job.error = std::current_exception();
      }
      ++end;
    }
    if (end == begin) break;
    named = end;
    bool wake = false;
    {
      std::lock_guard lock(mutex);
      order.Publish(end);
      wake = idle > 0;
    }
    // One worker: it wakes the next while work is left (Work), so that the
    // walk, which the run waits for, pays for one wake, not for all.
    if (wake) work_ready.notify_one();
  }
}

std::uint16_t FileQueue::State::Take(std::uint64_t sequence) {
  Job& job = JobAt(sequence);
  bool claimed = false;
  if (!job.Done(sequence, std::memory_order_acquire)) {
    std::lock_guard lock(mutex);
    claimed = order.ClaimForWalk(sequence);
  }
  if (claimed) {
    // No worker had come to it yet: read here rather than wait for one.
    order.Opened(Claimed(sequence, OwnBuffer(), walk_lent));
  }
  if (!job.Done(sequence, std::memory_order_acquire)) {
    waited_for.store(sequence);
    while (!job.Done(sequence)) {
      {
        std::unique_lock lock(mutex);
        // Workers held back by the window of bytes open this job now.
        if (order.Unclaimed(sequence)) work_ready.notify_all();
        job_done.wait_for(lock, kBreakPoll, [&] { return job.Done(sequence); });
      }
      if (!job.Done(sequence) && platform.BreakPending()) {
        // The workers end their reading at once; the walk shows "^C" and
        // stops the run.
        waited_for.store(kNoJob);
        stop.request_stop();
        platform.CheckBreak();
        return ReadOnAlone(sequence);
      }
    }
    waited_for.store(kNoJob);
  }

  // The job is the walk's again: what it gives is taken, and its name
  // let go. The results stay until the job that lives here next clears them.
  const std::uint16_t crc = job.crc;
  const std::exception_ptr error = job.error;
  const bool stopped = job.stopped;
  job.name.reset();
  order.TakeBack(job.size);
  if (!walk_lent.empty()) {
    // The job was done, so every reader of a file that the walk lent for
    // it has its duplicate.
    std::unique_lock lock(mutex);
    GiveBack(walk_lent, lock, false);
  }

  if (error) std::rethrow_exception(error);
  if (stopped) {
    // Left unread for a Ctrl-Break, which stops the run here.
    platform.CheckBreak();
    return ReadOnAlone(sequence);
  }
  return crc;
}

void FileQueue::State::Work(std::uint8_t* buffer) {
  Lent lent;  // large files that this worker opened
  std::unique_lock lock(mutex);
  for (;;) {
    if (!lent.empty()) GiveBack(lent, lock, false);
    ReadTask task;
    while (!stopping && !stop.stop_requested() &&
           !order.Take(task, threads.load(std::memory_order_relaxed))) {
      ++idle;
      work_ready.wait(lock);
      --idle;
      if (!lent.empty()) GiveBack(lent, lock, false);
    }
    if (task.count == 0) {
      // A reader handed a chunk before the stop may be about to duplicate
      // a file lent from here.
      GiveBack(lent, lock, true);
      return;
    }
    // More than this worker's share is waiting: the next idle one is woken
    // here, by a worker, rather than by the walk (NameMore).
    const bool wake = idle > 0 && order.Waiting();
    lock.unlock();
    if (wake) work_ready.notify_one();
    if (task.chunk == ReadTask::kOpen) {
      std::uint64_t opened = 0;
      for (std::uint64_t s = task.first; s < task.first + task.count; ++s) {
        if (stop.stop_requested()) break;
        opened += Claimed(s, buffer, lent);
      }
      order.Opened(opened);
    } else {
      ReadChunk(task.first, task.chunk, buffer);
    }
    lock.lock();
  }
}

bool FileQueue::State::Returnable(const ChunkedRead& read) const {
  // No reader has a chunk without its duplicate, and none will get one.
  const ChunkTally& tally = read.tally;
  return tally.duplicating == 0 &&
         (tally.handed == tally.count || tally.failed || stopping || stop.stop_requested());
}

std::size_t FileQueue::State::SortOutReturnable(Lent& lent) const {
  return static_cast<std::size_t>(
      std::partition(lent.begin(), lent.end(),
                     [this](const auto& read) { return !Returnable(*read); }) -
      lent.begin());
}

void FileQueue::State::GiveBack(Lent& lent, std::unique_lock<std::mutex>& lock, bool all) {
  // Under the mutex, which is let go while the files close: the last close
  // of a file deleted meanwhile may take a while.
  if (all) {
    duplicated.wait(lock, [&] { return SortOutReturnable(lent) == 0; });
  }
  const std::size_t kept = SortOutReturnable(lent);
  if (kept == lent.size()) return;
  lock.unlock();
  // The CRCs were read through the duplicates: the closing of these tells
  // nothing of the files' bytes.
  for (std::size_t i = kept; i < lent.size(); ++i) lent[i]->lent.reset();
  lent.erase(lent.begin() + static_cast<std::ptrdiff_t>(kept), lent.end());
  lock.lock();
}

void FileQueue::State::Finish(std::uint64_t sequence) {
  JobAt(sequence).done.store(sequence);
  // Nothing of the job is touched from here on: it is the walk's.
  if (waited_for.load() == sequence) {
    std::lock_guard lock(mutex);
    job_done.notify_one();
  }
}

std::uint64_t FileQueue::State::Claimed(std::uint64_t sequence, std::uint8_t* buffer, Lent& lent) {
  // A job whose name found no file holds its error already.
  if (JobAt(sequence).name) return OpenJob(sequence, buffer, lent);
  Finish(sequence);
  return 0;
}

std::uint64_t FileQueue::State::OpenJob(std::uint64_t sequence, std::uint8_t* buffer, Lent& lent) {
  Job& job = JobAt(sequence);
  job.ClearResults();
  std::unique_ptr<BlockFile> file;
  std::shared_ptr<ChunkedRead> chunks;
  try {
    file = job.name->Open(stop_token);
    if (!file) {
      job.stopped = true;
    } else if ((job.size = file->Size()) >= kSplitSize) {
      // Lent to the chunks' readers, and closed here once they have their
      // duplicates.
      chunks = std::make_shared<ChunkedRead>();
      chunks->size = job.size;
      chunks->chunk_size =
          ChunkSize(job.size, threads.load(std::memory_order_relaxed), file->LooksCached());
      chunks->tally.sequence = sequence;
      chunks->tally.count = (job.size - 1) / chunks->chunk_size + 1;
      chunks->lent = std::move(file);
      lent.push_back(chunks);
    } else {
      job.stopped = !SumBlocks(*file, job.file.path, job.size, 0, kToEnd, job.crc, buffer,
                               [this] { return ShouldStop(); });
      if (!job.stopped) file->Close();
    }
  } catch (...) {
    job.error = std::current_exception();
    chunks.reset();
  }
  // Read from the job before it may go back to the walk.
  const std::uint64_t size = job.size;
  if (!chunks) {
    file.reset();
    Finish(sequence);
    return size;
  }
  // A large file counts at once, before its chunks are handed out.
  order.Opened(size);
  std::lock_guard lock(mutex);
  job.chunks = std::move(chunks);
  order.AddChunked(job.chunks->tally);
  work_ready.notify_all();
  return 0;
}

void FileQueue::State::ReadChunk(std::uint64_t sequence, std::uint64_t chunk,
                                 std::uint8_t* buffer) {
  // The job stays live until this chunk is finished: it is done only then.
  Job& job = JobAt(sequence);
  ChunkedRead& read = *job.chunks;
  const std::uint64_t begin = chunk * read.chunk_size;
  const std::uint64_t end = std::min(read.size, begin + read.chunk_size);
  std::uint16_t crc = 0;
  std::exception_ptr error;
  bool stopped = false;
  std::unique_ptr<BlockFile> file;
  try {
    file = read.lent->Duplicate();
  } catch (...) {
    error = std::current_exception();
  }
  {
    std::lock_guard lock(mutex);
    if (--read.tally.duplicating == 0) duplicated.notify_all();
  }
  if (file) {
    try {
      stopped = !SumBlocks(*file, job.file.path, read.size, begin, end, crc, buffer,
                           [this] { return ShouldStop(); });
    } catch (...) {
      error = std::current_exception();
    }
  }

  std::unique_lock lock(mutex);
  ++read.tally.finished;
  if (error && !job.error) job.error = error;
  job.stopped = job.stopped || stopped;
  // No more of a file that failed is read.
  if (job.error || job.stopped) order.Fail(read.tally);
  if (!read.tally.failed) JoinChunk(read, chunk, crc);
  if (!read.tally.Complete()) {
    lock.unlock();
    // The bytes of this chunk are read: a failure to close this duplicate
    // tells nothing of them.
    file.reset();
    return;
  }

  // The last chunk is in: this worker alone reads, on its duplicate, what
  // the file has gained since it was opened.
  lock.unlock();
  if (!job.error && !job.stopped) {
    job.crc = read.crc;
    try {
      job.stopped = !SumBlocks(*file, job.file.path, read.size, read.size, kToEnd, job.crc, buffer,
                               [this] { return ShouldStop(); });
      if (!job.stopped) file->Close();
    } catch (...) {
      job.error = std::current_exception();
    }
  }
  file.reset();
  Finish(sequence);
}

void FileQueue::State::JoinChunk(ChunkedRead& read, std::uint64_t chunk, std::uint16_t crc) {
  // Under the mutex. The chunks' CRCs join in order, as soon as each is in.
  ChunkTally& tally = read.tally;
  read.crcs[chunk % kChunksAhead] = crc;
  read.in[chunk % kChunksAhead] = true;
  const std::uint64_t joined_before = tally.joined;
  while (tally.joined < tally.handed && read.in[tally.joined % kChunksAhead]) {
    const std::size_t place = tally.joined % kChunksAhead;
    const std::uint64_t length =
        std::min(read.chunk_size, read.size - tally.joined * read.chunk_size);
    read.crc = CombineCrc(read.crc, read.crcs[place], length);
    read.in[place] = false;
    ++tally.joined;
  }
  // Room again for chunks that workers waited for.
  const bool was_full = tally.handed == joined_before + kChunksAhead;
  if (was_full && tally.joined != joined_before && tally.handed < tally.count && idle > 0) {
    work_ready.notify_all();
  }
}

}  // namespace velt
