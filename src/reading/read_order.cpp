#include "reading/read_order.h"

#include <algorithm>
#include <new>

namespace velt {

bool ReadOrder::Reserve() {
  try {
    chunked_.reserve(kFilesAhead);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void ReadOrder::Release() {
  chunked_ = std::vector<ChunkTally*>();
}

void ReadOrder::TakeBack(std::uint64_t size) {
  // Only the walk writes these.
  bytes_taken_.store(bytes_taken_.load(std::memory_order_relaxed) + size,
                     std::memory_order_relaxed);
  taken_.store(taken_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

std::size_t ReadOrder::Batch(std::uint64_t named) const {
  const std::uint64_t taken = Taken();
  const std::size_t batch = named == taken ? kNamedFirst : kNamedAtOnce;
  return named + batch > taken + kFilesAhead ? 0 : batch;
}

bool ReadOrder::ClaimForWalk(std::uint64_t sequence) {
  if (first_waiting_ != sequence || sequence >= named_) return false;
  first_waiting_ = sequence + 1;
  return true;
}

bool ReadOrder::Take(ReadTask& task, unsigned workers) {
  // A file opened before the next one to open comes first: its chunks, the
  // earliest file's first.
  auto earliest = chunked_.end();
  for (auto it = chunked_.begin(); it != chunked_.end(); ++it) {
    if ((earliest == chunked_.end() || (*it)->sequence < (*earliest)->sequence) && (*it)->Room()) {
      earliest = it;
    }
  }
  if (earliest != chunked_.end()) {
    ChunkTally& tally = **earliest;
    task = {tally.sequence, tally.handed++, 1};
    ++tally.duplicating;
    if (tally.handed == tally.count) chunked_.erase(earliest);
    return true;
  }
  if (first_waiting_ >= named_) return false;
  // Past the window of bytes, only the file that the walk takes next is
  // opened, and alone.
  std::uint64_t count = 1;
  // The walk's count is read again only when the one read last says that
  // the window is full: it only grows, and the walk's line stays its own.
  const std::uint64_t opened = bytes_opened_.load(std::memory_order_relaxed);
  if (opened >= bytes_taken_seen_ + kBytesAhead) {
    bytes_taken_seen_ = bytes_taken_.load(std::memory_order_relaxed);
  }
  if (opened < bytes_taken_seen_ + kBytesAhead) {
    // A run of files, so that the workers meet here less often, but short
    // enough that every worker has some.
    count = std::clamp<std::uint64_t>((named_ - first_waiting_) / (2 * std::max(workers, 1u)), 1,
                                      kClaimedAtOnce);
  } else if (first_waiting_ != Taken()) {
    return false;
  }
  task = {first_waiting_, ReadTask::kOpen, count};
  first_waiting_ += count;
  return true;
}

void ReadOrder::AddChunked(ChunkTally& tally) {
  chunked_.push_back(&tally);  // within the capacity reserved
}

void ReadOrder::Fail(ChunkTally& tally) {
  if (tally.failed) return;
  tally.failed = true;
  if (tally.handed < tally.count) {
    chunked_.erase(std::find(chunked_.begin(), chunked_.end(), &tally));
  }
}

}  // namespace velt
