#include "base/text_helpers.h"

namespace velt {

std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpperAscii(c);
  return upper;
}

Text<12> FormatColumnName(std::string_view name) {
  Text<64> given = name;
  Text<64> work = std::string_view("                                ");  // 32 blanks
  std::size_t dot = given.Pos('.');
  if (dot != 0) {
    work.Insert(given.Copy(1, dot - 1), 1);
    work.Insert(given.Copy(dot, given.Length()), 9);
  } else {
    work.Insert(given.View(), 1);
    work.Insert(".", 9);
  }
  return Text<12>(work.View());
}

Text<64> UpperCopy(std::string_view text) {
  Text<64> upper = text;
  for (std::size_t i = 0; i < upper.Length(); ++i) upper[i] = UpperAscii(upper[i]);
  return upper;
}

}  // namespace velt
