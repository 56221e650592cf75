// The files of a walk read by the queue, on worker threads ahead of the walk
// or on its own thread: real files, and files of a platform's making.
#include "reading/file_queue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "checksum/crc.h"
#include "checksum/crc_kernels.h"
#include "reading/file_crc.h"
#include "reading/read_order.h"
#include "support/counting_file_platform.h"
#include "support/proxy_platform.h"
#include "support/reference_crc.h"
#include "support/small_files_platform.h"
#include "support/test_names.h"
#include "support/test_platform.h"

namespace velt {
namespace {

using testing::SetVariable;

namespace fs = std::filesystem;
using testing::RandomText;

// The table-driven reference, independent of the folding kernels and of the
// joining of chunk CRCs.
std::uint16_t ReferenceCrc(std::string_view s) {
  return UpdateCrcTable(0, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}
// A walk over names, in order: the source of a queue.
FileQueue::Source NamesInTurn(const std::vector<std::string>& names) {
  return [&names, next = std::size_t{0}](QueuedFile& file) mutable {
    if (next == names.size()) return false;
    file.path = names[next];
    file.name = names[next];
    ++next;
    return true;
  };
}

// The CRC of the walk's next file, which the test expects to be path.
std::uint16_t NextCrc(FileQueue& queue, const std::string& path) {
  const QueuedFile* file = queue.Next();
  if (file == nullptr || file->path != path) {
    ADD_FAILURE() << path << " is not the next file";
    return 0;
  }
  return queue.Crc();
}

TEST(FileQueueTest, HandsEveryCrcToTheWalkInItsOrder) {
  testing::TestPlatform test;
  const fs::path folder = test.CurrentFolder('C');
  // Many small files, more than the window holds, with files around the
  // read size and the chunk sizes among them: one just too small to be cut,
  // one of exactly two chunks, one of four chunks and a part.
  std::vector<std::string> names;
  std::vector<std::uint16_t> crcs;
  const std::vector<std::size_t> odd_sizes = {
      0, 1, 262143, 262144, 262145, 8388607, std::size_t{8} << 20, (std::size_t{16} << 20) + 12345};
  for (int i = 0; i < 4500; ++i) {
    char name[16];
    std::string contents;
    if (i % 500 == 7 && i / 500 < static_cast<int>(odd_sizes.size())) {
      std::snprintf(name, sizeof name, "ODD%d.BIN", i / 500);
      contents = RandomText(odd_sizes[i / 500], static_cast<std::uint32_t>(i));
    } else {
      std::snprintf(name, sizeof name, "F%04d.BIN", i);
      contents = RandomText(static_cast<std::size_t>(i % 97), static_cast<std::uint32_t>(i));
    }
    testing::WriteHostFile(folder / name, contents);
    names.push_back(name);
    crcs.push_back(ReferenceCrc(contents));
  }
  for (unsigned threads : {1u, 2u, 8u}) {
    FileQueue queue(test.platform(), NamesInTurn(names), threads);
    for (std::size_t i = 0; i < names.size(); ++i) {
      ASSERT_EQ(NextCrc(queue, names[i]), crcs[i]) << names[i] << ", threads " << threads;
    }
  }
}

// A file that fails (gone, or replaced by something that is not a regular
// file) fails when the walk asks for it, and not before: every file ahead
// of it gives its CRC.
TEST(FileQueueTest, AFileFailsWhenTheWalkReachesIt) {
  struct Case {
    const char* victim;
    std::function<void(const fs::path&)> spoil;
  };
  const std::vector<Case> cases = {
      {"F20.BIN", [](const fs::path& p) { fs::remove(p); }},
#ifndef _WIN32
      {"F05.BIN",
       [](const fs::path& p) {
         fs::remove(p);
         ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0);
       }},
#endif
      {"F31.BIN",
       [](const fs::path& p) {
         fs::remove(p);
         fs::create_directory(p);
       }},
#ifndef _WIN32
      {"F00.BIN",
       [](const fs::path& p) {
         fs::remove(p);
         fs::create_symlink("/dev/zero", p);
       }},
#endif
  };
  for (const Case& c : cases) {
    for (unsigned threads : {1u, 4u}) {
      testing::TestPlatform test;
      const fs::path folder = test.CurrentFolder('C');
      std::vector<std::string> names;
      std::vector<std::uint16_t> crcs;
      for (int i = 0; i < 40; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%02d.BIN", i);
        const std::string contents = RandomText(static_cast<std::size_t>(1000 * i), 77);
        testing::WriteHostFile(folder / name, contents);
        names.push_back(name);
        crcs.push_back(ReferenceCrc(contents));
      }
      c.spoil(folder / c.victim);
      FileQueue queue(test.platform(), NamesInTurn(names), threads);
      for (std::size_t i = 0;; ++i) {
        ASSERT_LT(i, names.size());
        if (names[i] != c.victim) {
          ASSERT_EQ(NextCrc(queue, names[i]), crcs[i]) << names[i];
          continue;
        }
        try {
          NextCrc(queue, names[i]);
          ADD_FAILURE() << "no error at " << c.victim << ", threads " << threads;
        } catch (const IoError& e) {
          EXPECT_EQ(e.code, dos_error::kFileNotFound) << c.victim << ", threads " << threads;
          EXPECT_EQ(e.location, c.victim);
        }
        break;
      }
    }
  }
}

// A file that the walk passes over, asking for no CRC of it, hands its CRC
// (or its error: this one is gone) to no other file: the next one gets its
// own.
TEST(FileQueueTest, AFileThatTheWalkPassesOverHandsItsCrcToNoOther) {
  testing::TestPlatform test;
  const fs::path folder = test.CurrentFolder('C');
  const std::string a = RandomText(3000, 1);
  const std::string c = RandomText(5000, 3);
  testing::WriteHostFile(folder / "A.BIN", a);
  testing::WriteHostFile(folder / "C.BIN", c);
  const std::vector<std::string> names = {"A.BIN", "GONE.BIN", "C.BIN"};
  for (unsigned threads : {1u, 4u}) {
    FileQueue queue(test.platform(), NamesInTurn(names), threads);
    EXPECT_EQ(NextCrc(queue, "A.BIN"), ReferenceCrc(a)) << "threads " << threads;
    const QueuedFile* passed = queue.Next();
    ASSERT_NE(passed, nullptr);
    EXPECT_EQ(passed->path, "GONE.BIN");
    EXPECT_EQ(NextCrc(queue, "C.BIN"), ReferenceCrc(c)) << "threads " << threads;
    EXPECT_EQ(queue.Next(), nullptr);
  }
}

// The real platform, except that a file changes its size right after it is
// first opened, as when another program writes to it meanwhile.
class ResizingPlatform : public testing::ProxyPlatform {
 public:
  using Change = std::function<void(const fs::path&)>;
  ResizingPlatform(Platform& real, fs::path folder, Change change)
      : ProxyPlatform(real), folder_(std::move(folder)), change_(std::move(change)) {}

  std::unique_ptr<BlockFileName> LocateBlockFile(std::string_view path) override {
    return std::make_unique<Name>(ProxyPlatform::LocateBlockFile(path), folder_ / path, change_);
  }

 private:
  class Name : public BlockFileName {
   public:
    Name(std::unique_ptr<BlockFileName> inner, fs::path host_path, const Change& change)
        : inner_(std::move(inner)), host_path_(std::move(host_path)), change_(change) {}
    std::unique_ptr<BlockFile> Open(const std::stop_token& stop) override {
      std::unique_ptr<BlockFile> file = inner_->Open(stop);
      std::call_once(changed_, [&] { change_(host_path_); });
      return file;
    }

   private:
    std::unique_ptr<BlockFileName> inner_;
    fs::path host_path_;
    const Change& change_;
    std::once_flag changed_;
  };

  fs::path folder_;
  Change change_;
};

// A file that ends before the size it had when its reading began is a read
// error, never the CRC of a part of it; one that grows is read to its new
// end. Small files are read whole, large ones in chunks.
TEST(FileQueueTest, FileThatShrinksIsAReadErrorOneThatGrowsIsReadToItsEnd) {
  const std::string more = RandomText(5000, 9);
  struct Case {
    std::size_t size;
    bool grows;
  };
  for (const Case& c : {Case{100000, false}, Case{(std::size_t{16} << 20) + 5, false},
                        Case{100000, true}, Case{(std::size_t{16} << 20) + 5, true}}) {
    for (unsigned threads : {1u, 4u}) {
      testing::TestPlatform test;
      const fs::path folder = test.CurrentFolder('C');
      const std::string contents = RandomText(c.size, 8);
      testing::WriteHostFile(folder / "CHANGES.BIN", contents);
      ResizingPlatform platform(test.platform(), folder, [&](const fs::path& path) {
        if (c.grows) {
          std::ofstream(path, std::ios::binary | std::ios::app) << more;
        } else {
          fs::resize_file(path, c.size / 3);
        }
      });
      const std::vector<std::string> names = {"CHANGES.BIN"};
      FileQueue queue(platform, NamesInTurn(names), threads);
      const std::string what = std::to_string(c.size) + (c.grows ? " grows" : " shrinks") +
                               ", threads " + std::to_string(threads);
      if (c.grows) {
        EXPECT_EQ(NextCrc(queue, "CHANGES.BIN"), ReferenceCrc(contents + more)) << what;
        continue;
      }
      try {
        NextCrc(queue, "CHANGES.BIN");
        ADD_FAILURE() << "no error: " << what;
      } catch (const IoError& e) {
        EXPECT_EQ(e.code, dos_error::kDiskReadError) << what;
        EXPECT_EQ(e.location, "CHANGES.BIN") << what;
      }
    }
  }
}

#ifndef _WIN32
// A large file is the file that was opened, read to its end as it was then,
// whatever becomes of its name meanwhile and with any number of threads:
// each chunk's reader reads the file first opened, never its name again.
// Only a file that shrinks fails. (Windows renames and deletes nothing that
// is open.)
TEST(FileQueueTest, LargeFileIsReadAsOpenedWhateverBecomesOfItsName) {
  constexpr std::size_t size = (std::size_t{20} << 20) + 5;
  const std::string contents = RandomText(size, 12);
  const std::string other = RandomText(size, 13);
  struct Case {
    const char* change;
    std::function<void(const fs::path& sub)> make;
    bool fails;
  };
  const std::vector<Case> cases = {
      {"deleted", [](const fs::path& sub) { fs::remove(sub / "CHANGES.BIN"); }, false},
      {"renamed", [](const fs::path& sub) { fs::rename(sub / "CHANGES.BIN", sub / "MOVED.BIN"); },
       false},
      {"its folder renamed",
       [](const fs::path& sub) { fs::rename(sub, sub.parent_path() / "MOVED"); }, false},
      {"its rights taken away",
       [](const fs::path& sub) { fs::permissions(sub / "CHANGES.BIN", fs::perms::none); }, false},
      {"replaced by another file",
       [](const fs::path& sub) { fs::rename(sub / "OTHER.DAT", sub / "CHANGES.BIN"); }, false},
      {"shrunk", [](const fs::path& sub) { fs::resize_file(sub / "CHANGES.BIN", size / 3); }, true},
  };
  for (const Case& c : cases) {
    for (unsigned threads : {1u, 8u}) {
      testing::TestPlatform test;
      const fs::path sub = test.CurrentFolder('C') / "SUB";
      fs::create_directories(sub);
      testing::WriteHostFile(sub / "CHANGES.BIN", contents);
      testing::WriteHostFile(sub / "OTHER.DAT", other);
      ResizingPlatform platform(test.platform(), sub, [&](const fs::path&) { c.make(sub); });
      const std::vector<std::string> names = {"SUB\\CHANGES.BIN"};
      FileQueue queue(platform, NamesInTurn(names), threads);
      const std::string what = std::string(c.change) + ", threads " + std::to_string(threads);
      if (!c.fails) {
        EXPECT_EQ(NextCrc(queue, names[0]), ReferenceCrc(contents)) << what;
        continue;
      }
      try {
        NextCrc(queue, names[0]);
        ADD_FAILURE() << "no error: " << what;
      } catch (const IoError& e) {
        EXPECT_EQ(e.code, dos_error::kDiskReadError) << what;
        EXPECT_EQ(e.location, names[0]) << what;
      }
    }
  }
}
#endif

// A file whose size the chunks cannot all be counted for at once: the
// platform's file says 8 EiB but ends after a few chunks, as a sparse file
// cut short would. Read with any number of threads, it fails where it ends
// (a read error, the file having shrunk), and never for want of memory.
class HugeFilePlatform : public testing::ProxyPlatform {
 public:
  static constexpr std::uint64_t kSize = (std::uint64_t{1} << 63) - 1;
  static constexpr std::uint64_t kEnd = std::uint64_t{3} << 26;  // three of the longest chunks

  using ProxyPlatform::ProxyPlatform;
  std::unique_ptr<BlockFileName> LocateBlockFile(std::string_view) override {
    return std::make_unique<Name>();
  }

 private:
  class File : public BlockFile {
   public:
    std::uint64_t Size() const override { return kSize; }
    std::optional<FileIdentity> Identity() override { return FileIdentity{1, 1}; }
    bool LooksCached() override { return true; }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
      if (offset >= kEnd) return 0;
      const std::size_t count =
          static_cast<std::size_t>(std::min<std::uint64_t>(size, kEnd - offset));
      std::fill_n(buffer, count, std::uint8_t{0});
      return count;
    }
    std::unique_ptr<BlockFile> Duplicate() override { return std::make_unique<File>(); }
    void Close() override {}
  };
  class Name : public BlockFileName {
   public:
    std::unique_ptr<BlockFile> Open(const std::stop_token&) override {
      return std::make_unique<File>();
    }
  };
};

TEST(FileQueueTest, AnySizeIsReadWithAnyNumberOfThreads) {
  testing::TestPlatform test;
  HugeFilePlatform platform(test.platform());
  const std::vector<std::string> names = {"HUGE.BIN"};
  for (unsigned threads : {1u, 2u, 8u}) {
    FileQueue queue(platform, NamesInTurn(names), threads);
    try {
      NextCrc(queue, "HUGE.BIN");
      ADD_FAILURE() << "no error, threads " << threads;
    } catch (const IoError& e) {
      EXPECT_EQ(e.code, dos_error::kDiskReadError) << "threads " << threads;
      EXPECT_EQ(e.location, "HUGE.BIN") << "threads " << threads;
    }
  }
}

// The chunks of a large file are handed out at most 256 past the first whose
// CRC is not joined yet: while the reader of the first chunk is held up, the
// other threads read the next 255 and no further, then go on once it is in.
// A platform's file of 300 chunks of 4 MiB (64 threads, a cached file),
// which holds its first read until 255 other chunks have started.
class HeldChunkPlatform : public testing::ProxyPlatform {
 public:
  static constexpr std::uint64_t kChunk = std::uint64_t{4} << 20;
  static constexpr std::uint64_t kSize = 300 * kChunk;
  static constexpr unsigned kAhead = 255;

  struct Watch {
    std::mutex mutex;
    std::condition_variable started;
    bool watching = false;  // the queue's reading, not the one before it
    bool hold_first = false;
    bool first_read = false;  // the first read of the first chunk has ended
    unsigned others = 0;      // chunks after the first begun before that
    std::uint64_t furthest = 0;
  };

  using ProxyPlatform::ProxyPlatform;
  std::unique_ptr<BlockFileName> LocateBlockFile(std::string_view) override {
    return std::make_unique<Name>(watch_);
  }
  Watch& watch() { return watch_; }

 private:
  class File : public BlockFile {
   public:
    explicit File(Watch& watch) : watch_(watch) {}
    std::uint64_t Size() const override { return kSize; }
    std::optional<FileIdentity> Identity() override { return FileIdentity{1, 2}; }
    bool LooksCached() override { return true; }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
      if (offset % kChunk == 0) Begin(offset / kChunk);
      const std::size_t count =
          static_cast<std::size_t>(std::min<std::uint64_t>(size, kSize - std::min(offset, kSize)));
      // A byte of its own for every 4 KiB.
      for (std::size_t at = 0; at < count; at += 4096) {
        std::fill_n(buffer + at, std::min<std::size_t>(4096, count - at),
                    static_cast<std::uint8_t>((offset + at) >> 12));
      }
      return count;
    }
    std::unique_ptr<BlockFile> Duplicate() override { return std::make_unique<File>(watch_); }
    void Close() override {}

   private:
    void Begin(std::uint64_t chunk) {
      std::unique_lock lock(watch_.mutex);
      if (chunk == 0 && watch_.hold_first) {
        // Ends as soon as the others have begun; the bound is for a slow
        // machine (an emulator on two processors reads 1 GiB in tens of
        // seconds), not for the test's pace.
        watch_.started.wait_for(lock, std::chrono::seconds(180),
                                [&] { return watch_.others >= kAhead; });
        watch_.hold_first = false;
        watch_.first_read = true;
      } else if (chunk != 0 && watch_.watching && !watch_.first_read) {
        ++watch_.others;
        watch_.furthest = std::max(watch_.furthest, chunk);
        watch_.started.notify_all();
      }
    }
    Watch& watch_;
  };
  class Name : public BlockFileName {
   public:
    explicit Name(Watch& watch) : watch_(watch) {}
    std::unique_ptr<BlockFile> Open(const std::stop_token&) override {
      return std::make_unique<File>(watch_);
    }

   private:
    Watch& watch_;
  };

  Watch watch_;
};

TEST(FileQueueTest, ChunksAreHandedOutAtMost256AheadOfTheFirstNotJoined) {
  testing::TestPlatform test;
  HeldChunkPlatform platform(test.platform());
  const std::uint16_t whole = ComputeFileCrc(platform, "HELD.BIN");
  platform.watch().watching = true;
  platform.watch().hold_first = true;
  const std::vector<std::string> names = {"HELD.BIN"};
  FileQueue queue(platform, NamesInTurn(names), 64);
  EXPECT_EQ(NextCrc(queue, "HELD.BIN"), whole);
  EXPECT_TRUE(platform.watch().first_read);
  EXPECT_EQ(platform.watch().others, HeldChunkPlatform::kAhead);
  EXPECT_EQ(platform.watch().furthest, HeldChunkPlatform::kAhead);
}

// A large file whose first chunk fails: once the failure is in, no more of
// its chunks are handed out (each worker had at most the one that it was
// reading), and the file is done once, with that error, when the walk comes
// to it; the walk goes on with the files after it. Nothing of the file is
// read past its size, and every file made for it is let go.
TEST(FileQueueTest, ALargeFileWhoseFirstChunkFailsIsReadNoFurther) {
  testing::TestPlatform test;
  const fs::path folder = test.CurrentFolder('C');
  const std::vector<std::string> names = {"BIG.BIN", "AFTER1.BIN", "AFTER2.BIN"};
  std::vector<std::uint16_t> crcs = {0};
  for (std::size_t i = 1; i < names.size(); ++i) {
    const std::string contents = RandomText(1000 * i, static_cast<std::uint32_t>(i));
    testing::WriteHostFile(folder / names[i], contents);
    crcs.push_back(ReferenceCrc(contents));
  }
  for (unsigned threads : {1u, 2u, 4u, 8u}) {
    const std::string what = "threads " + std::to_string(threads);
    testing::CountingFilePlatform platform(test.platform(), "BIG.BIN", std::uint64_t{1} << 30);
    {
      FileQueue queue(platform, NamesInTurn(names), threads);
      try {
        NextCrc(queue, "BIG.BIN");
        ADD_FAILURE() << "no error, " << what;
      } catch (const IoError& e) {
        EXPECT_EQ(e.code, dos_error::kDiskReadError) << what;
        EXPECT_EQ(e.location, "BIG.BIN") << what;
      } catch (const RunStop&) {
        FAIL() << "the walk waited for BIG.BIN until its patience ran out, " << what;
      }
      for (std::size_t i = 1; i < names.size(); ++i) {
        EXPECT_EQ(NextCrc(queue, names[i]), crcs[i]) << names[i] << ", " << what;
      }
      EXPECT_EQ(queue.Next(), nullptr) << what;
      EXPECT_LE(platform.counts().duplicates, static_cast<int>(threads)) << what;
    }
    EXPECT_EQ(platform.counts().opens, 1) << what;
    EXPECT_EQ(platform.counts().alive, 0) << what;
    EXPECT_EQ(platform.counts().reads_at_end, 0) << what;
  }
}

// Workers are a help: when the platform gives no thread for one, or no
// memory, those started read the files, or none and the walk's own thread
// does, with the same CRCs and the same error at the same file.
class FailingWorkersPlatform : public testing::ProxyPlatform {
 public:
  FailingWorkersPlatform(Platform& real, unsigned allowed, bool out_of_memory)
      : ProxyPlatform(real), allowed_(allowed), out_of_memory_(out_of_memory) {}
  std::thread StartWorker(std::function<void()> body) override {
    if (started_ == allowed_) {
      if (out_of_memory_) throw std::bad_alloc();
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    ++started_;
    return ProxyPlatform::StartWorker(std::move(body));
  }

 private:
  unsigned allowed_;
  bool out_of_memory_;
  unsigned started_ = 0;
};

TEST(FileQueueTest, WorkersThatCannotBeMadeLeaveTheWorkToOthers) {
  testing::TestPlatform test;
  const fs::path folder = test.CurrentFolder('C');
  std::vector<std::string> names;
  std::vector<std::uint16_t> crcs;
  for (int i = 0; i < 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.BIN", i);
    const std::string contents =
        RandomText(i == 150 ? (std::size_t{20} << 20) + 3 : static_cast<std::size_t>(i * 31),
                   static_cast<std::uint32_t>(i));
    testing::WriteHostFile(folder / name, contents);
    names.push_back(name);
    crcs.push_back(ReferenceCrc(contents));
  }
  names.push_back("GONE.BIN");
  for (const bool out_of_memory : {false, true}) {
    for (const unsigned allowed : {0u, 1u, 3u}) {
      FailingWorkersPlatform platform(test.platform(), allowed, out_of_memory);
      const std::string what = std::string(out_of_memory ? "no memory" : "no thread") + " after " +
                               std::to_string(allowed) + " workers";
      FileQueue queue(platform, NamesInTurn(names), 8);
      for (std::size_t i = 0; i < crcs.size(); ++i) {
        ASSERT_EQ(NextCrc(queue, names[i]), crcs[i]) << names[i] << ", " << what;
      }
      try {
        NextCrc(queue, "GONE.BIN");
        ADD_FAILURE() << "no error, " << what;
      } catch (const IoError& e) {
        EXPECT_EQ(e.code, dos_error::kFileNotFound) << what;
        EXPECT_EQ(e.location, "GONE.BIN") << what;
      }
    }
  }
}

// Every batch of names that the walk hands on wakes the workers, also once
// they have read the whole window and wait: the walk, which here waits for
// each file to be opened before it asks for its CRC, opens none itself.
TEST(FileQueueTest, TheWorkersOpenTheFilesOfEveryBatch) {
  testing::TestPlatform test;
  testing::SmallFilesPlatform platform(test.platform(), std::chrono::seconds(5));
  std::vector<std::string> names;
  for (int i = 0; i < 3 * static_cast<int>(ReadOrder::kFilesAhead); ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%05d.BIN", i);
    names.push_back(name);
  }
  FileQueue queue(platform, NamesInTurn(names), 4);
  for (const std::string& name : names) {
    const QueuedFile* file = queue.Next();
    ASSERT_NE(file, nullptr);
    platform.WaitForOpen(file->path);
    ASSERT_EQ(queue.Crc(), ReferenceCrc(name)) << name;
  }
  EXPECT_EQ(queue.Next(), nullptr);
  EXPECT_EQ(platform.OpenedHere(), 0) << "files opened on the walk's thread";
}

// A small file whose close fails stops the run at that file, whichever
// thread read it, as it does when the walk reads every file itself.
TEST(FileQueueTest, AFailingCloseOfASmallFileStopsTheRunAtAnyThreadCount) {
  testing::TestPlatform test;
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.BIN", i);
    names.push_back(name);
  }
  for (unsigned threads : {1u, 2u, 8u}) {
    testing::SmallFilesPlatform platform(test.platform(), std::chrono::seconds(30));
    platform.FailCloseOf("F200.BIN");
    FileQueue queue(platform, NamesInTurn(names), threads);
    for (std::size_t i = 0; i < 200; ++i) {
      ASSERT_EQ(NextCrc(queue, names[i]), ReferenceCrc(names[i])) << names[i] << ", " << threads;
    }
    try {
      NextCrc(queue, "F200.BIN");
      ADD_FAILURE() << "no error, threads " << threads;
    } catch (const IoError& e) {
      EXPECT_EQ(e.code, dos_error::kDiskWriteError) << threads;
      EXPECT_EQ(e.location, "F200.BIN") << threads;
    }
  }
}

}  // namespace
}  // namespace velt
