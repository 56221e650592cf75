// The last verification file of a run, read into the entries on a thread of
// its own while the run's own thread lists the folder, which then hides the
// reading (some 11 ms for a list of 200,000 lines). What the run shows, and
// where it stops, are as if the file had been read at its step: a failure
// to read it is met before anything that came after that step.
#ifndef VELT_DRIVER_LIST_LOAD_H_
#define VELT_DRIVER_LIST_LOAD_H_

#include <atomic>
#include <exception>
#include <memory>
#include <thread>

#include "entries/entry_list.h"
#include "platform/platform.h"

namespace velt {

class ListLoad {
 public:
  ListLoad() = default;
  // Waits for the reading; a failure that nobody asked for is dropped (the
  // run is stopping for another reason).
  ~ListLoad();
  ListLoad(const ListLoad&) = delete;
  ListLoad& operator=(const ListLoad&) = delete;

  // Keeps an opened verification file, to be read into entries by Start
  // (only a file on a disk: Platform::IsDiskFile) or by Finish.
  void Hold(std::unique_ptr<TextChannel> file, EntryList& entries);

  // Reads the file kept on a helper thread; where none can be had, here.
  void Start(Platform& platform);

  // The entries whole: the file kept is read here, or the helper waited for.
  // The reading's failure is thrown here, once.
  void Finish();

  // On any thread, once Start has returned: waits until the entries are
  // whole; false when the reading failed.
  bool AwaitEntries() const;

 private:
  enum Outcome : int { kReading, kWhole, kFailed };

  void Read();

  std::unique_ptr<TextChannel> file_;
  EntryList* entries_ = nullptr;
  std::thread helper_;
  std::exception_ptr error_;  // the helper's, read once it has ended
  std::atomic<int> outcome_ = kWhole;
};

}  // namespace velt

#endif  // VELT_DRIVER_LIST_LOAD_H_
