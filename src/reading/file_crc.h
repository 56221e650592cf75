// The CRC of one file, read block by block through the platform.
#ifndef VELT_READING_FILE_CRC_H_
#define VELT_READING_FILE_CRC_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/dos_codes.h"
#include "checksum/crc.h"
#include "platform/platform.h"

namespace velt {

// The read size and the size of each thread's buffer: reads of 64 KiB to
// 1 MiB are about equally fast (doc/performance.md); 256 KiB stays inside
// the L2 cache, so the CRC reads the buffer hot, and 8 buffers take 2 MiB.
inline constexpr std::size_t kBlockSize = 256 * 1024;

// A thread's buffer starts on a page boundary. The kernel copies the page
// cache out with rep movsb, which runs several times slower into a buffer
// 16 bytes past a page boundary, where operator new puts a block of this
// size (doc/performance.md).
struct alignas(4096) Block {
  std::uint8_t bytes[kBlockSize];
};
using BlockBuffer = std::unique_ptr<Block>;

inline BlockBuffer MakeBlockBuffer() {
  return BlockBuffer(new Block);
}

// The end of a read that goes on to the file's end, wherever that has come
// to be.
inline constexpr std::uint64_t kToEnd = ~std::uint64_t{0};

// Carries crc over the bytes of file from offset up to end (kToEnd: to the
// file's end), block by block through buffer. Between blocks, should_stop()
// may end the reading early: false is returned then. A file that ends before
// size, the size it had when its reading began, is a read error at location:
// its CRC would be that of a part of it. One that grew is read on to its new
// end.
template <typename ShouldStop>
bool SumBlocks(BlockFile& file, std::string_view location, std::uint64_t size, std::uint64_t offset,
               std::uint64_t end, std::uint16_t& crc, std::uint8_t* buffer,
               ShouldStop&& should_stop) {
  for (;;) {
    if (should_stop()) return false;
    std::size_t want = kBlockSize;
    if (end != kToEnd) {
      if (offset >= end) return true;
      want = static_cast<std::size_t>(std::min<std::uint64_t>(want, end - offset));
    }
    const std::size_t got = file.ReadAt(offset, buffer, want);
    if (got == 0) {
      if (offset < size) throw IoError{dos_error::kDiskReadError, std::string(location)};
      return true;
    }
    crc = UpdateCrc(crc, buffer, got);
    offset += got;
    // A short read that reached the size seen at the open is the end: no
    // further read is needed to find it.
    if (end == kToEnd && got < want && offset == size) return true;
  }
}

// The CRC of the whole file at path, read on this thread through buffer (of
// kBlockSize bytes). Checked: an input/output error stops the run, and so
// does a Ctrl-Break, which is noticed between blocks.
std::uint16_t ComputeFileCrc(Platform& platform, std::string_view path, std::uint8_t* buffer);

// The same through a buffer of its own.
std::uint16_t ComputeFileCrc(Platform& platform, std::string_view path);

}  // namespace velt

#endif  // VELT_READING_FILE_CRC_H_
