// Reading one chunk of a large file, and joining the chunks' CRCs in order.
#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>

#include "checksum/crc_combine.h"
#include "reading/queue_state.h"

namespace velt {

void FileQueue::State::ReadChunk(std::uint64_t sequence, std::uint64_t chunk,
                                 std::uint8_t* buffer) {
  // The job stays live until this chunk is finished: it is done only then.
  QueueJob& job = JobAt(sequence);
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
