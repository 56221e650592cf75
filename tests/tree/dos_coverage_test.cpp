/*
 * Checks, case by case in one table, how CoverageOf sorts the entries of a folder into files seen,
 * names that are not 8.3 and names hidden by a twin.
 */
#include "tree/dos_coverage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velt::tree {
namespace {

constexpr EntryKind kFile = EntryKind::kFile;
constexpr EntryKind kFolder = EntryKind::kFolder;

// Of the spellings of one DOS name the search takes the upper-case one,
// else the first in byte order; a folder so taken hides the files too.
TEST(DosCoverageTest, NamesWhatVeltDoesNotSee) {
  // seen counts files alone, so a file hidden by a folder leaves 0. A folder that is not 8.3 does
  // not appear in not_dos. Both lists are compared in order, which is byte order whatever the
  // order of the entries: "xt_MARK.h" comes before "xt_mark.h".
  struct Case {
    const char* what;
    std::vector<FolderEntry> entries;
    std::size_t seen;
    std::vector<std::string> not_dos;
    std::vector<std::string> shadowed;  // "name<seen"
  } cases[] = {
      {"8.3 names", {{"NOTE.TXT", kFile}, {"readme", kFile}}, 2, {}, {}},
      {"not 8.3",
       {{"holiday photo.jpg", kFile},
        {"CMakeLists.txt", kFile},
        {".hidden", kFile},
        {"café.txt", kFile},
        {"long folder", kFolder}},
       0,
       {".hidden", "CMakeLists.txt", "café.txt", "holiday photo.jpg"},
       {}},
      {"upper case wins",
       {{"xt_mark.h", kFile}, {"xt_MARK.h", kFile}, {"XT_MARK.H", kFile}},
       1,
       {},
       {"xt_MARK.h<XT_MARK.H", "xt_mark.h<XT_MARK.H"}},
      {"else the first in byte order",
       {{"xt_mark.h", kFile}, {"xt_MARK.h", kFile}},
       1,
       {},
       {"xt_mark.h<xt_MARK.h"}},
      {"a folder hides a file", {{"pod", kFile}, {"Pod", kFolder}}, 0, {}, {"pod<Pod"}},
      {"a hidden folder hides nothing", {{"POD", kFile}, {"pod", kFolder}}, 1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Coverage coverage = CoverageOf(c.entries);
    EXPECT_EQ(coverage.seen, c.seen);
    EXPECT_EQ(coverage.not_dos, c.not_dos);
    std::vector<std::string> shadowed;
    // Joining each pair into one string lets a failed comparison print both names.
    for (const Shadowed& twin : coverage.shadowed) shadowed.push_back(twin.name + "<" + twin.seen);
    EXPECT_EQ(shadowed, c.shadowed);
  }
}

}  // namespace
}  // namespace velt::tree
