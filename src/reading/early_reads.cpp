#include "reading/early_reads.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "base/text.h"
#include "base/text_helpers.h"
#include "reading/chunk_size.h"
#include "reading/file_crc.h"
#include "reading/file_queue.h"
#include "reading/reader_threads.h"

namespace velt {

namespace {

// Names taken by one reader at once.
constexpr std::size_t kTakenAtOnce = 8;

enum class Mark : std::uint8_t {
  kWaiting,  // for a reader
  kRead,     // the outcome's CRC is the file's
  kFailed,   // the slot's error is the file's
  kUnread,   // left to the file queue
};

// The listing's thread writes the host spelling of each name at its place
// before it hands it on under the mutex; the reader that takes it writes its
// outcome, and its error if any; the walk reads them once the readers have
// ended. A DOS name is its host spelling upper-cased.
using Slot = Text<12>;

// What a slot's file gave, kept apart from the names and small: the walk
// comes to the slots in an order of their own, and these stay in its cache.
struct Outcome {
  std::uint16_t crc = 0;
  Mark mark = Mark::kUnread;
};

}  // namespace

struct EarlyReads::State {
  State(Platform& given_platform, unsigned given_threads, std::string prefix,
        std::function<bool(std::string_view)> given_wanted)
      : platform(given_platform),
        threads(std::clamp(given_threads, 1u, kMaxFileCrcThreads)),
        location_prefix(std::move(prefix)),
        wanted(std::move(given_wanted)) {}

  // --- On the listing's thread ---
  void Listed(const std::shared_ptr<const ListedFolder>& listed, const ListedName& name);
  void Hand();
  bool StartReaders();

  // --- On a reader ---
  void Work(std::uint8_t* buffer);
  void Read(std::size_t i, std::string& location, std::uint8_t* buffer);
  bool ShouldStop() const { return stop.stop_requested() || platform.BreakPending(); }

  // --- On the walk's thread ---
  void End();

  Platform& platform;
  const unsigned threads;
  const std::string location_prefix;
  const std::function<bool(std::string_view)> wanted;

  // The listing's own, and the walk's once the readers have ended: a reader
  // reaches only the slots handed to it. Reserved, never moved.
  std::vector<Slot> slots;
  std::vector<Outcome> outcomes;  // of the slots, at their places
  // The errors of the slots that failed, by place: under the mutex, and in
  // order of place once the readers have ended.
  std::vector<std::pair<std::size_t, std::exception_ptr>> failures;
  bool started = false;
  bool failed = false;  // nothing read here is kept
  bool ended = false;

  // Set before the first name is handed on, read by the readers after.
  std::shared_ptr<const ListedFolder> folder;

  std::stop_source stop;
  const std::stop_token stop_token = stop.get_token();
  std::vector<BlockBuffer> buffers;
  std::vector<std::thread> readers;

  std::mutex mutex;
  std::condition_variable work_ready;
  std::size_t handed = 0;  // the slots before it are the readers'
  std::size_t next = 0;    // the first slot that no reader has taken
  unsigned idle = 0;
  bool ending = false;
};

EarlyReads::EarlyReads(Platform& platform, unsigned threads, std::string location_prefix,
                       std::function<bool(std::string_view dos_name)> wanted)
    : state_(std::make_unique<State>(platform, threads, std::move(location_prefix),
                                     std::move(wanted))) {}

EarlyReads::~EarlyReads() {
  state_->End();
}

ListingWatch EarlyReads::Watch() {
  return [state = state_.get()](const std::shared_ptr<const ListedFolder>& listed,
                                const ListedName& name) { state->Listed(listed, name); };
}

void EarlyReads::EndListing() {
  State& state = *state_;
  state.End();
  // The walk meets the break itself, at its first file.
  if (state.failed || state.platform.BreakPending()) {
    state.slots.clear();
    state.outcomes.clear();
    state.failures.clear();
  }
}

bool EarlyReads::Take(std::uint32_t listed, EarlyResult& result) {
  State& state = *state_;
  if (!state.ended || listed >= state.outcomes.size()) return false;
  Outcome& outcome = state.outcomes[listed];
  if (outcome.mark == Mark::kRead) {
    result.crc = outcome.crc;
    result.error = nullptr;
  } else if (outcome.mark == Mark::kFailed) {
    result.crc = 0;
    const auto failure =
        std::lower_bound(state.failures.begin(), state.failures.end(), std::size_t{listed},
                         [](const auto& item, std::size_t place) { return item.first < place; });
    result.error = std::move(failure->second);
  } else {
    return false;
  }
  outcome.mark = Mark::kUnread;
  return true;
}

void EarlyReads::State::Listed(const std::shared_ptr<const ListedFolder>& listed,
                               const ListedName& name) {
  if (failed || slots.size() == kMostNames) return;
  if (!started) {
    started = true;
    folder = listed;
    try {
      // Only the slots used are ever touched.
      slots.reserve(kMostNames);
      outcomes.reserve(kMostNames);
    } catch (const std::bad_alloc&) {
      failed = true;
      return;
    }
  }
  // Each name at its place: a listing that counts otherwise is left to the
  // file queue.
  if (name.number != slots.size()) {
    failed = true;
    return;
  }
  slots.emplace_back(name.host_name);
  outcomes.emplace_back().mark = name.regular ? Mark::kWaiting : Mark::kUnread;
  if (slots.size() - handed >= kHandedAtOnce) Hand();
}

bool EarlyReads::State::StartReaders() {
  // Readers are a help, never a need: without the memory or the threads for
  // them, those started read, or none and the file queue reads every file.
  try {
    buffers.reserve(threads);
    readers.reserve(threads);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return StartReaderThreads(platform, threads, buffers, readers,
                            [this](std::uint8_t* buffer) { Work(buffer); });
}

void EarlyReads::State::Hand() {
  if (readers.empty() && !StartReaders()) {
    failed = true;
    return;
  }
  bool wake = false;
  {
    std::lock_guard lock(mutex);
    handed = slots.size();
    wake = idle > 0;
  }
  // One reader: it wakes the next while work is left (Work), so that the
  // listing pays for one wake, not for all.
  if (wake) work_ready.notify_one();
}

void EarlyReads::State::Work(std::uint8_t* buffer) {
  std::string location;
  std::unique_lock lock(mutex);
  for (;;) {
    while (!ending && next == handed) {
      ++idle;
      work_ready.wait(lock);
      --idle;
    }
    if (ending) return;
    const std::size_t first = next;
    next = std::min(handed, next + kTakenAtOnce);
    const std::size_t end = next;
    // More than this reader's share waits: the next idle one is woken here,
    // by a reader, rather than by the listing.
    const bool wake = idle > 0 && next < handed;
    lock.unlock();
    if (wake) work_ready.notify_one();
    for (std::size_t i = first; i < end; ++i) {
      if (outcomes[i].mark == Mark::kWaiting) Read(i, location, buffer);
    }
    lock.lock();
  }
}

void EarlyReads::State::Read(std::size_t i, std::string& location, std::uint8_t* buffer) {
  Outcome& outcome = outcomes[i];
  Text<12> dos_name = slots[i];
  for (std::size_t at = 0; at < dos_name.Length(); ++at) dos_name[at] = UpperAscii(dos_name[at]);
  // Asked here rather than as the folder is listed: the listing, which the
  // walk waits for, is not held up.
  outcome.mark = Mark::kUnread;
  if (ShouldStop() || (wanted && !wanted(dos_name.View()))) return;
  location.assign(location_prefix);
  location.append(dos_name.View());
  try {
    std::unique_ptr<BlockFile> file = folder->Locate(slots[i].View(), location)->Open(stop_token);
    if (!file) return;
    const std::uint64_t size = file->Size();
    // Read in chunks by many, at the walk's turn.
    if (size >= kSplitSize) return;
    std::uint16_t crc = 0;
    if (!SumBlocks(*file, location, size, 0, kToEnd, crc, buffer,
                   [this] { return ShouldStop(); })) {
      return;
    }
    file->Close();
    outcome.crc = crc;
    outcome.mark = Mark::kRead;
  } catch (...) {
    try {
      std::lock_guard lock(mutex);
      failures.emplace_back(i, std::current_exception());
      outcome.mark = Mark::kFailed;
    } catch (const std::bad_alloc&) {
      // No room to keep it: the file queue meets it again at its turn.
    }
  }
}

void EarlyReads::State::End() {
  if (ended) return;
  ended = true;
  {
    std::lock_guard lock(mutex);
    ending = true;
  }
  work_ready.notify_all();
  for (std::thread& reader : readers) reader.join();
  readers.clear();
  buffers.clear();
  // What no reader took stays unread.
  for (std::size_t i = next; i < outcomes.size(); ++i) outcomes[i].mark = Mark::kUnread;
  std::sort(failures.begin(), failures.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
}

}  // namespace velt
