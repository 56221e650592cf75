// The entries of a folder listing handed in batches to a thread of their
// own, which visits them while the host lists the rest: in a big folder,
// the search's look at the names costs a good part of what the host's
// listing does (doc/performance.md). Only names of up to 12
// bytes, as a DOS name is, are handed on. With one processor, until a first
// batch is full, or when no thread can be started, the entries are visited
// on the listing's thread, with the same result.
#ifndef VELT_PLATFORM_LISTING_PIPELINE_H_
#define VELT_PLATFORM_LISTING_PIPELINE_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/host.h"

namespace velt {

// Starts a thread that runs body; throws when it cannot.
using ThreadStart = std::function<std::thread(std::function<void()> body)>;

class ListingPipeline {
 public:
  // Entries handed on at a time.
  static constexpr std::size_t kBatch = 4096;

  // processors: how many the program may use.
  ListingPipeline(unsigned processors, ThreadStart start_thread, FolderVisit visit);
  // Left by an error: what is still to visit is dropped.
  ~ListingPipeline();
  ListingPipeline(const ListingPipeline&) = delete;
  ListingPipeline& operator=(const ListingPipeline&) = delete;

  // An entry as the host lists it. Once the visit has failed on the other
  // thread, this throws its failure at the next full batch: the rest of the
  // folder is then neither listed nor queued.
  void Add(std::string_view name, HostFileType type);

  // Every entry visited; the visit's failure, on whichever thread, thrown.
  void Finish();

 private:
  static constexpr std::size_t kLongest = 12;
  struct Entry {
    char name[kLongest];
    std::uint8_t length;
    HostFileType type;
  };
  using Batch = std::vector<Entry>;

  void Start();
  void Hand();
  void VisitAll(const Batch& batch);
  void Run();
  void Stop();

  unsigned processors_;
  ThreadStart start_thread_;
  FolderVisit visit_;
  Batch filling_;
  bool on_own_thread_ = false;
  std::thread worker_;
  std::mutex mutex_;
  std::condition_variable ready_;
  // Guarded by mutex_ while the thread runs.
  std::vector<Batch> batches_;  // handed, not yet visited
  bool done_ = false;
  bool abandoned_ = false;
  std::exception_ptr failure_;
};

// Lists a host folder as Host::ListFolder does, through a pipeline on the
// host's threads: only names of up to 12 bytes are visited. 0, or the DOS
// error code that stopped the listing (what was still to visit is then
// dropped); the visit's failure is thrown.
int ListFolderPipelined(Host& host, const std::string& folder, FolderVisit visit);

}  // namespace velt

#endif  // VELT_PLATFORM_LISTING_PIPELINE_H_
