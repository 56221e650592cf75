/*
 * Carries a screen's bytes through two buffers to the descriptor. Add appends to pending_, and
 * WriteOut swaps that into sending_ and writes it. Add, Flush and the writer thread all write
 * through WriteOut, where writing_ admits one at a time, so the bytes keep their order. A failed
 * write leaves its code in fault_ until TakeFault collects it.
 */
#include "platform/posix/posix_gathered_output.h"

#include <cerrno>

#include "platform/posix/posix_host.h"

namespace velt {

GatheredOutput::GatheredOutput(int fd)
    : writer_fd_(fd),
      // A Ctrl-C that is still pending came before: it ends this run too.
      breaks_before_(BreakCount() - (BreakPending() ? 1 : 0)) {
  writer_.Start([this] { WriteLater(); });
}

GatheredOutput::~GatheredOutput() {
  if (writer_.Running()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    writer_.Join();
  }
  // WriteLater leaves its loop at stop_ without writing what is still pending.
  Flush();
}

void GatheredOutput::Add(std::string_view bytes) {
  if (bytes.empty()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  const bool alone = !writer_.Running();
  const auto now = alone || pending_.empty() ? std::chrono::steady_clock::now()
                                             : std::chrono::steady_clock::time_point{};
  if (pending_.empty()) {
    oldest_ = now;
    // Wakes the writer from its wait without a deadline, to time these bytes from oldest_.
    changed_.notify_all();
  }
  pending_ += bytes;
  if (pending_.size() >= kLimit || (alone && now - oldest_ >= kDelay)) WriteOut(lock);
}

void GatheredOutput::Flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  WriteOut(lock);
}

int GatheredOutput::TakeFault() {
  if (fault_.load(std::memory_order_relaxed) == 0) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  return fault_.exchange(0, std::memory_order_relaxed);
}

bool GatheredOutput::Gone() {
  std::lock_guard<std::mutex> lock(mutex_);
  return gone_;
}

// With a count of 3 and a break pending at construction, breaks_before_ is 2, so this holds from
// the start. TakeBreak clears the flag but not the count.
bool GatheredOutput::Broken() const {
  return BreakCount() != breaks_before_;
}

void GatheredOutput::WriteOut(std::unique_lock<std::mutex>& lock) {
  std::chrono::steady_clock::time_point broken_at{};
  while (writing_) {
    if (Broken()) {
      // The other write gives up within kDelay; one that the host holds
      // up all the same is not waited for.
      const auto now = std::chrono::steady_clock::now();
      if (broken_at == std::chrono::steady_clock::time_point{}) broken_at = now;
      // What has gathered stays in pending_, unwritten.
      if (now - broken_at >= kBrokenWait) return;
    }
    changed_.wait_for(lock, kDelay);
  }
  // Another thread may have written it all during the wait.
  if (pending_.empty()) return;
  writing_ = true;
  sending_.swap(pending_);
  const bool gone = gone_;
  lock.unlock();
  const int error = gone ? 0 : writer_fd_.Write(sending_, [this] { return Broken(); });
  sending_.clear();
  lock.lock();
  writing_ = false;
  if (error == EIO || error == ENXIO) {
    gone_ = true;
  } else if (error == EPIPE) {
    // Nothing more reaches a reader that has gone; the one fault says so.
    gone_ = true;
    if (fault_.load(std::memory_order_relaxed) == 0) {
      fault_.store(kHostReaderGone, std::memory_order_relaxed);
    }
  } else if (error > 0 && fault_.load(std::memory_order_relaxed) == 0) {
    fault_.store(DosErrorFromErrno(error), std::memory_order_relaxed);
  }
  changed_.notify_all();
}

void GatheredOutput::WriteLater() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    if (pending_.empty() || writing_) {
      changed_.wait(lock);
    } else if (changed_.wait_until(lock, oldest_ + kDelay) == std::cv_status::timeout) {
      WriteOut(lock);
    }
  }
}

}  // namespace velt
