// The mirror tree of listings: the listing of the folder a/b of the tree is
// SUMS/a/b/LISTING.CRC. A folder of the tree may itself be named
// LISTING.CRC, or like the listing's temporary file, so the names that
// start with LISTING.CRC (in any case), and those that are "~" before such
// a name, get one more "~" in the mirror: no folder of the mirror then
// takes the place of a listing, and no two folders share a mirror.
#ifndef VELT_TREE_MIRROR_NAMES_H_
#define VELT_TREE_MIRROR_NAMES_H_

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velt::tree {

inline constexpr std::string_view kListingName = "LISTING.CRC";
// Where velt writes a listing until it has ended well.
inline constexpr std::string_view kListingDraftName = "LISTING.CRC.new";

// The mirror's name for a folder name of the tree (UTF-8).
std::string MirrorName(std::string_view folder_name);

// The tree's folder name that a mirror folder stands for; nullopt for a
// name the mirror keeps for itself (the listing, its draft).
std::optional<std::string> TreeNameOfMirror(std::string_view mirror_name);

// The mirror folder of a folder below the tree.
std::filesystem::path MirrorFolder(const std::filesystem::path& sums,
                                   const std::filesystem::path& relative);

}  // namespace velt::tree

#endif  // VELT_TREE_MIRROR_NAMES_H_
