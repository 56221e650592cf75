// Block reading of host files with a read buffer that the caller keeps.
//
// Only POSIX code lives in this folder.
//
// A caller that reads many files, such as the host, keeps one BlockBuffer
// and passes it to each open: no allocation per file at all, which matters
// for thousands of small files.
#ifndef VELT_PLATFORM_POSIX_POSIX_BLOCK_FILE_H_
#define VELT_PLATFORM_POSIX_POSIX_BLOCK_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace velt {

// The read buffer of a block file: kSize bytes, page-aligned. One reader
// at a time may use it.
class BlockBuffer {
 public:
  static constexpr std::size_t kSize = 64 * 1024;
  // Throws IoError (203) when no memory is left.
  BlockBuffer();
  ~BlockBuffer();
  BlockBuffer(const BlockBuffer&) = delete;
  BlockBuffer& operator=(const BlockBuffer&) = delete;
  std::uint8_t* data() const { return data_; }

 private:
  std::uint8_t* data_;
};

// Opens a host file to read in blocks through buffer, which must outlive
// the reader. dos_name is the location of its errors. Checked.
std::unique_ptr<BlockReader> OpenPosixBlockFile(const std::string& host_path,
                                                std::string_view dos_name, BlockBuffer& buffer);

}  // namespace velt

#endif  // VELT_PLATFORM_POSIX_POSIX_BLOCK_FILE_H_
