// Paths as UTF-8 texts and back, the one form in which velt-tree shows,
// compares and sorts names on every host.
#ifndef VELT_TREE_TREE_PATHS_H_
#define VELT_TREE_TREE_PATHS_H_

#include <filesystem>
#include <string>
#include <string_view>

#include "base/text_helpers.h"

namespace velt::tree {

inline std::filesystem::path PathOfUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8OfPath(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A folder below the tree as shown: "." for the tree itself, else its path
// from there with the host's separator. A control character is shown as
// "?", as velt shows it, so that no name can put a line end into the
// output or send control sequences to the terminal.
inline std::string ShownFolder(const std::filesystem::path& relative) {
  if (relative.empty()) return ".";
  return WithoutControlCharacters(Utf8OfPath(std::filesystem::path(relative).make_preferred()));
}

// A file of a folder below the tree as shown.
inline std::string ShownFile(const std::filesystem::path& relative, std::string_view name) {
  if (relative.empty()) return WithoutControlCharacters(name);
  return WithoutControlCharacters(Utf8OfPath((relative / PathOfUtf8(name)).make_preferred()));
}

}  // namespace velt::tree

#endif  // VELT_TREE_TREE_PATHS_H_
