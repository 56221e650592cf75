#include "checksum/file_crc.h"

#include <memory>
#include <span>

#include "checksum/crc.h"

namespace velt {

std::uint16_t ComputeFileCrc(Platform& platform, std::string_view path) {
  std::uint16_t crc = 0;
  std::unique_ptr<BlockReader> file = platform.OpenBlockFile(path);
  // Only a read that delivers nothing ends the file.
  for (std::span<const std::uint8_t> block = file->ReadBlock(); !block.empty();
       block = file->ReadBlock()) {
    crc = UpdateCrc(crc, block.data(), block.size());
  }
  file->Close();
  return crc;
}

}  // namespace velt
