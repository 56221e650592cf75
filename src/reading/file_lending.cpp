// Giving back the large files lent to the readers of their chunks: each is
// closed on the thread that opened it, once no reader will ask for a
// duplicate of it any more.
#include <algorithm>
#include <cstddef>
#include <mutex>

#include "reading/queue_state.h"

namespace velt {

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

}  // namespace velt
