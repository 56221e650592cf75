// The CRC of a file, read through the platform.
#ifndef VELT_CHECKSUM_FILE_CRC_H_
#define VELT_CHECKSUM_FILE_CRC_H_

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace velt {

// The CRC of the whole file at path. Checked: an input/output error stops
// the run.
std::uint16_t ComputeFileCrc(Platform& platform, std::string_view path);

}  // namespace velt

#endif  // VELT_CHECKSUM_FILE_CRC_H_
