// The settings of one run, decided by the command line.
#ifndef VELT_CMDLINE_RUN_SETTINGS_H_
#define VELT_CMDLINE_RUN_SETTINGS_H_

#include <cstdint>

#include "base/text.h"

namespace velt {

struct RunSettings {
  Text<64> FileSpec;
  Text<127> OutputName = "CON:";
  Text<127> VerifyName;
  std::int16_t Columns = 1;
  bool VerifyMode = false;
  bool VerifyAll = false;
};

}  // namespace velt

#endif  // VELT_CMDLINE_RUN_SETTINGS_H_
