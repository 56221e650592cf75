// Turns the command line into the run settings and opens the report.
#ifndef VELT_CMDLINE_SWITCHES_H_
#define VELT_CMDLINE_SWITCHES_H_

#include "cmdline/run_state.h"
#include "platform/platform.h"

namespace velt {

// Reads the command tail from the platform, applies the switches in order
// into state.settings, loads every verification file into state.entries and
// opens state.report_file. Messages go to state.console_file. A foreseen
// failure writes its line and throws RunStop{1}.
void ApplySwitches(Platform& platform, RunState& state);

}  // namespace velt

#endif  // VELT_CMDLINE_SWITCHES_H_
