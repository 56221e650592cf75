// The text operations that the whole program shares.
#ifndef VELT_BASE_TEXT_HELPERS_H_
#define VELT_BASE_TEXT_HELPERS_H_

#include <string>
#include <string_view>

#include "base/text.h"

namespace velt {

// The one upper-case rule of the program: a to z become A to Z; every other
// byte, those above 127 included, stays as it is.
constexpr char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
// The text by the same rule. It is held whole: the names typed as switch
// values and the folders of a file specification are upper-cased through
// here, and a cut name would be another name.
std::string UpperCopy(std::string_view text);

// The text with every control character (0 to 31, and 127) written as "?":
// how a host folder name stands in a line that the program writes, so that
// no name can put a line end or a Ctrl-Z into a listing and forge or cut
// it. Lookups keep the real name.
std::string WithoutControlCharacters(std::string_view text);

// A file name as its 12-character ColumnName: the base name in positions 1
// to 8, '.' in 9, the extension in 10 to 12, blanks where nothing stands.
Text<12> FormatColumnName(std::string_view name);

}  // namespace velt

#endif  // VELT_BASE_TEXT_HELPERS_H_
