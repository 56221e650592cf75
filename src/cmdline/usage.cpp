// The usage screen: two pages with a key read between them.
#include "cmdline/usage.h"

#include <array>
#include <string_view>

namespace velt {
namespace {

// The size must match the lines below: one too many does not compile, one too few leaves an empty
// view that shows as a blank row.
constexpr std::array<std::string_view, 17> kPageOne = {
    "Usage is:",
    "    VELT [[Dev:][Path]]FileSpec[/Switch=val[/Switch=val...]]",
    "where",
    "  [Dev:]   is an optional disk drive designator",
    "  [Path]   is an optional path specifier",
    "  FileSpec is a (possibly ambiguous) file specification",
    "  Switch   is a switch designator, and",
    "    If Switch is F, \"val\" is the output file name.",
    "                    Default is the screen.",
    "    If Switch is C, \"val\" is the # of cols output.",
    "                    Default is /C=1",
    "    If Switch is V, \"val\" is the verification file name.",
    "                    No default.",
    "      If Switch is A, if V is selected then verify all files",
    "                      matching the selection mask. Default is",
    "                      to verify only those files appearing in",
    "                      the verification file.",
};

// Each doubled backslash shows as one, so the B: example stands two columns too far right here but
// lines up on the screen.
constexpr std::array<std::string_view, 13> kPageTwo = {
    "EXAMPLES:",
    " VELT *.ARC            writes the CRC for each .ARC file",
    "                           in the current default directory.",
    " VELT A:*.*            ... for all files in the current",
    "                           directory of device A:",
    " VELT B:\\FOO\\*.*       ... for all files in B:\\FOO\\",
    " VELT BAZ.*/F=MOO      ... for files BAZ.* with output written",
    "                           to file MOO.",
    " VELT BAZ.*/F=LST:/C=2 as above, but 2-column output to the",
    "                           printer.",
    " VELT BAZ.*/V=CHK/F=MOO as above, but verifying against values",
    "                           stored in file CHK.",
    " VELT BAZ.*/V=CHK/A    as above, but verify all files.",
};

// Below page two, on the same screen, in its layout.
constexpr std::array<std::string_view, 9> kHelpBlock = {
    "",
    " VELT --version        writes the version and the licence.",
    "",
    "ENVIRONMENT:",
    " VELT_MISMATCH_EXIT=n  exit code n (1 to 254) after a verification",
    "                           with an invalid comparison or a missing",
    "                           entry. Default is 0.",
    " VELT_THREADS=n        n threads (1 to 64) read the files. Default",
    "                           is one for each processor, at most 8.",
};

// Text goes through console_file while the key and the clearing go through platform, so both must
// reach the same screen for page two to replace page one. It returns normally, which lets ShowHelp
// add its block.
void WritePages(Platform& platform, TextChannel& console_file) {
  for (std::string_view line : kPageOne) console_file.WriteLn(line);
  // Write rather than WriteLn keeps the cursor right behind the prompt during the wait.
  console_file.Write("More -- ");
  // On the POSIX platform a Ctrl-Break here throws RunStop with the break code, and page two is
  // not written.
  platform.ReadKey();  // any key goes on; which one does not matter
  // Clearing has to follow the key, or page one would vanish unread; it also removes the prompt.
  platform.ClearScreen();
  for (std::string_view line : kPageTwo) console_file.WriteLn(line);
}

}  // namespace

void ShowUsage(Platform& platform, TextChannel& console_file) {
  WritePages(platform, console_file);
  // Throwing instead of calling exit unwinds the stack, so the locals of the callers are
  // destroyed.
  throw RunStop{exit_code::kOk};
}

void ShowHelp(Platform& platform, TextChannel& console_file) {
  WritePages(platform, console_file);
  // No second key is awaited: 13 lines of page two and 9 of this block make 22, which fit a screen
  // of 25 rows.
  for (std::string_view line : kHelpBlock) console_file.WriteLn(line);
  throw RunStop{exit_code::kOk};
}

}  // namespace velt
