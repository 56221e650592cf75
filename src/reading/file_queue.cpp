// The walk's side of the file queue: naming the files ahead of the walk,
// taking each one's CRC at its turn, and reading on alone.
#include "reading/file_queue.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <string_view>

#include "base/cpu_relax.h"
#include "reading/queue_state.h"

namespace velt {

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
  if (file == &here) return ReadHere(here);
  if (threads.load(std::memory_order_relaxed) > 1) return Take(order.Taken());
  // Named before the workers stopped, and read here now.
  QueueJob& job = JobAt(order.Taken());
  order.TakeBack(0);
  return ReadHere(job.file);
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

std::uint16_t FileQueue::State::ReadHere(const QueuedFile& file) {
  if (file.read_early) {
    if (file.early.error) std::rethrow_exception(file.early.error);
    return file.early.crc;
  }
  return ComputeFileCrc(platform, file.path, OwnBuffer());
}

std::uint16_t FileQueue::State::ReadOnAlone(std::uint64_t sequence) {
  // The workers were stopped for a Ctrl-Break that is no longer pending:
  // this thread reads this file and the rest of the walk itself.
  StopWorkers();
  threads.store(1, std::memory_order_relaxed);
  QueueJob& job = JobAt(sequence);
  if (order.Taken() == sequence) order.TakeBack(0);
  return ReadHere(job.file);
}

void FileQueue::State::NameMore() {
  // In batches, so that the workers are woken once for many files.
  std::uint64_t end = named;
  while (!all_named) {
    const std::size_t batch = order.Batch(end);
    if (batch == 0) break;
    const std::uint64_t begin = end;
    while (end < begin + batch) {
      QueueJob& job = JobAt(end);
      if (!source(job.file)) {
        all_named = true;
        break;
      }
      if (job.file.read_early) {
        // Its worker only marks it done, as for a name that found no file.
        job.located = false;
        job.ClearResults();
        job.crc = job.file.early.crc;
        job.error = job.file.early.error;
        ++end;
        continue;
      }
      try {
        job.located = false;
        platform.LocateBlockFileInto(job.file.path, job.name);
        job.located = true;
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
  QueueJob& job = JobAt(sequence);
  bool claimed = false;
  if (!job.Done(sequence, std::memory_order_acquire)) {
    std::lock_guard lock(mutex);
    claimed = order.ClaimForWalk(sequence);
  }
  if (claimed) {
    // No worker had come to it yet: read here rather than wait for one.
    order.Opened(Claimed(sequence, OwnBuffer(), walk_lent));
  }
  if (spins && !job.Done(sequence, std::memory_order_acquire)) {
    // Its worker is at it: the walk looks again for a moment before it
    // sleeps, which spares them both a trip through the kernel.
    const auto until = std::chrono::steady_clock::now() + kSpinFor;
    do {
      for (int i = 0; i < 64 && !job.Done(sequence, std::memory_order_acquire); ++i) CpuRelax();
    } while (!job.Done(sequence, std::memory_order_acquire) &&
             std::chrono::steady_clock::now() < until);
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

  // The job is the walk's again: what it gives is taken. The results stay
  // until the job that lives here next clears them.
  const std::uint16_t crc = job.crc;
  const std::exception_ptr error = job.error;
  const bool stopped = job.stopped;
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

}  // namespace velt
