/*
 * Reads the command line in one pass from left to right and holds the usage and help texts.
 * Options may stand before, between or after the other words, which are gathered and judged once
 * the loop is over. A fault returns at once through Bad, which drops what was read so far. Help
 * and version also return at once, so the words after them are not looked at.
 */
#include "tree/tree_options.h"

#include <charconv>

namespace velt::tree {
namespace {

// A count of jobs: a whole number from 1 to 1024.
bool ParseJobs(const std::string& text, unsigned* jobs) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  // from_chars takes no sign or space, so "+4" and " 4" fail, as does an empty text. "4x" gives 4
  // but stops before the end, and a number too large for unsigned sets error.
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || value < 1 || value > 1024) return false;
  *jobs = value;
  return true;
}

TreeOptions Bad(std::string error) {
  // The command stays at its default, kBadUsage, which marks the result as a failure.
  TreeOptions options;
  options.error = std::move(error);
  return options;
}

}  // namespace

TreeOptions ParseTreeOptions(const std::vector<std::string>& arguments) {
  TreeOptions options;
  std::vector<std::string> words;
  bool options_end = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    // The size is tested first, so an empty word is never indexed. A lone "-" counts as a plain
    // word, and so does everything after "--".
    if (options_end || word.size() < 2 || word[0] != '-') {
      words.push_back(word);
      continue;
    }
    if (word == "--") {
      options_end = true;
    } else if (word == "--help" || word == "-h") {
      options.command = TreeCommand::kHelp;
      return options;
    } else if (word == "--version") {
      options.command = TreeCommand::kVersion;
      return options;
    } else if (word == "--sums-inside") {
      options.sums_inside = true;
    } else if (word == "-j" || word == "--jobs" || word.starts_with("--jobs=") ||
               (word.starts_with("-j") && word.size() > 2)) {
      std::string value;
      if (word == "-j" || word == "--jobs") {
        if (i + 1 == arguments.size()) return Bad("option " + word + " needs a number");
        // The next argument is taken whatever it looks like: "-j --help" is a bad number, not a
        // call for help.
        value = arguments[++i];
      } else {
        // "--jobs=8" loses 7 characters and "-j8" loses 2, both leaving "8". "-j=8" leaves "=8",
        // which ParseJobs refuses.
        value = word.substr(word.starts_with("--") ? 7 : 2);
      }
      if (!ParseJobs(value, &options.jobs)) {
        return Bad("the number of jobs must be from 1 to 1024, not '" + value + "'");
      }
    } else {
      return Bad("unknown option " + word);
    }
  }
  if (words.empty()) return Bad("no command: list or verify");
  if (words[0] == "list") {
    options.command = TreeCommand::kList;
  } else if (words[0] == "verify") {
    options.command = TreeCommand::kVerify;
  } else {
    return Bad("unknown command '" + words[0] + "': list or verify");
  }
  // The command counts as one of the three words. It is checked before the count, so a mistyped
  // command is named first.
  if (words.size() != 3) return Bad(words[0] + " needs a TREE and a SUMS folder");
  options.tree = words[1];
  options.sums = words[2];
  if (options.tree.empty() || options.sums.empty()) return Bad("an empty folder name");
  return options;
}

// The two synopsis lines are repeated in HelpText, so a change belongs in both.
std::string UsageText() {
  return "Usage: velt-tree [-j N] list TREE SUMS\n"
         "       velt-tree [-j N] verify TREE SUMS\n"
         "Try 'velt-tree --help' for more.\n";
}

std::string HelpText() {
  return "Usage: velt-tree [-j N] list TREE SUMS\n"
         "       velt-tree [-j N] verify TREE SUMS\n"
         "\n"
         "Covers a whole tree with velt, one run of velt in each folder.\n"
         "\n"
         "  list    writes the listing of every folder of TREE into a mirror tree\n"
         "          under SUMS: the listing of TREE/a/b is SUMS/a/b/LISTING.CRC,\n"
         "          byte for byte what velt writes for that folder\n"
         "  verify  checks every folder of TREE against its listing under SUMS\n"
         "\n"
         "  -j N       run N folders at once (default: the processors it may use)\n"
         "  --sums-inside  let SUMS lie inside TREE; it is then left out of TREE\n"
         "  --help     show this help\n"
         "  --version  show the version\n"
         "\n"
         "It names what velt does not cover: files whose names are not 8.3 names,\n"
         "files hidden by a case twin, folders that could not be listed, new\n"
         "folders with no listing, listings whose folder is gone. Links to\n"
         "folders are not followed. velt is taken from the folder of velt-tree,\n"
         "else from the PATH.\n"
         "\n"
         "Exit status: 0 every folder listed, or verified with every file OK;\n"
         "1 a file changed, missing or new, a folder new, gone or left out, or a\n"
         "verification that checked no file; 2 bad usage, or it could not run.\n";
}

}  // namespace velt::tree
