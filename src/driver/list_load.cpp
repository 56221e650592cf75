/*
 * Reads one held file into the entries, on a helper thread or on the caller's own. Hold comes
 * first, Start is optional, and Finish joins the helper or does the reading itself. An exception
 * on the helper waits in error_ until Finish.
 */
#include "driver/list_load.h"

#include <new>
#include <system_error>
#include <utility>

#include "entries/verify_reader.h"

namespace velt {

namespace {

void LoadAndClose(TextChannel& file, EntryList& entries) {
  LoadVerifyFile(file, entries);
  file.Close();
}

}  // namespace

ListLoad::~ListLoad() {
  if (helper_.joinable()) helper_.join();
}

void ListLoad::Hold(std::unique_ptr<TextChannel> file, EntryList& entries) {
  file_ = std::move(file);
  entries_ = &entries;
}

void ListLoad::Start(Platform& platform) {
  if (!file_) return;
  // Set before the helper exists; set later, it could overwrite the helper's result and leave
  // AwaitEntries waiting forever.
  outcome_.store(kReading, std::memory_order_relaxed);
  try {
    helper_ = platform.StartHelper([this] { Read(); });
    return;
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  outcome_.store(kWhole, std::memory_order_relaxed);
  Finish();
}

void ListLoad::Read() {
  try {
    LoadAndClose(*file_, *entries_);
  } catch (...) {
    error_ = std::current_exception();
  }
  // Release pairs with the acquire in AwaitEntries, so a thread that sees kWhole also sees the
  // filled entries.
  outcome_.store(error_ ? kFailed : kWhole, std::memory_order_release);
  outcome_.notify_all();
}

void ListLoad::Finish() {
  if (helper_.joinable()) {
    helper_.join();
    file_.reset();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    return;
  }
  if (!file_) return;
  // Not started: read here, as at the file's step.
  std::unique_ptr<TextChannel> file = std::move(file_);
  LoadAndClose(*file, *entries_);
}

bool ListLoad::AwaitEntries() const {
  outcome_.wait(kReading, std::memory_order_acquire);
  return outcome_.load(std::memory_order_acquire) == kWhole;
}

}  // namespace velt
