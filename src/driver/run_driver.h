// The run driver: the sequence of one run.
#ifndef VELT_DRIVER_RUN_DRIVER_H_
#define VELT_DRIVER_RUN_DRIVER_H_

#include "driver/run_state.h"
#include "platform/platform.h"

namespace velt {

// One whole run in state; ends by throwing RunStop, IoError or ReaderGone,
// or by returning after the report (exit code 0). The report is whole then,
// but a file that it replaces is not replaced yet (KeepWholeReport).
void RunDriver(Platform& platform, RunState& state);

// The one place where a run is taken to have ended well: its report is
// whole (state.report_whole) and no Ctrl-C came before its end. Then, and
// only then, the report takes the place of the file it replaces; otherwise
// that file stays as it was. A refused screen write that is reported after
// the report does not change that. Checked.
void KeepWholeReport(Platform& platform, RunState& state);

// RunDriver with its stops turned into the exit code: an input/output error
// is reported on the screen, memory exhaustion is error 203. A reader of
// the product that has gone gives exit_code::kReaderGone, with nothing
// reported: the caller ends the process as its host ends such a program.
int RunProgram(Platform& platform);

}  // namespace velt

#endif  // VELT_DRIVER_RUN_DRIVER_H_
