// The text channels of the DOS view and the console that they share: how a
// screen, a device, a host file or a standard stream is written and read as
// a DOS program writes and reads them.
#ifndef VELT_PLATFORM_DOS_CHANNELS_H_
#define VELT_PLATFORM_DOS_CHANNELS_H_

#include <memory>
#include <string>
#include <string_view>

#include "platform/host.h"
#include "platform/platform.h"
#include "platform/printer.h"
#include "platform/screen.h"

namespace velt {

// Every screen write goes through here: a pending Ctrl-Break is shown and
// stops the run first, and a write that the host refused stops it after.
//
// A reader that closes its pipe is how a reader says it has had enough
// (`velt | head -1`). When the pipe carries the run's product (the report,
// the usage, the help and version texts), the run ends quietly where the
// host ends programs so, else with an input/output error. A screen whose
// pipe closed while the report goes elsewhere lets the run finish its
// report: the refused screen is reported at the end. Until the report's
// destination is known, the reader's going is only noted.
class Console {
 public:
  Console(Host& host, Screen& screen) : host_(host), screen_(screen) {}
  Screen& screen() { return screen_; }

  // Shows "^C" and stops the run when a Ctrl-Break is pending.
  void CheckBreak();
  [[noreturn]] void StopForBreak();
  // Stops the run when the host refused a screen write.
  void CheckFault();
  // Where the report goes is known: on the screen, or elsewhere.
  void ReportDestinationKnown(bool on_screen) {
    product_ = on_screen ? Product::kOnScreen : Product::kElsewhere;
  }
  // The reader of the product at location has gone: throws ReaderGone where
  // the host ends such a run quietly, else the input/output error.
  [[noreturn]] void StopForGoneReader(const std::string& location);
  // At the end of the run, once the screen has written what it gathered: 0,
  // the DOS error code of a refused screen write, or exit_code::kReaderGone
  // when the product's reader has gone and the run ends quietly for it.
  int TakeEndFault();

  void Write(std::string_view bytes);
  void Clear();
  void MoveCursor(int column, int row);
  void ClearToEndOfRow();
  char ReadKey();

 private:
  // Where the run's product is: the usage, help and version texts are the
  // screen's, and so is a run's until it knows where its report goes.
  enum class Product { kNotKnownYet, kOnScreen, kElsewhere };

  // The screen's refused write since the last look: a DOS error code, or 0;
  // a reader of its pipe that has gone is noted in reader_gone_.
  int TakeScreenFault();

  Host& host_;
  Screen& screen_;
  Product product_ = Product::kNotKnownYet;
  bool reader_gone_ = false;  // the screen's pipe has lost its reader
};

// The channels. location names the channel in an input/output error.
std::unique_ptr<TextChannel> MakeScreenChannel(Console& console);
std::unique_ptr<TextChannel> MakeNullChannel();
// The keyboard read as a text file: each key is echoed, Enter ends a line,
// Ctrl-Z ends the input.
std::unique_ptr<TextChannel> MakeKeyboardChannel(Console& console, std::string location);
// A Ctrl-C while the job ends stops the run with 255, whatever the job gave.
std::unique_ptr<TextChannel> MakePrinterChannel(std::unique_ptr<PrintJob> job, std::string location,
                                                Console& console);
// A host file or stream. A disk file (buffered) collects 128 characters
// before it writes them; a device gets each write at once. A channel
// destroyed without Close loses what it still collects, as a stopped run
// does. A stream that is not owned stays open at Close.
std::unique_ptr<TextChannel> MakeHostWriteChannel(std::unique_ptr<HostFile> owned, HostFile& file,
                                                  bool buffered, std::string location,
                                                  Console& console);
std::unique_ptr<TextChannel> MakeHostReadChannel(std::unique_ptr<HostFile> owned, HostFile& file,
                                                 std::string location, Console& console);

}  // namespace velt

#endif  // VELT_PLATFORM_DOS_CHANNELS_H_
