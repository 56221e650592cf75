// The walk of a tree: every folder below it, the tree itself first, with
// the entries of each. Links to folders are not followed, as find does not
// follow them, so a tree with a loop of links still ends.
#ifndef VELT_TREE_FOLDER_WALK_H_
#define VELT_TREE_FOLDER_WALK_H_

#include <filesystem>
#include <string>
#include <vector>

namespace velt::tree {

enum class EntryKind { kFile, kFolder, kOther };

struct FolderEntry {
  std::string name;  // UTF-8
  EntryKind kind;    // kFile: a regular file, or a link to one
};

struct TreeFolder {
  std::filesystem::path relative;  // empty for the tree itself
  std::filesystem::path path;      // the host folder
  std::vector<FolderEntry> entries;
  std::string read_error;  // why its entries could not be read; empty when they were
};

// The folders of the tree in the byte order of their UTF-8 paths, a folder
// before those below it. A folder below skip (the tree of listings, when
// it lies inside) is left out with all below it.
std::vector<TreeFolder> WalkTree(const std::filesystem::path& root,
                                 const std::filesystem::path& skip = {});

// The entries of one folder: 0 entries and an error text when it cannot be
// read.
std::vector<FolderEntry> ReadFolder(const std::filesystem::path& folder, std::string* read_error);

}  // namespace velt::tree

#endif  // VELT_TREE_FOLDER_WALK_H_
