// The listing line: two blanks, the ColumnName in columns 3 to 14, two
// blanks, the CrcText in columns 17 to 20. The one line format of the
// computed results, the report's rows and the verification file.
#ifndef VELT_ENTRIES_LISTING_LINE_H_
#define VELT_ENTRIES_LISTING_LINE_H_

#include <string_view>

#include "base/text.h"

namespace velt {

// The parse fields: what the last parse found in columns 3-14 and 17-20.
struct ParseFields {
  Text<12> line_name;
  Text<4> line_crc;
};

// True when each of the four positions of crc holds 0-9 or A-F.
bool CrcIsHex(const Text<4>& crc);

// Parses one line (a computed line, a line of a verification file) into the
// fields; true when it is a valid listing line.
bool ParseListingLine(std::string_view line, ParseFields& fields);

}  // namespace velt

#endif  // VELT_ENTRIES_LISTING_LINE_H_
