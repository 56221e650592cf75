// The settings of one run, decided by the command line.
#ifndef VELT_CMDLINE_RUN_SETTINGS_H_
#define VELT_CMDLINE_RUN_SETTINGS_H_

#include <cstdint>

#include "base/text.h"

namespace velt {

// Names are held whole: a cut name would be another file.
struct RunSettings {
  WholeText FileSpec;
  WholeText OutputName = "CON:";
  WholeText VerifyName;
  std::int16_t Columns = 1;
  bool VerifyMode = false;
  bool VerifyAll = false;
};

}  // namespace velt

#endif  // VELT_CMDLINE_RUN_SETTINGS_H_
