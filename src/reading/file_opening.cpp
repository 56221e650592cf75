// Opening a file of the walk: a small one is read here, front to back; a
// large one is lent to the readers of its chunks.
#include <memory>
#include <mutex>

#include "reading/chunk_size.h"
#include "reading/queue_state.h"

namespace velt {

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
  if (JobAt(sequence).located) return OpenJob(sequence, buffer, lent);
  Finish(sequence);
  return 0;
}

std::uint64_t FileQueue::State::OpenJob(std::uint64_t sequence, std::uint8_t* buffer, Lent& lent) {
  QueueJob& job = JobAt(sequence);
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

}  // namespace velt
