// What the command tail asks for before any switch is looked at: the usage
// screen, the help, the version, or a run.
#ifndef VELT_CMDLINE_TAIL_REQUEST_H_
#define VELT_CMDLINE_TAIL_REQUEST_H_

#include <string_view>

namespace velt {

enum class TailRequest { kUsage, kHelp, kVersion, kRun };

// kUsage for a tail without a word (a word is a run of characters above the
// blank); kHelp and kVersion for a tail that is exactly "--help" or
// "--version" once the blanks and control characters around it are cut
// off, as a DOS-like host hands over " --help"; kRun for any other tail,
// which is a file specification and its switches.
TailRequest ClassifyCommandTail(std::string_view tail);

}  // namespace velt

#endif  // VELT_CMDLINE_TAIL_REQUEST_H_
