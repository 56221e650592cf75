// What velt wrote for one folder, read back: the files of a listing, the
// rows of a verification report, the line that says why a run stopped.
#ifndef VELT_TREE_VELT_OUTPUT_H_
#define VELT_TREE_VELT_OUTPUT_H_

#include <string>
#include <string_view>
#include <vector>

namespace velt::tree {

// The names of the files of a listing (its valid lines), as "NAME.EXT".
std::vector<std::string> ListedFiles(std::string_view listing);

// The rows of a report of a verification with /A, by their results.
struct VerifyRows {
  std::vector<std::string> ok;
  std::vector<std::string> changed;  // *** INVALID COMPARISON ***
  std::vector<std::string> missing;  // listed, not found
  std::vector<std::string> added;    // found, not listed
};
VerifyRows ReadVerifyReport(std::string_view report);

// The line of velt's screen that says why the run stopped ("Runtime error
// 005 at ...", a line ending in "Aborting..."); empty when there is none.
std::string StopLine(std::string_view screen);

}  // namespace velt::tree

#endif  // VELT_TREE_VELT_OUTPUT_H_
