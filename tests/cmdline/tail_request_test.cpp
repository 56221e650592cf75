/*
 * Checks which command tails ask for the usage screen, the help or the version, and which go on to
 * a normal run.
 */
#include "cmdline/tail_request.h"

#include <gtest/gtest.h>

#include <string>

namespace velt {
namespace {

struct TailCase {
  std::string tail;
  TailRequest request;
};

// Blanks, tabs and carriage returns at either end are ignored, and what is left must match
// exactly, case included. Nothing left means usage, but a pair of empty quotes is something, so ''
// is a run. Quotes also keep '--help' from being the help request.
TEST(TailRequestTest, HelpAndVersionOnlyWhenTheyAreTheWholeTail) {
  for (const TailCase& c : {
           TailCase{"", TailRequest::kUsage},
           TailCase{"   ", TailRequest::kUsage},
           TailCase{" \t\r", TailRequest::kUsage},
           TailCase{"--help", TailRequest::kHelp},
           TailCase{" --help", TailRequest::kHelp},  // as a DOS-like host hands it over
           TailCase{"\t--help  ", TailRequest::kHelp},
           TailCase{"--version", TailRequest::kVersion},
           TailCase{" --version ", TailRequest::kVersion},
           // Anything else is a file specification, as it always was.
           TailCase{"--HELP", TailRequest::kRun},
           TailCase{"--help x", TailRequest::kRun},
           TailCase{"--help/F=OUT", TailRequest::kRun},
           TailCase{"-- help", TailRequest::kRun},
           TailCase{"-help", TailRequest::kRun},
           TailCase{"--helper", TailRequest::kRun},
           TailCase{"'--help'", TailRequest::kRun},
           TailCase{"--versions", TailRequest::kRun},
           TailCase{"''", TailRequest::kRun},
           TailCase{"*.*", TailRequest::kRun},
       }) {
    // The brackets make leading and trailing blanks of a failing tail visible.
    EXPECT_EQ(ClassifyCommandTail(c.tail), c.request) << "tail [" << c.tail << "]";
  }
}

}  // namespace
}  // namespace velt
