// velt-tree: covers a whole tree with velt, one run of velt in each folder.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <string>
#include <system_error>

#include "tree/tree_host.h"
#include "tree/tree_options.h"
#include "tree/tree_paths.h"
#include "tree/tree_run.h"

namespace {

namespace fs = std::filesystem;
using namespace velt::tree;

constexpr int kBadUsage = 2;

// False when the text could not be written whole.
bool Write(std::FILE* stream, const std::string& text) {
  bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  return std::fflush(stream) == 0 && written;
}

int CannotRun(const std::string& why) {
  Write(stderr, "velt-tree: " + why + "\n");
  return kBadUsage;
}

// velt beside velt-tree, else on the PATH.
fs::path FindVelt() {
  const std::string name = ProgramFileName("velt");
  fs::path own = OwnFolder();
  std::error_code error;
  if (!own.empty() && fs::is_regular_file(own / name, error)) return own / name;
  return FindOnPath(name);
}

bool IsWithin(const fs::path& inner, const fs::path& outer) {
  auto [end, ignored] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return end == outer.end();
}

// A folder of this run's own for velt's screens and reports, readable by
// this user alone.
fs::path MakeScratch(std::string* why) {
  std::error_code error;
  fs::path temporary = fs::temp_directory_path(error);
  if (error) {
    *why = "no folder for temporary files: " + error.message();
    return {};
  }
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path scratch = temporary / ("velt-tree-" + std::to_string(random()));
    if (fs::create_directory(scratch, error)) {
      fs::permissions(scratch, fs::perms::owner_all, error);
      return scratch;
    }
  }
  *why = "no folder for temporary files in " + Utf8OfPath(temporary) +
         (error ? ": " + error.message() : "");
  return {};
}

int Main(int argc, char** argv) {
  TreeOptions options = ParseTreeOptions(ProgramArguments(argc, argv));
  switch (options.command) {
    case TreeCommand::kHelp:
      Write(stdout, HelpText());
      return 0;
    case TreeCommand::kVersion:
      Write(stdout,
            "velt-tree " VELT_VERSION "\nCopyright (c) 2026 VELT contributors, MIT License\n");
      return 0;
    case TreeCommand::kBadUsage:
      Write(stderr, "velt-tree: " + options.error + "\n" + UsageText());
      return kBadUsage;
    case TreeCommand::kList:
    case TreeCommand::kVerify:
      break;
  }

  TreeRunSetup setup;
  setup.command = options.command;
  std::error_code error;
  setup.tree = fs::weakly_canonical(fs::absolute(PathOfUtf8(options.tree)), error);
  if (error || !fs::is_directory(setup.tree, error)) {
    return CannotRun("TREE " + options.tree + " is not a folder");
  }
  setup.sums = fs::weakly_canonical(fs::absolute(PathOfUtf8(options.sums)), error);
  if (error) return CannotRun("SUMS " + options.sums + ": " + error.message());
  if (IsWithin(setup.sums, setup.tree) && (!options.sums_inside || setup.sums == setup.tree)) {
    return CannotRun("SUMS " + options.sums + " lies inside TREE " + options.tree +
                     ": name a folder outside it, or give --sums-inside");
  }
  if (options.command == TreeCommand::kVerify && !fs::is_directory(setup.sums, error)) {
    return CannotRun("SUMS " + options.sums + " is not a folder of listings");
  }
  if (options.command == TreeCommand::kList) {
    fs::create_directories(setup.sums, error);
    if (error) return CannotRun("SUMS " + options.sums + " could not be made: " + error.message());
  }
  setup.velt = FindVelt();
  if (setup.velt.empty()) {
    return CannotRun("velt is neither beside velt-tree nor on the PATH");
  }
  const unsigned processors = UsableProcessors();
  setup.jobs = options.jobs != 0 ? options.jobs : processors;
  setup.progress = StandardErrorIsTerminal();

  // velt says a fault of a verification by its exit code, and a listing's
  // run by none.
  SetEnvironment("VELT_MISMATCH_EXIT",
                 options.command == TreeCommand::kVerify ? std::to_string(kVeltMismatchExit) : "");

  // Folders already run side by side: each velt reads on its share of the
  // processors, unless the user said otherwise. On one processor each,
  // 2,000 folders of 50 small files are listed in 0.7 times the time that
  // velt's own choice (up to 8 threads each) takes (doc/performance.md).
  const char* threads = std::getenv("VELT_THREADS");
  if (threads == nullptr || *threads == '\0') {
    SetEnvironment("VELT_THREADS", std::to_string(std::max(1u, processors / setup.jobs)));
  }

  // A break starts no other folder; the scratch folder goes, and so do the
  // drafts of the listings whose runs it cut, before the program ends.
  WatchForBreak();
  std::string why;
  setup.scratch = MakeScratch(&why);
  if (setup.scratch.empty()) return CannotRun(why);
  TreeRunResult result = RunTree(setup);
  fs::remove_all(setup.scratch, error);
  if (BreakRequested()) EndByBreak();
  // A report that is lost is no pass (a full disk under standard output).
  if (!Write(stdout, result.report)) return CannotRun("the report could not be written");
  return result.exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& stop) {
    return CannotRun(stop.what());
  }
}
