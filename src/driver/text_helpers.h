// The two text operations that the whole program shares.
#ifndef VELT_DRIVER_TEXT_HELPERS_H_
#define VELT_DRIVER_TEXT_HELPERS_H_

#include <string_view>

#include "driver/text.h"

namespace velt {

// A file name as its 12-character ColumnName: the base name in positions 1
// to 8, '.' in 9, the extension in 10 to 12, blanks where nothing stands.
Text<12> FormatColumnName(std::string_view name);

// The text cut to 64 characters with a to z upper-cased.
Text<64> UpperCopy(std::string_view text);

}  // namespace velt

#endif  // VELT_DRIVER_TEXT_HELPERS_H_
