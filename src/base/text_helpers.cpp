#include "base/text_helpers.h"

namespace velt {

std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpperAscii(c);
  return upper;
}

std::string WithoutControlCharacters(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) c = '?';
  }
  return shown;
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

WholeText UpperCopy(std::string_view text) {
  WholeText upper = text;
  for (std::size_t i = 0; i < upper.Length(); ++i) upper[i] = UpperAscii(upper[i]);
  return upper;
}

}  // namespace velt
