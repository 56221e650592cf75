/*
 * Reads a tree with a stack of indexes instead of recursion: WalkTree fills each folder through
 * ReadFolder and appends its subfolders to the same vector. An unreadable folder keeps its error
 * text, and the walk goes on.
 */
#include "tree/folder_walk.h"

#include <algorithm>
#include <system_error>

#include "tree/tree_paths.h"

namespace velt::tree {

namespace fs = std::filesystem;

std::vector<FolderEntry> ReadFolder(const fs::path& folder, std::string* read_error) {
  std::vector<FolderEntry> entries;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const fs::directory_entry& entry = *it;
    std::error_code ignored;
    fs::file_status own = entry.symlink_status(ignored);
    EntryKind kind = EntryKind::kOther;
    if (fs::is_symlink(own)) {
      // The status call follows the link; a dangling one stays kOther, and its error does not end
      // the loop.
      if (fs::is_regular_file(entry.status(ignored))) kind = EntryKind::kFile;
    } else if (fs::is_directory(own)) {
      kind = EntryKind::kFolder;
    } else if (fs::is_regular_file(own)) {
      kind = EntryKind::kFile;
    }
    entries.push_back({Utf8OfPath(entry.path().filename()), kind});
  }
  // An error midway also drops the entries already read.
  if (error) {
    *read_error = error.message();
    entries.clear();
  }
  return entries;
}

std::vector<TreeFolder> WalkTree(const fs::path& root, const fs::path& skip) {
  std::vector<TreeFolder> folders;
  std::vector<std::size_t> to_read = {0};
  folders.push_back({{}, root, {}, {}});
  while (!to_read.empty()) {
    std::size_t index = to_read.back();
    to_read.pop_back();
    std::string read_error;
    std::vector<FolderEntry> entries = ReadFolder(folders[index].path, &read_error);
    // Copies, because push_back below may move the elements of folders.
    const fs::path relative = folders[index].relative;
    const fs::path path = folders[index].path;
    folders[index].entries = entries;
    folders[index].read_error = read_error;
    for (const FolderEntry& entry : entries) {
      if (entry.kind != EntryKind::kFolder) continue;
      fs::path below = path / PathOfUtf8(entry.name);
      // The comparison is lexical, so skip must be spelled as root joined with the names below it.
      if (!skip.empty() && below == skip) continue;
      folders.push_back({relative / PathOfUtf8(entry.name), below, {}, {}});
      to_read.push_back(folders.size() - 1);
    }
  }
  std::sort(folders.begin(), folders.end(), [](const TreeFolder& a, const TreeFolder& b) {
    // A parent's path is a prefix of its children's and sorts first, though siblings may come
    // between: "a", "a-b", "a/b".
    return a.relative.generic_u8string() < b.relative.generic_u8string();
  });
  return folders;
}

}  // namespace velt::tree
