// Turns the command line into the run settings and the steps that set the
// run up, in the order in which the switches ask for them. Nothing here
// opens, reads or writes: the driver carries the steps out.
#ifndef VELT_CMDLINE_SWITCHES_H_
#define VELT_CMDLINE_SWITCHES_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "cmdline/run_settings.h"

namespace velt {

// One thing that the command line asks of the run.
struct SwitchStep {
  enum class Kind {
    kMessage,  // line on the console
    kAbort,    // line on the console, then the run stops with exit code 1
    // Loads the verification file name into the entries. When it cannot be
    // opened: line, and the run stops with exit code 1.
    kLoadVerifyFile,
    // When name opens one of the verification files loaded before, under
    // whatever spelling: line, and the run stops with exit code 1.
    kRefuseVerifyFile,
    // Opens the report on name: "CON:" the screen, "LST:" the printer, the
    // empty name the standard output, any other name a file or device.
    // When it cannot be opened: line, and the run stops with exit code 1.
    kOpenReport,
  };
  Kind kind;
  std::string line;
  WholeText name = {};

  friend bool operator==(const SwitchStep&, const SwitchStep&) = default;
};

// What the command line asks for. The settings are those of a run whose
// steps all succeed: every verification file loads. The steps end with the
// opening of the report, or with an abort.
struct SwitchPlan {
  RunSettings settings;
  // Where the report goes: the value of the last F switch ("CON:" without
  // one; empty, the standard output). It is known before any step, so that
  // whatever stops the run before the report is open keeps off a standard
  // output that the report was to have to itself.
  WholeText report_name = "CON:";
  std::vector<SwitchStep> steps;
};

// Cuts the command tail, takes the file specification from its first item
// and applies the switches in order. mismatch_exit_value is the value of
// VELT_MISMATCH_EXIT (empty when it is not set).
SwitchPlan InterpretSwitches(std::string_view command_tail, std::string_view mismatch_exit_value);

}  // namespace velt

#endif  // VELT_CMDLINE_SWITCHES_H_
