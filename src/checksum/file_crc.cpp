// Reading files for their CRC, on the walk's thread or on workers.
//
// Every file is read through pread-style reads at offsets into buffers that
// belong to one thread each. A file below kSplitSize is read front to back
// by one worker; a larger one is cut into aligned chunks (ChunkSize), each
// read by whichever worker is free and summed from a register of 0, and the
// chunk CRCs are joined in order: CRC(A.B) = CRC(A) * x^(8|B|) mod G XOR
// CRC0(B). Workers take the earliest work first (the chunks of a file
// opened before, then the next file to open), so the file that the walk
// waits for is the one being read.
//
// The jobs of the window live in a ring. The walk fills a job in and
// publishes it under the queue's mutex; the worker that claims it clears and
// writes its results and sets its done mark (the job's sequence number)
// last, and the walk reads the mark before it takes the results. The
// chunks of a large file are handed out and counted under the mutex, at
// most kChunksAhead past the first whose CRC is not yet joined, so that the
// memory for a file's chunks is the same whatever its size.
//
// A large file is the file as it was opened, never the name again: each
// reader of a chunk reads through a duplicate of the opener's file, taken
// on its own thread (a file is read and closed on the thread that opened
// it, since a worker's table of open files may be its own). The opener
// lends its file to the chunks' readers and closes it, on its own thread,
// once every reader that will ask for a duplicate has one.
#include "checksum/file_crc.h"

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
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "checksum/crc.h"
#include "checksum/crc_combine.h"

namespace velt {

namespace {

// The read size and the size of each thread's buffer: reads of 64 KiB to
// 1 MiB are about equally fast (doc/performance.md); 256 KiB stays inside
// the L2 cache, so the CRC reads the buffer hot, and 8 buffers take 2 MiB.
constexpr std::size_t kBlockSize = 256 * 1024;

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
// How far past the first chunk whose CRC is not yet joined chunks are handed
// out: four for each of the most threads, so that one slow chunk holds back
// none of the others until they are far ahead of it.
constexpr std::size_t kChunksAhead = 256;

std::uint64_t ChunkSize(std::uint64_t file_size, unsigned threads, bool cached) {
  const std::uint64_t chunks_each = cached ? 4 : 2;
  std::uint64_t size = kChunkSize;
  while (size < kLongestChunk && file_size / (2 * size) >= chunks_each * threads) size *= 2;
  return size;
}

// The window: files named ahead of the walk, and how many bytes of opened
// files the workers may have in hand before they open one more (the file
// that the walk waits for is always opened). The walk names files in
// batches and the workers claim them in runs, so that they meet at the
// queue's mutex, and wake each other, once for many files; the first batch
// is short, so that the workers start at once.
constexpr std::size_t kFilesAhead = 4096;
constexpr std::size_t kNamedAtOnce = 1024;
constexpr std::size_t kNamedFirst = 16;
constexpr std::uint64_t kClaimedAtOnce = 16;
constexpr std::uint64_t kBytesAhead = std::uint64_t{256} << 20;

// How often the walk looks for a Ctrl-Break while it waits for a file.
constexpr std::chrono::milliseconds kBreakPoll{20};

constexpr unsigned kDefaultThreads = 8;
constexpr unsigned kMaxThreads = 64;

// The end of a read that goes on to the file's end, wherever that has come
// to be.
constexpr std::uint64_t kToEnd = ~std::uint64_t{0};

// A thread's buffer starts on a page boundary. The kernel copies the page
// cache out with rep movsb, which runs several times slower into a buffer
// 16 bytes past a page boundary, where operator new puts a block of this
// size (doc/performance.md).
struct alignas(4096) Block {
  std::uint8_t bytes[kBlockSize];
};
using Buffer = std::unique_ptr<Block>;

Buffer MakeBuffer() {
  return Buffer(new Block);
}

// Carries crc over the bytes of file from offset up to end (kToEnd: to the
// file's end), block by block through buffer. Between blocks, should_stop()
// may end the reading early: false is returned then. A file that ends before
// size, the size it had when its reading began, is a read error at location:
// its CRC would be that of a part of it. One that grew is read on to its new
// end.
template <typename ShouldStop>
bool SumBlocks(BlockFile& file, std::string_view location, std::uint64_t size, std::uint64_t offset,
               std::uint64_t end, std::uint16_t& crc, std::uint8_t* buffer,
               ShouldStop&& should_stop) {
  for (;;) {
    if (should_stop()) return false;
    std::size_t want = kBlockSize;
    if (end != kToEnd) {
      if (offset >= end) return true;
      want = static_cast<std::size_t>(std::min<std::uint64_t>(want, end - offset));
    }
    const std::size_t got = file.ReadAt(offset, buffer, want);
    if (got == 0) {
      if (offset < size) throw IoError{dos_error::kDiskReadError, std::string(location)};
      return true;
    }
    crc = UpdateCrc(crc, buffer, got);
    offset += got;
    // A short read that reached the size seen at the open is the end: no
    // further read is needed to find it.
    if (end == kToEnd && got < want && offset == size) return true;
  }
}

// The whole file on this thread, with Ctrl-Break noticed between blocks.
std::uint16_t SumFileHere(Platform& platform, std::string_view path, std::uint8_t* buffer) {
  std::unique_ptr<BlockFileName> name = platform.LocateBlockFile(path);
  std::unique_ptr<BlockFile> file = name->Open();
  while (!file) {
    // Only a Ctrl-Break ends the wait for a file that another program holds.
    platform.CheckBreak();
    file = name->Open();
  }
  std::uint16_t crc = 0;
  SumBlocks(*file, path, file->Size(), 0, kToEnd, crc, buffer, [&] {
    platform.CheckBreak();
    return false;
  });
  file->Close();
  return crc;
}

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
  std::uint64_t count = 0;  // chunks

  // Under the queue's mutex.
  std::uint64_t handed = 0;    // chunks given to readers, from the first
  std::uint64_t finished = 0;  // chunks whose readers are done with them
  std::uint64_t joined = 0;    // chunks whose CRCs are in crc, from the first
  unsigned duplicating = 0;    // readers given a chunk without a duplicate yet
  bool failed = false;         // a chunk failed or was left unread
  std::uint16_t crc = 0;       // of the chunks joined
  // The CRCs of the chunks past those joined, at their number modulo
  // kChunksAhead, and whether each is in.
  std::uint16_t crcs[kChunksAhead] = {};
  bool in[kChunksAhead] = {};

  bool Room() const { return handed < count && handed < joined + kChunksAhead && !failed; }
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
  std::string path;                     // as the walk asks for it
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

// A piece of work: opening count jobs from first in turn (and reading each
// that is small), or reading one chunk of a large one.
struct Task {
  static constexpr std::uint64_t kOpen = ~std::uint64_t{0};
  std::uint64_t first = 0;
  std::uint64_t chunk = kOpen;
  std::uint64_t count = 0;
};

}  // namespace

std::uint16_t ComputeFileCrc(Platform& platform, std::string_view path) {
  Buffer buffer = MakeBuffer();
  return SumFileHere(platform, path, buffer->bytes);
}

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

struct FileCrcQueue::State {
  State(Platform& given_platform, LookAhead given_look_ahead, unsigned given_threads)
      : platform(given_platform),
        look_ahead(std::move(given_look_ahead)),
        threads(std::clamp(given_threads, 1u, kMaxThreads)) {}

  // --- On the walk's thread ---

  std::uint16_t Take(std::string_view path);
  std::uint16_t ReadHere(std::string_view path);
  std::uint8_t* OwnBuffer();
  bool ClaimHere(std::uint64_t sequence);
  std::uint16_t ReadOnAlone(std::string_view path);
  void NameMore();
  void StartWorkers();
  void StopWorkers();
  Job& JobAt(std::uint64_t sequence) { return ring[sequence % kFilesAhead]; }

  // --- Under the mutex ---

  bool TakeTask(Task& task);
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
  LookAhead look_ahead;
  std::atomic<unsigned> threads;  // set by the walk, read by the workers

  // The walk's own.
  bool started = false;
  bool all_named = false;
  Buffer own_buffer;  // for files read on the walk's thread
  Lent walk_lent;     // large files that the walk opened

  std::stop_source stop;
  // Asked for once: each copy of a token counts itself in the state that
  // all the workers share.
  const std::stop_token stop_token = stop.get_token();
  std::vector<Buffer> buffers;  // one per worker
  std::vector<std::thread> workers;

  // The jobs of the window, by sequence number: job s lives at s modulo
  // kFilesAhead, between the walk taking job s - kFilesAhead and the walk
  // taking job s. taken <= first_waiting <= named.
  std::vector<Job> ring;  // made when the workers start

  // What the walk writes for every file (and the workers read once for a
  // run of files), what the workers read for every file, what every worker
  // adds to, and what the mutex guards lie on cache lines of their own,
  // apart from the fields above that are only read: a line written by one
  // thread and read by the others moves between them at every write.
  alignas(64) std::atomic<std::uint64_t> taken = 0;  // the next job that the walk takes
  std::atomic<std::uint64_t> bytes_taken = 0;        // sizes of the opened jobs taken

  alignas(64) std::atomic<std::uint64_t> waited_for = kNoJob;  // the job the walk waits for

  // Sizes of the opened jobs, added by each worker once for a run of them.
  // It may lag behind bytes_taken for a moment.
  alignas(64) std::atomic<std::uint64_t> bytes_opened = 0;

  alignas(64) std::mutex mutex;
  std::condition_variable work_ready;  // the workers wait here
  std::condition_variable job_done;    // the walk waits here
  std::condition_variable duplicated;  // a lender waits here for its file
  std::uint64_t named = 0;             // jobs published to the workers
  std::uint64_t first_waiting = 0;     // the first job that no worker has claimed
  std::uint64_t bytes_taken_seen = 0;  // bytes_taken as last read, no more than it is now
  std::vector<std::uint64_t> chunked;  // opened jobs with chunks left to hand out
  unsigned idle = 0;                   // workers waiting for work
  bool stopping = false;
};

FileCrcQueue::FileCrcQueue(Platform& platform, LookAhead look_ahead, unsigned threads)
    : state_(std::make_unique<State>(platform, std::move(look_ahead), threads)) {}

FileCrcQueue::~FileCrcQueue() {
  state_->StopWorkers();
}

std::uint16_t FileCrcQueue::ComputeFileCrc(std::string_view path) {
  return state_->Take(path);
}

std::uint8_t* FileCrcQueue::State::OwnBuffer() {
  if (!own_buffer) own_buffer = MakeBuffer();
  return own_buffer->bytes;
}

std::uint16_t FileCrcQueue::State::ReadHere(std::string_view path) {
  return SumFileHere(platform, path, OwnBuffer());
}

bool FileCrcQueue::State::ClaimHere(std::uint64_t sequence) {
  std::lock_guard lock(mutex);
  if (first_waiting != sequence || sequence >= named) return false;
  first_waiting = sequence + 1;
  return true;
}

std::uint16_t FileCrcQueue::State::ReadOnAlone(std::string_view path) {
  // The workers were stopped for a Ctrl-Break that is no longer pending:
  // this thread reads the rest of the walk itself.
  StopWorkers();
  threads.store(1, std::memory_order_relaxed);
  return ReadHere(path);
}

void FileCrcQueue::State::StartWorkers() {
  started = true;
  // Workers are a help, never a need: without the memory or the threads
  // for them, those started do the work, or none and this thread reads
  // every file itself, as with one thread.
  try {
    ring = std::vector<Job>(kFilesAhead);
    chunked.reserve(ring.size());
    buffers.reserve(threads.load(std::memory_order_relaxed));
    workers.reserve(threads.load(std::memory_order_relaxed));
  } catch (const std::bad_alloc&) {
    ring = std::vector<Job>();
    chunked = std::vector<std::uint64_t>();
    buffers = std::vector<Buffer>();
    threads.store(1, std::memory_order_relaxed);
    return;
  }
  for (unsigned i = 0; i < threads.load(std::memory_order_relaxed); ++i) {
    try {
      buffers.push_back(MakeBuffer());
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
    chunked = std::vector<std::uint64_t>();
    buffers = std::vector<Buffer>();
    threads.store(1, std::memory_order_relaxed);
    return;
  }
  // Read by the workers started, which may be at work already.
  threads.store(static_cast<unsigned>(workers.size()), std::memory_order_relaxed);
}

void FileCrcQueue::State::StopWorkers() {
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

void FileCrcQueue::State::NameMore() {
  // In batches, so that the workers are woken once for many files.
  std::uint64_t end = named;  // only this thread changes it
  for (;;) {
    const std::uint64_t begin = end;
    const std::size_t batch = begin == taken ? kNamedFirst : kNamedAtOnce;
    if (all_named || begin + batch > taken + kFilesAhead) break;
    while (end < begin + batch) {
      Job& job = JobAt(end);
      if (!look_ahead(job.path)) {
        all_named = true;
        break;
      }
      try {
        job.name = platform.LocateBlockFile(job.path);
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
    bool wake = false;
    {
      std::lock_guard lock(mutex);
      named = end;
      wake = idle > 0;
    }
    // One worker: it wakes the next while work is left (Work), so that the
    // walk, which the run waits for, pays for one wake, not for all.
    if (wake) work_ready.notify_one();
  }
}

std::uint16_t FileCrcQueue::State::Take(std::string_view path) {
  if (threads.load(std::memory_order_relaxed) <= 1) return ReadHere(path);
  if (!started) {
    StartWorkers();
    if (threads.load(std::memory_order_relaxed) <= 1) return ReadHere(path);
  }
  NameMore();

  const std::uint64_t sequence = taken.load(std::memory_order_relaxed);
  Job& job = JobAt(sequence);
  if (sequence == named || job.path != path) {
    // Not the file that the look-ahead named next.
    return ReadHere(path);
  }
  if (!job.Done(sequence, std::memory_order_acquire) && ClaimHere(sequence)) {
    // No worker had come to it yet: read here rather than wait for one.
    bytes_opened.fetch_add(Claimed(sequence, OwnBuffer(), walk_lent), std::memory_order_relaxed);
  }
  if (!job.Done(sequence, std::memory_order_acquire)) {
    waited_for.store(sequence);
    while (!job.Done(sequence)) {
      {
        std::unique_lock lock(mutex);
        // Workers held back by the window of bytes open this job now.
        if (first_waiting <= sequence) work_ready.notify_all();
        job_done.wait_for(lock, kBreakPoll, [&] { return job.Done(sequence); });
      }
      if (!job.Done(sequence) && platform.BreakPending()) {
        // The workers end their reading at once; the walk shows "^C" and
        // stops the run.
        waited_for.store(kNoJob);
        stop.request_stop();
        platform.CheckBreak();
        return ReadOnAlone(path);
      }
    }
    waited_for.store(kNoJob);
  }

  // The job is the walk's again: what it gives is taken, and its name
  // let go. The results stay until the job that lives here next clears them.
  const std::uint16_t crc = job.crc;
  const std::exception_ptr error = job.error;
  const bool stopped = job.stopped;
  bytes_taken.store(bytes_taken.load(std::memory_order_relaxed) + job.size,
                    std::memory_order_relaxed);
  job.name.reset();
  taken.store(sequence + 1, std::memory_order_relaxed);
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
    return ReadOnAlone(path);
  }
  return crc;
}

bool FileCrcQueue::State::TakeTask(Task& task) {
  // A file opened before the next one to open comes first: its chunks, the
  // earliest file's first.
  auto earliest = chunked.end();
  for (auto it = chunked.begin(); it != chunked.end(); ++it) {
    if ((earliest == chunked.end() || *it < *earliest) && JobAt(*it).chunks->Room()) earliest = it;
  }
  if (earliest != chunked.end()) {
    ChunkedRead& read = *JobAt(*earliest).chunks;
    task = {*earliest, read.handed++, 1};
    ++read.duplicating;
    if (read.handed == read.count) chunked.erase(earliest);
    return true;
  }
  if (first_waiting >= named) return false;
  // Past the window of bytes, only the job that the walk takes next is
  // opened, and alone.
  std::uint64_t count = 1;
  // The walk's count is read again only when the one read last says that
  // the window is full: it only grows, and the walk's line stays its own.
  const std::uint64_t opened = bytes_opened.load(std::memory_order_relaxed);
  if (opened >= bytes_taken_seen + kBytesAhead) {
    bytes_taken_seen = bytes_taken.load(std::memory_order_relaxed);
  }
  if (opened < bytes_taken_seen + kBytesAhead) {
    // A run of jobs, so that the workers meet here less often, but short
    // enough that every worker has some.
    const unsigned workers_now = threads.load(std::memory_order_relaxed);
    count =
        std::clamp<std::uint64_t>((named - first_waiting) / (2 * workers_now), 1, kClaimedAtOnce);
  } else if (first_waiting != taken.load(std::memory_order_relaxed)) {
    return false;
  }
  task = {first_waiting, Task::kOpen, count};
  first_waiting += count;
  return true;
}

void FileCrcQueue::State::Work(std::uint8_t* buffer) {
  Lent lent;  // large files that this worker opened
  std::unique_lock lock(mutex);
  for (;;) {
    if (!lent.empty()) GiveBack(lent, lock, false);
    Task task;
    while (!stopping && !stop.stop_requested() && !TakeTask(task)) {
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
    const bool wake = idle > 0 && first_waiting < named;
    lock.unlock();
    if (wake) work_ready.notify_one();
    if (task.chunk == Task::kOpen) {
      std::uint64_t opened = 0;
      for (std::uint64_t s = task.first; s < task.first + task.count; ++s) {
        if (stop.stop_requested()) break;
        opened += Claimed(s, buffer, lent);
      }
      bytes_opened.fetch_add(opened, std::memory_order_relaxed);
    } else {
      ReadChunk(task.first, task.chunk, buffer);
    }
    lock.lock();
  }
}

bool FileCrcQueue::State::Returnable(const ChunkedRead& read) const {
  // No reader has a chunk without its duplicate, and none will get one.
  return read.duplicating == 0 &&
         (read.handed == read.count || read.failed || stopping || stop.stop_requested());
}

std::size_t FileCrcQueue::State::SortOutReturnable(Lent& lent) const {
  return static_cast<std::size_t>(
      std::partition(lent.begin(), lent.end(),
                     [this](const auto& read) { return !Returnable(*read); }) -
      lent.begin());
}

void FileCrcQueue::State::GiveBack(Lent& lent, std::unique_lock<std::mutex>& lock, bool all) {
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

void FileCrcQueue::State::Finish(std::uint64_t sequence) {
  JobAt(sequence).done.store(sequence);
  // Nothing of the job is touched from here on: it is the walk's.
  if (waited_for.load() == sequence) {
    std::lock_guard lock(mutex);
    job_done.notify_one();
  }
}

std::uint64_t FileCrcQueue::State::Claimed(std::uint64_t sequence, std::uint8_t* buffer,
                                           Lent& lent) {
  // A job whose name found no file holds its error already.
  if (JobAt(sequence).name) return OpenJob(sequence, buffer, lent);
  Finish(sequence);
  return 0;
}

std::uint64_t FileCrcQueue::State::OpenJob(std::uint64_t sequence, std::uint8_t* buffer,
                                           Lent& lent) {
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
      chunks->count = (job.size - 1) / chunks->chunk_size + 1;
      chunks->lent = std::move(file);
      lent.push_back(chunks);
    } else {
      job.stopped = !SumBlocks(*file, job.path, job.size, 0, kToEnd, job.crc, buffer,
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
  bytes_opened.fetch_add(size, std::memory_order_relaxed);
  std::lock_guard lock(mutex);
  job.chunks = std::move(chunks);
  chunked.push_back(sequence);  // within the capacity reserved
  work_ready.notify_all();
  return 0;
}

void FileCrcQueue::State::ReadChunk(std::uint64_t sequence, std::uint64_t chunk,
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
    if (--read.duplicating == 0) duplicated.notify_all();
  }
  if (file) {
    try {
      stopped = !SumBlocks(*file, job.path, read.size, begin, end, crc, buffer,
                           [this] { return ShouldStop(); });
    } catch (...) {
      error = std::current_exception();
    }
  }

  std::unique_lock lock(mutex);
  ++read.finished;
  if (error && !job.error) job.error = error;
  job.stopped = job.stopped || stopped;
  if ((job.error || job.stopped) && !read.failed) {
    // No more of a file that failed is read.
    read.failed = true;
    if (read.handed < read.count)
      chunked.erase(std::find(chunked.begin(), chunked.end(), sequence));
  }
  if (!read.failed) JoinChunk(read, chunk, crc);
  const bool last = read.finished == read.handed && (read.failed || read.handed == read.count);
  if (!last) {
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
      job.stopped = !SumBlocks(*file, job.path, read.size, read.size, kToEnd, job.crc, buffer,
                               [this] { return ShouldStop(); });
      if (!job.stopped) file->Close();
    } catch (...) {
      job.error = std::current_exception();
    }
  }
  file.reset();
  Finish(sequence);
}

void FileCrcQueue::State::JoinChunk(ChunkedRead& read, std::uint64_t chunk, std::uint16_t crc) {
  // Under the mutex. The chunks' CRCs join in order, as soon as each is in.
  read.crcs[chunk % kChunksAhead] = crc;
  read.in[chunk % kChunksAhead] = true;
  const std::uint64_t joined_before = read.joined;
  while (read.joined < read.handed && read.in[read.joined % kChunksAhead]) {
    const std::size_t place = read.joined % kChunksAhead;
    const std::uint64_t length =
        std::min(read.chunk_size, read.size - read.joined * read.chunk_size);
    read.crc = CombineCrc(read.crc, read.crcs[place], length);
    read.in[place] = false;
    ++read.joined;
  }
  // Room again for chunks that workers waited for.
  const bool was_full = read.handed == joined_before + kChunksAhead;
  if (was_full && read.joined != joined_before && read.handed < read.count && idle > 0) {
    work_ready.notify_all();
  }
}

}  // namespace velt
