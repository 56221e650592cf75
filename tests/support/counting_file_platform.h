// A platform with one made-up large file among the real ones: a test counts
// what is done with it (opens, duplicates, reads, files alive) and makes its
// first block fail, while the reads of the rest of it wait for that failure
// to be handed on. So a test sees what the readers of a large file's chunks
// do once one of them failed. Every other name is the real platform's.
//
// A queue that would wait for the file for ever stops instead: once a test
// has waited longer than its patience, a Ctrl-Break comes by itself.
#ifndef VELT_TESTS_SUPPORT_COUNTING_FILE_PLATFORM_H_
#define VELT_TESTS_SUPPORT_COUNTING_FILE_PLATFORM_H_

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/dos_codes.h"
#include "support/proxy_platform.h"

namespace velt::testing {

class CountingFilePlatform : public ProxyPlatform {
 public:
  struct Counts {
    std::atomic<int> opens = 0;
    std::atomic<int> duplicates = 0;
    std::atomic<int> alive = 0;         // the opened file and its duplicates
    std::atomic<int> reads_at_end = 0;  // reads at or past the size at the open
  };

  CountingFilePlatform(Platform& real, std::string name, std::uint64_t size,
                       std::chrono::seconds patience = std::chrono::seconds(30))
      : ProxyPlatform(real),
        name_(std::move(name)),
        size_(size),
        deadline_(std::chrono::steady_clock::now() + patience) {}

  const Counts& counts() const { return counts_; }

  std::unique_ptr<BlockFileName> LocateBlockFile(std::string_view path) override {
    if (path != name_) return ProxyPlatform::LocateBlockFile(path);
    return std::make_unique<Name>(*this);
  }
  bool BreakPending() override {
    return ProxyPlatform::BreakPending() || std::chrono::steady_clock::now() > deadline_;
  }
  void CheckBreak() override {
    ProxyPlatform::CheckBreak();
    if (BreakPending()) throw RunStop{exit_code::kBreak};
  }

 private:
  class File : public BlockFile {
   public:
    explicit File(CountingFilePlatform& owner) : owner_(owner) { ++owner_.counts_.alive; }
    ~File() override {
      --owner_.counts_.alive;
      if (!failed_here_) return;
      std::lock_guard lock(owner_.mutex_);
      owner_.failure_handed_on_ = true;
      owner_.failure_gone_.notify_all();
    }
    std::uint64_t Size() const override { return owner_.size_; }
    std::optional<FileIdentity> Identity() override { return FileIdentity{7, 7}; }
    bool LooksCached() override { return false; }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
      if (offset >= owner_.size_) {
        ++owner_.counts_.reads_at_end;
        return 0;
      }
      if (offset == 0) {
        failed_here_ = true;
        throw IoError{dos_error::kDiskReadError, owner_.name_};
      }
      {
        // The reader that failed has let its file go: it has told the
        // others by then.
        std::unique_lock lock(owner_.mutex_);
        owner_.failure_gone_.wait_until(lock, owner_.deadline_,
                                        [&] { return owner_.failure_handed_on_; });
      }
      const std::size_t count =
          static_cast<std::size_t>(std::min<std::uint64_t>(size, owner_.size_ - offset));
      std::fill_n(buffer, count, std::uint8_t{0});
      return count;
    }
    std::unique_ptr<BlockFile> Duplicate() override {
      ++owner_.counts_.duplicates;
      return std::make_unique<File>(owner_);
    }
    void Close() override {}

   private:
    CountingFilePlatform& owner_;
    bool failed_here_ = false;
  };

  class Name : public BlockFileName {
   public:
    explicit Name(CountingFilePlatform& owner) : owner_(owner) {}
    std::unique_ptr<BlockFile> Open(const std::stop_token&) override {
      ++owner_.counts_.opens;
      return std::make_unique<File>(owner_);
    }

   private:
    CountingFilePlatform& owner_;
  };

  std::string name_;
  std::uint64_t size_;
  std::chrono::steady_clock::time_point deadline_;
  Counts counts_;
  std::mutex mutex_;
  std::condition_variable failure_gone_;
  bool failure_handed_on_ = false;
};

}  // namespace velt::testing

#endif  // VELT_TESTS_SUPPORT_COUNTING_FILE_PLATFORM_H_
