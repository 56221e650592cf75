// Reading one file for its CRC, front to back, on the calling thread.
#include "reading/file_crc.h"

namespace velt {

std::uint16_t ComputeFileCrc(Platform& platform, std::string_view path, std::uint8_t* buffer) {
  std::unique_ptr<BlockFileName> name = platform.LocateBlockFile(path);
  std::unique_ptr<BlockFile> file = name->Open();
  while (!file) {
    // Only a Ctrl-Break ends the wait for a file that another program holds.
    platform.CheckBreak();
    file = name->Open();
  }
  std::uint16_t crc = 0;
  SumBlocks(*file, path, file->Size(), 0, kToEnd, crc, buffer, [&] {
    platform.CheckBreak();
    return false;
  });
  file->Close();
  return crc;
}

std::uint16_t ComputeFileCrc(Platform& platform, std::string_view path) {
  BlockBuffer buffer = MakeBlockBuffer();
  return ComputeFileCrc(platform, path, buffer->bytes);
}

}  // namespace velt
