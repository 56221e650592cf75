// Sets a run up as its command line asks: the settings, the verification
// files loaded into the entries, the report opened.
#ifndef VELT_DRIVER_RUN_SETUP_H_
#define VELT_DRIVER_RUN_SETUP_H_

#include "driver/run_state.h"
#include "platform/platform.h"

namespace velt {

// Reads the command tail and VELT_MISMATCH_EXIT from the platform, tells it
// where the report goes, and carries out what the switches ask for in their
// order: messages on state.console_file, every verification file loaded
// into state.entries, and state.report_file opened last: a file that it
// replaces stays as it was until the report is committed. The last
// verification file may still be read on a helper thread when it returns
// (state.list_load): the entries are whole once state.list_load.Finish()
// has returned. A foreseen failure writes its line and throws RunStop{1}.
void SetUpRun(Platform& platform, RunState& state);

}  // namespace velt

#endif  // VELT_DRIVER_RUN_SETUP_H_
