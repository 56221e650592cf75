#include "base/text_helpers.h"

namespace velt {

std::string UpperCopy(std::string_view text) {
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
  // The first 64 characters count. The base name goes in columns 1 to 8,
  // padded with blanks or cut; the extension follows from its dot (a lone
  // dot when there is none), then what was cut of the base name, then blanks.
  name = name.substr(0, 64);
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? "." : name.substr(dot);
  char column[12];
  std::size_t at = 0;
  for (; at < 8; ++at) column[at] = at < base.size() ? base[at] : ' ';
  for (std::size_t i = 0; i < extension.size() && at < 12; ++i) column[at++] = extension[i];
  for (std::size_t i = 8; i < base.size() && at < 12; ++i) column[at++] = base[i];
  while (at < 12) column[at++] = ' ';
  return Text<12>(std::string_view(column, 12));
}

}  // namespace velt
