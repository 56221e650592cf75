// The printer device: where PRN, LPT1 to LPT3 and a report on "LST:" go.
#ifndef VELT_PLATFORM_PRINTER_H_
#define VELT_PLATFORM_PRINTER_H_

#include <memory>
#include <string_view>

#include "platform/platform.h"

namespace velt {

// One print job. Each call returns 0 or a DOS error code.
class PrintJob {
 public:
  virtual ~PrintJob() = default;
  // Also kHostBreak (host.h): a Ctrl-C ended a wait for the device to take
  // more.
  virtual int Write(std::string_view bytes) = 0;
  // Ends the job; a spooler that failed is a device fault (160).
  virtual int Close() = 0;
};

class Printer {
 public:
  virtual ~Printer() = default;
  // Starts a job on the device ("PRN", "LPT1" to "LPT3"), or gives the DOS
  // error code when there is no printer. A host with one printer may ignore
  // the device.
  virtual OpenResult<PrintJob> Open(std::string_view device) = 0;
};

}  // namespace velt

#endif  // VELT_PLATFORM_PRINTER_H_
