/*
 * Maps folder names to mirror names and back by adding or taking off one leading "~". Both ways
 * ask IsReserved, so they agree on which names are changed.
 */
#include "tree/mirror_names.h"

#include "base/text_helpers.h"
#include "tree/tree_paths.h"

namespace velt::tree {
namespace {

bool StartsAsListing(std::string_view name) {
  if (name.size() < kListingName.size()) return false;
  for (std::size_t i = 0; i < kListingName.size(); ++i) {
    // Only the name is folded, as kListingName is in capitals already.
    if (UpperAscii(name[i]) != kListingName[i]) return false;
  }
  return true;
}

// A name that the mirror cannot hold as it is.
bool IsReserved(std::string_view name) {
  while (!name.empty() && name.front() == '~') name.remove_prefix(1);
  return StartsAsListing(name);
}

}  // namespace

std::string MirrorName(std::string_view folder_name) {
  // "~listing.crc" is reserved too and becomes "~~listing.crc", apart from the mirror of
  // "listing.crc".
  if (IsReserved(folder_name)) return "~" + std::string(folder_name);
  return std::string(folder_name);
}

std::optional<std::string> TreeNameOfMirror(std::string_view mirror_name) {
  if (!IsReserved(mirror_name)) return std::string(mirror_name);
  // A reserved name holds at least the listing's name, so front() has a character to read.
  if (mirror_name.front() != '~') return std::nullopt;
  return std::string(mirror_name.substr(1));
}

std::filesystem::path MirrorFolder(const std::filesystem::path& sums,
                                   const std::filesystem::path& relative) {
  std::filesystem::path folder = sums;
  for (const std::filesystem::path& part : relative) {
    folder /= PathOfUtf8(MirrorName(Utf8OfPath(part)));
  }
  return folder;
}

}  // namespace velt::tree
