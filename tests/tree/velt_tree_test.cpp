// Whole runs of velt-tree on trees made here, with the velt of this build
// beside it: every folder reached whatever its name, each listing what velt
// writes for its folder, what was not covered named, and the exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/test_platform.h"
#include "tree/tree_paths.h"

namespace velt::tree {
namespace {

namespace fs = std::filesystem;
using testing::BinaryRun;
using testing::BinaryRunOptions;
using testing::RunVeltBinary;
using testing::TempDir;

void Put(const fs::path& path, std::string_view contents) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

std::string Get(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A path below the tree as velt-tree shows it.
std::string Shown(std::string path) {
#ifdef _WIN32
  std::replace(path.begin(), path.end(), '/', '\\');
#endif
  return path;
}

// Every file below a folder and its bytes, by its path from there.
std::map<std::string, std::string> FilesBelow(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[Utf8OfPath(fs::relative(entry.path(), folder).generic_u8string())] = Get(entry.path());
    }
  }
  return files;
}

class VeltTreeTest : public ::testing::Test {
 protected:
  BinaryRun Tree(std::vector<std::string> arguments, BinaryRunOptions options = {}) {
    options.program = VELT_TREE_BINARY;
    if (options.cwd.empty()) options.cwd = work_.path();
    BinaryRun run = RunVeltBinary(arguments, options);
    run.output.erase(std::remove(run.output.begin(), run.output.end(), '\r'), run.output.end());
    return run;
  }
  BinaryRun List() { return Tree({"list", Utf8OfPath(tree_), Utf8OfPath(sums_)}); }
  BinaryRun Verify() { return Tree({"verify", Utf8OfPath(tree_), Utf8OfPath(sums_)}); }
  // What velt itself writes as the listing of a folder.
  std::string VeltListing(const fs::path& folder) {
    return RunVeltBinary({"*.*/F="}, {.cwd = folder}).output;
  }
  // A tree of folders that velt cannot name on its command line.
  void MakeAwkwardTree() {
    Put(tree_ / "NOTE.TXT", "123456789");
    Put(tree_ / "holiday photo.jpeg", "not 8.3");
    Put(tree_ / "with blank" / "A.TXT", "a");
    Put(tree_ / PathOfUtf8("café") / "B.TXT", "b");
    Put(tree_ / "-dash" / "C.TXT", "c");
    Put(tree_ / "LISTING.CRC" / "D.TXT", "d");
    Put(tree_ / "deep" / "er" / "E.TXT", "e");
    fs::create_directories(tree_ / "empty");
  }
  TempDir work_;
  const fs::path tree_ = work_.path() / "tree";
  const fs::path sums_ = work_.path() / "sums";
};

TEST_F(VeltTreeTest, ListsEveryFolderAsVeltDoes) {
  MakeAwkwardTree();
  BinaryRun run = List();
  ASSERT_EQ(run.exit_code, 0) << run.output << run.error;
  EXPECT_EQ(run.error, "") << "progress without a terminal";
  EXPECT_NE(run.output.find("not seen: holiday photo.jpeg (not an 8.3 name)\n"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("velt-tree list: 8 folders listed, 6 files\n"), std::string::npos)
      << run.output;
  const std::map<std::string, std::string> sums = FilesBelow(sums_);
  const std::map<std::string, fs::path> folders = {
      {"LISTING.CRC", tree_},
      {"with blank/LISTING.CRC", tree_ / "with blank"},
      {"café/LISTING.CRC", tree_ / PathOfUtf8("café")},
      {"-dash/LISTING.CRC", tree_ / "-dash"},
      {"~LISTING.CRC/LISTING.CRC", tree_ / "LISTING.CRC"},
      {"deep/LISTING.CRC", tree_ / "deep"},
      {"deep/er/LISTING.CRC", tree_ / "deep" / "er"},
      {"empty/LISTING.CRC", tree_ / "empty"}};
  ASSERT_EQ(sums.size(), folders.size()) << run.output;
  for (const auto& [listing, folder] : folders) {
    SCOPED_TRACE(listing);
    ASSERT_EQ(sums.count(listing), 1u);
    EXPECT_EQ(sums.at(listing), VeltListing(folder));
  }
  EXPECT_NE(sums.at("café/LISTING.CRC").find("  B       .TXT  "), std::string::npos);
  EXPECT_EQ(sums.at("empty/LISTING.CRC"), "");

  BinaryRun verify = Verify();
  EXPECT_EQ(verify.exit_code, 0) << verify.output << verify.error;
  EXPECT_NE(verify.output.find("velt-tree verify: 8 folders verified, 6 files OK, 0 changed, "
                               "0 missing, 0 new\n"),
            std::string::npos)
      << verify.output;
}

// A file changed, deleted or added, a folder that appears or vanishes
// between list and verify: each is named, and the status is 1.
TEST_F(VeltTreeTest, VerifyNamesEveryChange) {
  MakeAwkwardTree();
  ASSERT_EQ(List().exit_code, 0);
  Put(tree_ / "NOTE.TXT", "changed");
  fs::remove(tree_ / PathOfUtf8("café") / "B.TXT");
  Put(tree_ / "-dash" / "NEW.TXT", "new");
  Put(tree_ / "later" / "F.TXT", "f");
  fs::remove_all(tree_ / "with blank");
  fs::remove_all(tree_ / "deep" / "er");

  BinaryRun run = Verify();
  EXPECT_EQ(run.exit_code, 1) << run.output << run.error;
  for (const std::string& line : std::vector<std::string>{
           "changed: NOTE.TXT",
           "missing: " + Shown("café/B.TXT"),
           "new: " + Shown("-dash/NEW.TXT"),
           "new folder: later (no listing)",
           "gone folder: with blank (its listing is left)",
           "gone folder: " + Shown("deep/er") + " (its listing is left)",
           "velt-tree verify: 6 folders verified, 2 files OK, 1 changed, 1 missing, 1 new",
           "  1 new folder with no listing",
           "  2 listings whose folder is gone",
       }) {
    EXPECT_NE(run.output.find(line + "\n"), std::string::npos) << line << "\n" << run.output;
  }
  // A new list names the listings whose folder has gone, and leaves them.
  BinaryRun list = List();
  EXPECT_EQ(list.exit_code, 1) << list.output << list.error;
  EXPECT_NE(list.output.find("gone folder: with blank (its listing is left)\n"), std::string::npos)
      << list.output;
  EXPECT_TRUE(fs::exists(sums_ / "with blank" / "LISTING.CRC"));
}

TEST_F(VeltTreeTest, OneAndManyJobsWriteTheSameListings) {
  for (int i = 0; i < 40; ++i) {
    const fs::path folder = tree_ / ("F" + std::to_string(i % 8)) / ("SUB" + std::to_string(i));
    for (int j = 0; j < 5; ++j)
      Put(folder / ("X" + std::to_string(j) + ".DAT"), std::to_string(i * j));
  }
  std::map<std::string, std::string> listings[2];
  const char* jobs[] = {"1", "8"};
  for (int k = 0; k < 2; ++k) {
    const fs::path sums = work_.path() / ("sums" + std::string(jobs[k]));
    BinaryRun run = Tree({"-j", jobs[k], "list", Utf8OfPath(tree_), Utf8OfPath(sums)});
    ASSERT_EQ(run.exit_code, 0) << run.output << run.error;
    EXPECT_NE(run.output.find("velt-tree list: 49 folders listed, 200 files\n"), std::string::npos)
        << run.output;
    listings[k] = FilesBelow(sums);
  }
  EXPECT_EQ(listings[0].size(), 49u);
  EXPECT_EQ(listings[0], listings[1]);
}

// A verification that checked no file is no pass; a tree with no file is
// listed, empty listings and all.
TEST_F(VeltTreeTest, VerifyThatChecksNoFileFails) {
  fs::create_directories(tree_ / "a" / "b");
  BinaryRun list = List();
  EXPECT_EQ(list.exit_code, 0) << list.output << list.error;
  BinaryRun verify = Verify();
  EXPECT_EQ(verify.exit_code, 1) << verify.output << verify.error;
  EXPECT_NE(verify.output.find("  no file was checked\n"), std::string::npos) << verify.output;
}

// Asked for, the listings may live inside the tree, which then leaves
// them out.
TEST_F(VeltTreeTest, ListingsInsideTheTreeWhenAsked) {
  Put(tree_ / "A.TXT", "a");
  Put(tree_ / "sub" / "B.TXT", "b");
  const std::string inside = Utf8OfPath(tree_ / "sums");
  BinaryRun list = Tree({"--sums-inside", "list", Utf8OfPath(tree_), inside});
  EXPECT_EQ(list.exit_code, 0) << list.output << list.error;
  EXPECT_NE(list.output.find("velt-tree list: 2 folders listed, 2 files\n"), std::string::npos)
      << list.output;
  BinaryRun verify = Tree({"verify", "--sums-inside", Utf8OfPath(tree_), inside});
  EXPECT_EQ(verify.exit_code, 0) << verify.output << verify.error;
  EXPECT_NE(verify.output.find("2 folders verified, 2 files OK, 0 changed"), std::string::npos)
      << verify.output;
}

TEST_F(VeltTreeTest, UsageAndWhatCannotRunExitWith2) {
  fs::create_directories(tree_);
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string text;  // in its output or its error
  } cases[] = {
      {{}, 2, "Usage: velt-tree"},
      {{"copy", "a", "b"}, 2, "unknown command 'copy'"},
      {{"list", "tree"}, 2, "needs a TREE and a SUMS folder"},
      {{"-j", "0", "list", "tree", "sums"}, 2, "from 1 to 1024, not '0'"},
      {{"--jobs=x", "list", "tree", "sums"}, 2, "not 'x'"},
      {{"-k", "list", "tree", "sums"}, 2, "unknown option -k"},
      {{"list", "nothing", "sums"}, 2, "TREE nothing is not a folder"},
      {{"verify", "tree", "nothing"}, 2, "SUMS nothing is not a folder of listings"},
      {{"list", "tree", Shown("tree/sums")}, 2, "lies inside TREE"},
      {{"--sums-inside", "list", "tree", "tree"}, 2, "lies inside TREE"},
      {{"--help"}, 0, "verify  checks every folder of TREE"},
      {{"--version"}, 0, "velt-tree 2.01\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    BinaryRun run = Tree(c.arguments);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output << run.error;
    EXPECT_NE((run.output + run.error).find(c.text), std::string::npos) << run.output << run.error;
  }
  EXPECT_FALSE(fs::exists(tree_ / "sums"));
}

#ifndef _WIN32
// On a terminal, standard error shows the folders done out of all and the
// files, redrawn in place, and is cleared at the end; standard output
// keeps the report alone. script(1) gives the run its terminal.
TEST_F(VeltTreeTest, ProgressOnATerminalOnly) {
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "no script(1) (util-linux)";
  for (const char* name : {"a/X.TXT", "a/Y.TXT", "b/Z.TXT"}) Put(tree_ / name, name);
  const std::string command = "'" + std::string(VELT_TREE_BINARY) + "' -j 1 list '" +
                              Utf8OfPath(tree_) + "' '" + Utf8OfPath(sums_) + "' 2>&1 > '" +
                              Utf8OfPath(work_.path() / "out") + "'";
  BinaryRun run = RunVeltBinary({"-q", "-e", "-c", command, "/dev/null"},
                                {.program = "/usr/bin/script", .cwd = work_.path()});
  ASSERT_EQ(run.exit_code, 0) << run.output << run.error;
  const std::string last = "\r3/3 folders, 3 files";
  EXPECT_NE(run.output.find(last + "\r" + std::string(last.size() - 1, ' ') + "\r"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("\n"), std::string::npos) << run.output;
  EXPECT_EQ(Get(work_.path() / "out").find("folders, "), std::string::npos);
}

// A report that cannot be written is no pass.
TEST_F(VeltTreeTest, ReportOnAFullDiskIsNoPass) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Put(tree_ / "A.TXT", "a");
  const std::string command = "'" + std::string(VELT_TREE_BINARY) + "' list '" + Utf8OfPath(tree_) +
                              "' '" + Utf8OfPath(sums_) + "' > /dev/full";
  BinaryRun run = RunVeltBinary({"-c", command}, {.program = "/bin/sh", .cwd = work_.path()});
  EXPECT_EQ(run.exit_code, 2) << run.output << run.error;
  EXPECT_NE(run.error.find("velt-tree: the report could not be written"), std::string::npos)
      << run.error;
}

// velt is taken from beside velt-tree, else from the PATH; without either
// nothing runs.
TEST_F(VeltTreeTest, FindsVeltBesideItselfElseOnThePath) {
  Put(tree_ / "A.TXT", "a");
  const fs::path alone = work_.path() / "alone" / "velt-tree";
  fs::create_directories(alone.parent_path());
  fs::copy_file(VELT_TREE_BINARY, alone);
  const std::vector<std::string> list = {"list", Utf8OfPath(tree_), Utf8OfPath(sums_)};
  BinaryRun nowhere = RunVeltBinary(list, {.program = alone, .extra_env = {"PATH=/nonexistent"}});
  EXPECT_EQ(nowhere.exit_code, 2) << nowhere.output << nowhere.error;
  EXPECT_NE(nowhere.error.find("velt is neither beside velt-tree nor on the PATH"),
            std::string::npos)
      << nowhere.error;
  const std::string path = "PATH=" + fs::path(VELT_BINARY).parent_path().string();
  BinaryRun on_path = RunVeltBinary(list, {.program = alone, .extra_env = {path}});
  EXPECT_EQ(on_path.exit_code, 0) << on_path.output << on_path.error;
}

// A run ended from outside starts no other folder, leaves no temporary
// file or draft behind, keeps the listings it would have replaced, and
// ends by the signal.
TEST_F(VeltTreeTest, SignalEndsTheRunCleanly) {
  for (int i = 0; i < 300; ++i) {
    Put(tree_ / ("F" + std::to_string(i)) / "A.TXT", std::to_string(i));
  }
  const std::string list = "'" + std::string(VELT_TREE_BINARY) + "' -j 2 list '" +
                           Utf8OfPath(tree_) + "' '" + Utf8OfPath(sums_) + "'";
  ASSERT_EQ(RunVeltBinary({"-c", list + " > /dev/null"}, {.program = "/bin/sh"}).exit_code, 0);
  const std::map<std::string, std::string> listed = FilesBelow(sums_);
  const fs::path scratch = work_.path() / "tmp";
  fs::create_directories(scratch);
  for (int delay_ms : {0, 10, 40, 80}) {
    SCOPED_TRACE(delay_ms);
    const std::string command = list + " > /dev/null & sleep " + std::to_string(delay_ms / 1000.0) +
                                "; kill -TERM $!; wait $!; echo $?";
    BinaryRun run =
        RunVeltBinary({"-c", command}, {.program = "/bin/sh",
                                        .cwd = work_.path(),
                                        .extra_env = {"TMPDIR=" + Utf8OfPath(scratch)}});
    EXPECT_EQ(run.output, "143\n") << run.error;
    // What the run left in its folder for temporary files. The thread
    // sanitizer's runtime makes "tsan.rodata.PID" there as each sanitized
    // program starts and unlinks it at once: a TERM in between leaves it,
    // and it is the runtime's, not the program's.
    std::string left;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(scratch)) {
      if (Utf8OfPath(entry.path().filename()).starts_with("tsan.rodata.")) continue;
      left += Utf8OfPath(entry.path()) + "\n";
    }
    EXPECT_EQ(left, "") << run.error;
    EXPECT_EQ(FilesBelow(sums_), listed);
  }
}

// Case twins: the upper-case spelling, else the first in byte order, is
// what velt sees in a folder; each twin folder has a listing of its own.
// A name with control characters is shown with "?" for them.
TEST_F(VeltTreeTest, CaseTwinsAreListedApartAndNamed) {
  Put(tree_ / "pod" / "A.POD", "a");
  Put(tree_ / "Pod" / "PERLDIAG.POD", "b");
  Put(tree_ / "net" / "xt_mark.h", "lower");
  Put(tree_ / "net" / "xt_MARK.h", "mixed");
  Put(tree_ / "net" / "forged\nchanged: X.TXT\x1b[2J", "a line end and a control sequence");
  BinaryRun run = List();
  ASSERT_EQ(run.exit_code, 0) << run.output << run.error;
  EXPECT_NE(run.output.find("not seen: net/forged?changed: X.TXT?[2J (not an 8.3 name)\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("not seen: net/xt_mark.h (case twin of xt_MARK.h)\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("1 file hidden by a case twin"), std::string::npos) << run.output;
  EXPECT_EQ(Get(sums_ / "pod" / "LISTING.CRC"), VeltListing(tree_ / "pod"));
  EXPECT_EQ(Get(sums_ / "Pod" / "LISTING.CRC"), VeltListing(tree_ / "Pod"));
  EXPECT_NE(Get(sums_ / "Pod" / "LISTING.CRC").find("PERLDIAG.POD"), std::string::npos);
  EXPECT_NE(Get(sums_ / "net" / "LISTING.CRC").find("XT_MARK .H    "), std::string::npos);
  EXPECT_EQ(Verify().exit_code, 0);
}

// A folder that may not be read is named with velt's runtime error (or,
// one that may not even be entered, with the host's reason), its earlier
// listing is kept, and the status is 1; the others are covered.
TEST_F(VeltTreeTest, UnreadableFolderIsNamedAndKeepsItsListing) {
  Put(tree_ / "open" / "A.TXT", "a");
  Put(tree_ / "locked" / "B.TXT", "b");
  Put(tree_ / "shut" / "C.TXT", "c");
  fs::permissions(work_.path(), fs::perms::all);
  BinaryRunOptions as_nobody{.as_unprivileged_user = true};
  std::vector<std::string> list = {"list", Utf8OfPath(tree_), Utf8OfPath(sums_)};
  ASSERT_EQ(Tree(list, as_nobody).exit_code, 0);
  const std::string locked_listing = Get(sums_ / "locked" / "LISTING.CRC");
  const std::string shut_listing = Get(sums_ / "shut" / "LISTING.CRC");
  ASSERT_NE(locked_listing.find("B       .TXT"), std::string::npos);

  fs::permissions(tree_ / "locked", fs::perms::owner_exec | fs::perms::others_exec);
  fs::permissions(tree_ / "shut", fs::perms::none);
  for (const std::string command : {"list", "verify"}) {
    SCOPED_TRACE(command);
    BinaryRun run = Tree({command, Utf8OfPath(tree_), Utf8OfPath(sums_)}, as_nobody);
    EXPECT_EQ(run.exit_code, 1) << run.output << run.error;
    const std::string what = command == "list" ? "not listed: " : "not verified: ";
    for (const std::string& line :
         {what + "locked\n  Runtime error 005 at C:",
          what + "shut\n  velt could not be started there: Permission denied\n",
          std::string("not walked: locked\n"), std::string("not walked: shut\n"),
          std::string("  2 folders not ")}) {
      EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
    }
    EXPECT_EQ(Get(sums_ / "locked" / "LISTING.CRC"), locked_listing);
    EXPECT_EQ(Get(sums_ / "shut" / "LISTING.CRC"), shut_listing);
    EXPECT_FALSE(fs::exists(sums_ / "locked" / "LISTING.CRC.new"));
  }
  fs::permissions(tree_ / "locked", fs::perms::owner_all);
  fs::permissions(tree_ / "shut", fs::perms::owner_all);
}
#endif

}  // namespace
}  // namespace velt::tree
