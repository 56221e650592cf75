/*
 * Both functions work on a fixed-capacity copy, so overlong text is cut, not refused.
 */
#include "driver/text_helpers.h"

namespace velt {

Text<12> FormatColumnName(std::string_view name) {
  Text<64> given = name;
  Text<64> work = std::string_view("                                ");  // 32 blanks
  std::size_t dot = given.Pos('.');
  if (dot != 0) {
    work.Insert(given.Copy(1, dot - 1), 1);
    // Inserting at 9 pushes the blanks behind it to the right: "CRC.PAS" gives "CRC", five blanks
    // and ".PAS" after the cut to 12.
    work.Insert(given.Copy(dot, given.Length()), 9);
  } else {
    work.Insert(given.View(), 1);
    work.Insert(".", 9);
  }
  return Text<12>(work.View());
}

Text<64> UpperCopy(std::string_view text) {
  Text<64> upper = text;
  for (std::size_t i = 0; i < upper.Length(); ++i) {
    if (upper[i] >= 'a' && upper[i] <= 'z') upper[i] = static_cast<char>(upper[i] - 32);
  }
  return upper;
}

}  // namespace velt
