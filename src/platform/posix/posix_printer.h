// The printer on a POSIX host.
//
// Only POSIX code lives in this folder.
#ifndef VELT_PLATFORM_POSIX_POSIX_PRINTER_H_
#define VELT_PLATFORM_POSIX_POSIX_PRINTER_H_

#include <memory>

#include "platform/printer.h"

namespace velt {

// The host's spooler: each job is piped to `lp` found on the PATH, with
// fixed arguments.
std::unique_ptr<Printer> MakeSpoolerPrinter();

}  // namespace velt

#endif  // VELT_PLATFORM_POSIX_POSIX_PRINTER_H_
