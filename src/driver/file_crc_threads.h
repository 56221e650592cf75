// How many threads read the files of a run.
#ifndef VELT_DRIVER_FILE_CRC_THREADS_H_
#define VELT_DRIVER_FILE_CRC_THREADS_H_

#include "platform/platform.h"

namespace velt {

// The number in the environment variable VELT_THREADS when it holds one from
// 1 to 64, else as many as there are processors to run on, at most 8. One
// thread reads each file in turn on the walk's own thread.
unsigned FileCrcThreads(Platform& platform);

}  // namespace velt

#endif  // VELT_DRIVER_FILE_CRC_THREADS_H_
