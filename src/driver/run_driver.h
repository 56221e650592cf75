// The run driver: the sequence of one run.
#ifndef VELT_DRIVER_RUN_DRIVER_H_
#define VELT_DRIVER_RUN_DRIVER_H_

#include "platform/platform.h"

namespace velt {

// One whole run; ends by throwing RunStop, IoError or ReaderGone, or by
// returning after the report (exit code 0).
void RunDriver(Platform& platform);

// RunDriver with its stops turned into the exit code: an input/output error
// is reported on the screen, memory exhaustion is error 203. A reader of
// the product that has gone gives exit_code::kReaderGone, with nothing
// reported: the caller ends the process as its host ends such a program.
int RunProgram(Platform& platform);

}  // namespace velt

#endif  // VELT_DRIVER_RUN_DRIVER_H_
