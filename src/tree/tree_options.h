// The command line of velt-tree: what it asks for, before anything is done.
#ifndef VELT_TREE_TREE_OPTIONS_H_
#define VELT_TREE_TREE_OPTIONS_H_

#include <string>
#include <vector>

namespace velt::tree {

enum class TreeCommand { kList, kVerify, kHelp, kVersion, kBadUsage };

struct TreeOptions {
  TreeCommand command = TreeCommand::kBadUsage;
  std::string tree;  // UTF-8
  std::string sums;
  unsigned jobs = 0;         // 0: as many as there are processors
  bool sums_inside = false;  // SUMS may lie inside TREE, and is then left out of it
  std::string error;         // what is wrong with a bad command line
};

// The arguments after the program's name.
TreeOptions ParseTreeOptions(const std::vector<std::string>& arguments);

// The usage text, and --help's.
std::string UsageText();
std::string HelpText();

}  // namespace velt::tree

#endif  // VELT_TREE_TREE_OPTIONS_H_
