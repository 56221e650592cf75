// Starting the workers, with what is left when some cannot be made, and
// what each of them does until the queue stops.
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "reading/queue_state.h"
#include "reading/reader_threads.h"

namespace velt {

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
    ring = std::vector<QueueJob>(ReadOrder::kFilesAhead);
    buffers.reserve(threads.load(std::memory_order_relaxed));
    workers.reserve(threads.load(std::memory_order_relaxed));
  } catch (const std::bad_alloc&) {
    room = false;
  }
  if (!room || !order.Reserve()) {
    ring = std::vector<QueueJob>();
    order.Release();
    buffers = std::vector<BlockBuffer>();
    workers = std::vector<std::thread>();
    threads.store(1, std::memory_order_relaxed);
    return;
  }
  if (!StartReaderThreads(platform, threads.load(std::memory_order_relaxed), buffers, workers,
                          [this](std::uint8_t* buffer) { Work(buffer); })) {
    // The memory made for them goes back, for the buffer of this thread.
    ring = std::vector<QueueJob>();
    order.Release();
    buffers = std::vector<BlockBuffer>();
    threads.store(1, std::memory_order_relaxed);
    return;
  }
  // Read by the workers started, which may be at work already.
  threads.store(static_cast<unsigned>(workers.size()), std::memory_order_relaxed);
  // Only a processor that no worker needs is spent on waiting awake.
  spins = workers.size() < platform.ProcessorCount();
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

}  // namespace velt
