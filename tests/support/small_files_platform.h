// A platform whose block files are all made up and small: each holds its own
// name as its bytes. A test counts on which threads the files are opened,
// waits until a file has been opened by anyone, and makes the close of one
// file fail. Every other call is the real platform's.
//
// A wait that would last for ever ends instead: once a test has waited longer
// than its patience, every wait returns at once.
#ifndef VELT_TESTS_SUPPORT_SMALL_FILES_PLATFORM_H_
#define VELT_TESTS_SUPPORT_SMALL_FILES_PLATFORM_H_

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "base/dos_codes.h"
#include "support/proxy_platform.h"

namespace velt::testing {

class SmallFilesPlatform : public ProxyPlatform {
 public:
  SmallFilesPlatform(Platform& real, std::chrono::seconds patience)
      : ProxyPlatform(real), deadline_(std::chrono::steady_clock::now() + patience) {}

  // The close of the file at path fails with a disk write error there.
  void FailCloseOf(std::string path) { failing_close_ = std::move(path); }

  // Files opened on the thread that made this platform.
  int OpenedHere() {
    std::lock_guard lock(mutex_);
    return opened_here_;
  }

  // Waits until the file at path has been opened, on any thread.
  void WaitForOpen(const std::string& path) {
    std::unique_lock lock(mutex_);
    opened_signal_.wait_until(lock, deadline_, [&] { return opened_.contains(path); });
  }

  std::unique_ptr<BlockFileName> LocateBlockFile(std::string_view path) override {
    return std::make_unique<Name>(*this, std::string(path));
  }

 private:
  class File : public BlockFile {
   public:
    File(SmallFilesPlatform& owner, std::string path) : owner_(owner), path_(std::move(path)) {}
    std::uint64_t Size() const override { return path_.size(); }
    std::optional<FileIdentity> Identity() override { return std::nullopt; }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
      if (offset >= path_.size()) return 0;
      const std::size_t count = std::min<std::size_t>(size, path_.size() - offset);
      std::memcpy(buffer, path_.data() + offset, count);
      return count;
    }
    std::unique_ptr<BlockFile> Duplicate() override {
      return std::make_unique<File>(owner_, path_);
    }
    void Close() override {
      if (path_ == owner_.failing_close_) throw IoError{dos_error::kDiskWriteError, path_};
    }

   private:
    SmallFilesPlatform& owner_;
    std::string path_;
  };

  class Name : public BlockFileName {
   public:
    Name(SmallFilesPlatform& owner, std::string path) : owner_(owner), path_(std::move(path)) {}
    std::unique_ptr<BlockFile> Open(const std::stop_token&) override {
      {
        std::lock_guard lock(owner_.mutex_);
        owner_.opened_.insert(path_);
        if (std::this_thread::get_id() == owner_.maker_) ++owner_.opened_here_;
      }
      owner_.opened_signal_.notify_all();
      return std::make_unique<File>(owner_, path_);
    }

   private:
    SmallFilesPlatform& owner_;
    std::string path_;
  };

  const std::thread::id maker_ = std::this_thread::get_id();
  const std::chrono::steady_clock::time_point deadline_;
  std::string failing_close_;  // set before the reading starts
  std::mutex mutex_;
  std::condition_variable opened_signal_;
  std::set<std::string> opened_;
  int opened_here_ = 0;
};

}  // namespace velt::testing

#endif  // VELT_TESTS_SUPPORT_SMALL_FILES_PLATFORM_H_
