// The CRC of real files, read through the platform: one at a time, and by
// the queue that reads a walk's files on worker threads.
#include "checksum/file_crc.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "checksum/crc.h"
#include "checksum/crc_kernels.h"
#include "support/proxy_platform.h"
#include "support/reference_crc.h"
#include "support/test_platform.h"

namespace velt {
namespace {

namespace fs = std::filesystem;
using testing::RandomText;

// The table-driven reference, independent of the folding kernels and of the
// joining of chunk CRCs.
std::uint16_t ReferenceCrc(std::string_view s) {
  // Starting from 0 gives the CRC of the whole text in one call, so no joining of parts enters the
  // expected value.
  return UpdateCrcTable(0, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

TEST(ComputeFileCrcTest, RealFilesThroughThePlatform) {
  testing::TestPlatform test;
  const auto folder = test.CurrentFolder('C');
  struct Case {
    std::string name;
    std::string contents;
  };
  // 16384 and 16385 bytes put a length on a power of two and one byte past it; an empty file must
  // give CRC 0.
  const std::vector<Case> cases = {
      {"EMPTY.TXT", ""},
      {"CHECK.TXT", "123456789"},
      {"EXACT.BIN", RandomText(16384, 1)},
      {"ONEMORE.BIN", RandomText(16385, 2)},
  };
  for (const Case& c : cases) {
    std::filesystem::create_directories(folder);
    // The unnamed stream closes at the end of this statement, so the bytes are on disk before the
    // CRC is read. Binary mode keeps random newline bytes unchanged.
    std::ofstream(folder / c.name, std::ios::binary) << c.contents;
    EXPECT_EQ(ComputeFileCrc(test.platform(), c.name), ReferenceCrc(c.contents)) << c.name;
    // The bare name and the full DOS path must reach the same file.
    EXPECT_EQ(ComputeFileCrc(test.platform(), "C:\\WORK\\" + c.name), ReferenceCrc(c.contents))
        << c.name;
  }
  // Uses the CHECK.TXT left by the loop, against a fixed value that doesn't depend on the table.
  EXPECT_EQ(CrcText(ComputeFileCrc(test.platform(), "CHECK.TXT")).View(), "31C3");
}

TEST(ComputeFileCrcTest, MissingFileStopsWithCodeTwo) {
  testing::TestPlatform test;
  try {
    ComputeFileCrc(test.platform(), "C:\\WORK\\NONE.TXT");
    FAIL() << "no error";
  } catch (const IoError& e) {
    EXPECT_EQ(e.code, dos_error::kFileNotFound);
    EXPECT_EQ(e.location, "C:\\WORK\\NONE.TXT");
  }
}

void SetVariable(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);  // an empty value removes it
#else
  ::setenv(name, value, 1);
#endif
}

TEST(FileCrcThreadsTest, TheEnvironmentSetsANumberFromOneTo64) {
  testing::TestPlatform test;
  SetVariable("VELT_THREADS", "");
  const unsigned fallback = FileCrcThreads(test.platform());
  EXPECT_GE(fallback, 1u);
  EXPECT_LE(fallback, 8u);
  struct Case {
    const char* value;
    unsigned threads;
  };
  for (const Case& c : {Case{"1", 1}, Case{"3", 3}, Case{"64", 64}, Case{"0", fallback},
                        Case{"65", fallback}, Case{"99999999999", fallback}, Case{"", fallback},
                        Case{"4x", fallback}, Case{"-2", fallback}}) {
    SetVariable("VELT_THREADS", c.value);
    EXPECT_EQ(FileCrcThreads(test.platform()), c.threads) << "VELT_THREADS=" << c.value;
  }
  SetVariable("VELT_THREADS", "");
}

// A walk over names, in order: the look-ahead of a queue.
FileCrcQueue::LookAhead NamesInTurn(const std::vector<std::string>& names) {
  return [&names, next = std::size_t{0}](std::string& path) mutable {
    if (next == names.size()) return false;
    path = names[next++];
    return true;
  };
}

TEST(FileCrcQueueTest, HandsEveryCrcToTheWalkInItsOrder) {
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
    FileCrcQueue queue(test.platform(), NamesInTurn(names), threads);
    for (std::size_t i = 0; i < names.size(); ++i) {
      ASSERT_EQ(queue.ComputeFileCrc(names[i]), crcs[i]) << names[i] << ", threads " << threads;
    }
  }
}

// A file that fails (gone, or replaced by something that is not a regular
// file) fails when the walk asks for it, and not before: every file ahead
// of it gives its CRC.
TEST(FileCrcQueueTest, AFileFailsWhenTheWalkReachesIt) {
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
      FileCrcQueue queue(test.platform(), NamesInTurn(names), threads);
      for (std::size_t i = 0;; ++i) {
        ASSERT_LT(i, names.size());
        if (names[i] != c.victim) {
          ASSERT_EQ(queue.ComputeFileCrc(names[i]), crcs[i]) << names[i];
          continue;
        }
        try {
          queue.ComputeFileCrc(names[i]);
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
TEST(FileCrcQueueTest, FileThatShrinksIsAReadErrorOneThatGrowsIsReadToItsEnd) {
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
      FileCrcQueue queue(platform, NamesInTurn(names), threads);
      const std::string what = std::to_string(c.size) + (c.grows ? " grows" : " shrinks") +
                               ", threads " + std::to_string(threads);
      if (c.grows) {
        EXPECT_EQ(queue.ComputeFileCrc("CHANGES.BIN"), ReferenceCrc(contents + more)) << what;
        continue;
      }
      try {
        queue.ComputeFileCrc("CHANGES.BIN");
        ADD_FAILURE() << "no error: " << what;
      } catch (const IoError& e) {
        EXPECT_EQ(e.code, dos_error::kDiskReadError) << what;
        EXPECT_EQ(e.location, "CHANGES.BIN") << what;
      }
    }
  }
}

#ifndef _WIN32
// A large file is read in chunks, each opened again by its reader: another
// file put in its place meanwhile is a read error, never a CRC of parts of
// both. Read whole on one thread, the file first opened is read. (Windows
// renames nothing over a file that is open.)
TEST(FileCrcQueueTest, LargeFileReplacedWhileItIsReadIsAReadErrorInChunks) {
  const std::size_t size = (std::size_t{16} << 20) + 5;
  const std::string contents = RandomText(size, 12);
  const std::string other = RandomText(size, 13);
  for (unsigned threads : {1u, 4u}) {
    testing::TestPlatform test;
    const fs::path folder = test.CurrentFolder('C');
    testing::WriteHostFile(folder / "CHANGES.BIN", contents);
    testing::WriteHostFile(folder / "OTHER.BIN", other);
    ResizingPlatform platform(test.platform(), folder, [&](const fs::path& path) {
      fs::rename(path.parent_path() / "OTHER.BIN", path);
    });
    const std::vector<std::string> names = {"CHANGES.BIN"};
    FileCrcQueue queue(platform, NamesInTurn(names), threads);
    if (threads == 1) {
      EXPECT_EQ(queue.ComputeFileCrc("CHANGES.BIN"), ReferenceCrc(contents));
      continue;
    }
    try {
      queue.ComputeFileCrc("CHANGES.BIN");
      ADD_FAILURE() << "no error with " << threads << " threads";
    } catch (const IoError& e) {
      EXPECT_EQ(e.code, dos_error::kDiskReadError);
      EXPECT_EQ(e.location, "CHANGES.BIN");
    }
  }
}
#endif

}  // namespace
}  // namespace velt
