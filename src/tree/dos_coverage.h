// What velt does not see of a folder, by the DOS view's own rule: files
// whose names are not 8.3 names, and files that a case twin hides (of the
// host names that upper-case to one DOS name, the search shows one).
#ifndef VELT_TREE_DOS_COVERAGE_H_
#define VELT_TREE_DOS_COVERAGE_H_

#include <string>
#include <vector>

#include "tree/folder_walk.h"

namespace velt::tree {

struct Shadowed {
  std::string name;  // the file left out
  std::string seen;  // the spelling that the search takes
};

struct Coverage {
  std::size_t seen = 0;              // files that velt lists
  std::vector<std::string> not_dos;  // files whose names are not 8.3 names
  std::vector<Shadowed> shadowed;
};

// Of the entries of one folder, sorted by their names.
Coverage CoverageOf(const std::vector<FolderEntry>& entries);

}  // namespace velt::tree

#endif  // VELT_TREE_DOS_COVERAGE_H_
