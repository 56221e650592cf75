#include "entries/listing_line.h"

namespace velt {

namespace {

bool IsUpperHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool CrcIsHex(const Text<4>& crc) {
  // All four positions count, whatever the text's length: a position that
  // the text does not reach reads as '\0' and fails.
  for (std::size_t pos = 1; pos <= 4; ++pos) {
    if (!IsUpperHexDigit(crc.At(pos))) return false;
  }
  return true;
}

bool ParseListingLine(std::string_view line, ParseFields& fields) {
  // The CRC field starts as four blanks, so a line that stops short of
  // column 20 leaves a blank in it and fails the hex test.
  fields.line_crc = "    ";
  fields.line_name = line.size() >= 3 ? line.substr(2, 12) : std::string_view();
  if (line.size() >= 17) {
    std::string_view crc = line.substr(16, 4);
    for (std::size_t i = 0; i < crc.size(); ++i) fields.line_crc[i] = crc[i];
  }
  bool dot_in_column_11 = line.size() >= 11 && line[10] == '.';
  return dot_in_column_11 && CrcIsHex(fields.line_crc);
}

}  // namespace velt
