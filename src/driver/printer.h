// The printer device: where PRN, LPT1 to LPT3 and a report on "LST:" go.
#ifndef VELT_DRIVER_PRINTER_H_
#define VELT_DRIVER_PRINTER_H_

#include <memory>
#include <string_view>

namespace velt {

// One print job. Each call returns 0 or a DOS error code.
class PrintJob {
 public:
  virtual ~PrintJob() = default;
  virtual int Write(std::string_view bytes) = 0;
  // Ends the job; a spooler that failed is a device fault (160).
  virtual int Close() = 0;
};

class Printer {
 public:
  virtual ~Printer() = default;
  // Starts a job, or returns null with the DOS error code in *code when
  // there is no printer.
  virtual std::unique_ptr<PrintJob> Open(int* code) = 0;
};

// The host's spooler: the job is piped to `lp` found on the PATH, with
// fixed arguments.
std::unique_ptr<Printer> MakeSpoolerPrinter();

}  // namespace velt

#endif  // VELT_DRIVER_PRINTER_H_
