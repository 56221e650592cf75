// DOS error codes, exit codes and the two ways a run stops early.
//
// Error codes are DOS codes:
//   2 file not found, 3 path not found, 4 too many open files,
//   5 access denied, 6 invalid handle, 15 invalid drive, 100 disk read error,
//   101 disk write error (disk full), 103 file not open,
//   150 + n device fault n (152 drive not ready, 160 device write fault,
//   162 hardware failure), 203 heap overflow (memory exhausted).
#ifndef VELT_BASE_DOS_CODES_H_
#define VELT_BASE_DOS_CODES_H_

#include <string>

namespace velt {

namespace dos_error {
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kInvalidDrive = 15;
inline constexpr int kNoMoreFiles = 18;
inline constexpr int kDiskReadError = 100;
inline constexpr int kDiskWriteError = 101;
inline constexpr int kFileNotOpen = 103;
inline constexpr int kDriveNotReady = 152;
inline constexpr int kDeviceFault = 160;
inline constexpr int kHardwareFailure = 162;
inline constexpr int kHeapOverflow = 203;
}  // namespace dos_error

// Exit codes of a run.
namespace exit_code {
inline constexpr int kOk = 0;
inline constexpr int kAborted = 1;
inline constexpr int kBreak = 255;
// No code that a process exits with: the reader of the run's product has
// gone, and the run ends as its host ends such a program, without a word
// (by SIGPIPE on POSIX, with 101 on Windows).
inline constexpr int kReaderGone = -1;
}  // namespace exit_code

// A stop of the run that is not an input/output error: the end of the usage
// screen (0), an "Aborting..." line (1), Ctrl-Break (255), a verification
// that found a fault (the code that VELT_MISMATCH_EXIT asked for). Whatever had to be
// written has been written before it is thrown.
struct RunStop {
  int exit_code;
};

// A failed checked operation: the input/output error stop. It unwinds to
// main, which writes "Runtime error NNN at LOCATION." and ends the process
// with NNN as exit code. The location names the file or device involved, as
// the user typed it.
struct IoError {
  int code;
  std::string location;
};

// The reader of the run's product has gone (it closed its pipe), where the
// host ends such a run quietly: it unwinds to main, which ends the process
// as the host ends a program whose reader has gone.
struct ReaderGone {};

}  // namespace velt

#endif  // VELT_BASE_DOS_CODES_H_
