/*
 * Gathers listed names into batches and visits them on a second thread while the listing goes on.
 * Add fills a batch, Hand queues it under the mutex, and Run takes batches from the front, so
 * visits keep the listing's order. A thread is first asked for at the first full batch; a shorter
 * listing is visited inside Finish, which must follow the last Add.
 */
#include "platform/listing_pipeline.h"

#include <algorithm>
#include <utility>

namespace velt {

ListingPipeline::ListingPipeline(unsigned processors, ThreadStart start_thread, FolderVisit visit)
    : processors_(processors), start_thread_(std::move(start_thread)), visit_(std::move(visit)) {}

ListingPipeline::~ListingPipeline() {
  {
    std::lock_guard lock(mutex_);
    // Set before Stop, or the thread would visit the whole queue before the join returned.
    abandoned_ = true;
  }
  Stop();
}

void ListingPipeline::Add(std::string_view name, HostFileType type) {
  if (name.size() > kLongest) return;
  Entry& entry = filling_.emplace_back();
  std::copy(name.begin(), name.end(), entry.name);
  // A 12-byte name leaves no room for a terminator, so only the length marks its end.
  entry.length = static_cast<std::uint8_t>(name.size());
  entry.type = type;
  if (filling_.size() == kBatch) Hand();
}

void ListingPipeline::Finish() {
  if (worker_.joinable()) {
    Hand();
  } else {
    VisitAll(filling_);
  }
  Stop();
  // Stop has joined the thread, so failure_ is read without the lock.
  if (failure_) std::rethrow_exception(failure_);
}

void ListingPipeline::Start() {
  on_own_thread_ = true;
  if (processors_ < 2 || !start_thread_) return;
  try {
    worker_ = start_thread_([this] { Run(); });
  } catch (...) {
    // No thread to be had (none left, no memory for one): this thread
    // visits every entry, as with one processor.
  }
  on_own_thread_ = !worker_.joinable();
}

void ListingPipeline::Hand() {
  // on_own_thread_ stays true after a failed start, so later batches do not try again.
  if (!worker_.joinable() && !on_own_thread_) Start();
  if (!worker_.joinable()) {
    VisitAll(filling_);
    filling_.clear();
    return;
  }
  Batch next;
  // Reserved before filling_ is moved away: if memory runs out here, the gathered entries are
  // still in place.
  next.reserve(kBatch);
  {
    std::lock_guard lock(mutex_);
    // The thread stopped on a failure: nothing more is queued, and the
    // listing stops here with it.
    if (failure_) std::rethrow_exception(failure_);
    batches_.push_back(std::move(filling_));
  }
  ready_.notify_one();
  filling_ = std::move(next);
}

void ListingPipeline::VisitAll(const Batch& batch) {
  for (const Entry& entry : batch) visit_(std::string_view(entry.name, entry.length), entry.type);
}

void ListingPipeline::Run() {
  for (;;) {
    Batch batch;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return !batches_.empty() || done_; });
      // done_ alone does not end the loop while batches are queued, so Finish loses none;
      // abandoned_ does.
      if (batches_.empty() || abandoned_) return;
      batch = std::move(batches_.front());
      batches_.erase(batches_.begin());
    }
    try {
      VisitAll(batch);
    } catch (...) {
      std::lock_guard lock(mutex_);
      failure_ = std::current_exception();
      // Never visited now: their memory goes at once, which matters when
      // memory is what ran out.
      batches_.clear();
      return;
    }
  }
}

void ListingPipeline::Stop() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  ready_.notify_one();
  worker_.join();
}

int ListFolderPipelined(Host& host, const std::string& folder, FolderVisit visit) {
  ListingPipeline pipeline(
      host.ProcessorCount(),
      [&host](std::function<void()> body) { return host.StartThread(std::move(body)); },
      std::move(visit));
  const int listed = host.ListFolder(
      folder, [&](std::string_view name, HostFileType type) { pipeline.Add(name, type); });
  // Finish is skipped, so the destructor ends the thread; entries already visited stay visited.
  if (listed != 0) return listed;
  pipeline.Finish();
  return 0;
}

}  // namespace velt
