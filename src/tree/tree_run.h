// A whole run of velt-tree: walk the tree, run velt in each folder on a
// number of threads, gather what each run gave, and sum it up.
#ifndef VELT_TREE_TREE_RUN_H_
#define VELT_TREE_TREE_RUN_H_

#include <filesystem>
#include <string>

#include "tree/tree_options.h"

namespace velt::tree {

// The exit code that velt is asked to give for a verification that finds a
// fault (VELT_MISMATCH_EXIT): one that no stop of velt gives.
inline constexpr int kVeltMismatchExit = 99;

struct TreeRunSetup {
  TreeCommand command = TreeCommand::kList;  // kList or kVerify
  std::filesystem::path tree;                // absolute
  std::filesystem::path sums;                // absolute
  unsigned jobs = 1;
  std::filesystem::path velt;     // the program to run
  std::filesystem::path scratch;  // a folder of this run's own, for velt's screens and reports
  bool progress = false;          // draw the progress line on standard error
};

struct TreeRunResult {
  int exit_code = 0;   // 0 or 1
  std::string report;  // for standard output
};

TreeRunResult RunTree(const TreeRunSetup& setup);

}  // namespace velt::tree

#endif  // VELT_TREE_TREE_RUN_H_
