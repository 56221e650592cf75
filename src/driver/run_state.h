// Everything one run keeps: its settings, its entries and its channels.
#ifndef VELT_DRIVER_RUN_STATE_H_
#define VELT_DRIVER_RUN_STATE_H_

#include <memory>

#include "base/run_settings.h"
#include "driver/list_load.h"
#include "entries/entry_list.h"
#include "platform/platform.h"

namespace velt {

struct RunState {
  RunSettings settings;
  EntryList entries;
  // The last verification file, when it is read while the folder is listed
  // (SetUpRun starts it; the run finishes it before it shows anything).
  ListLoad list_load;
  std::unique_ptr<TextChannel> console_file;   // the screen: banner, messages
  std::unique_ptr<TextChannel> screen_output;  // the screen: mode and progress lines
  std::unique_ptr<TextChannel> report_file;    // opened by SetUpRun
  // The report has been written to its end (after "No files...", it is
  // rightly empty); until then a file that it replaces stays as it was.
  bool report_whole = false;
};

}  // namespace velt

#endif  // VELT_DRIVER_RUN_STATE_H_
