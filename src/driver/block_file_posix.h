// Block reading of host files with a read buffer that the caller keeps.
//
// OpenPosixBlockFile(host_path, dos_name) (platform_posix.h) gets a buffer of
// its own for every file. A caller that reads many files, such as the
// platform, keeps one BlockBuffer instead and passes it to each open: no
// allocation per file at all, which matters for thousands of small files.
#ifndef VELT_DRIVER_BLOCK_FILE_POSIX_H_
#define VELT_DRIVER_BLOCK_FILE_POSIX_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "driver/platform.h"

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

// As OpenPosixBlockFile(host_path, dos_name), reading through buffer, which
// must outlive the reader.
std::unique_ptr<BlockReader> OpenPosixBlockFile(const std::string& host_path,
                                                std::string_view dos_name, BlockBuffer& buffer);

}  // namespace velt

#endif  // VELT_DRIVER_BLOCK_FILE_POSIX_H_
