// The settings of one run: decided by the command line, read by the run
// and by the report.
#ifndef VELT_BASE_RUN_SETTINGS_H_
#define VELT_BASE_RUN_SETTINGS_H_

#include <cstdint>

#include "base/text.h"

namespace velt {

// Names are held whole: a cut name would be another file.
struct RunSettings {
  WholeText file_spec;
  WholeText output_name = "CON:";
  WholeText verify_name;
  std::int16_t columns = 1;
  bool verify_mode = false;
  bool verify_all = false;
  // The exit code of a verification that finds an invalid comparison or a
  // missing entry; 0 unless a script asked for another (cmdline/mismatch_exit.h).
  int mismatch_exit = 0;
};

}  // namespace velt

#endif  // VELT_BASE_RUN_SETTINGS_H_
