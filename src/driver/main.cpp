// velt: the CRC-16 of every file that matches a DOS file specification.
#include <memory>
#include <string>
#include <vector>

#include "driver/platform_posix.h"
#include "driver/printer.h"
#include "driver/run_driver.h"
#include "driver/screen.h"

int main(int argc, char** argv) {
  velt::InstallSignalHandlers();
  std::unique_ptr<velt::Screen> screen = velt::OpenTerminalScreen();
  if (!screen) screen = velt::MakeTeletypeScreen(1);
  std::unique_ptr<velt::Printer> printer = velt::MakeSpoolerPrinter();

  velt::PosixPlatformOptions options;
  options.arguments.assign(argv + 1, argv + argc);
  options.screen = screen.get();
  options.printer = printer.get();

  int code = 0;
  {
    velt::PosixPlatform platform(std::move(options));
    code = velt::RunProgram(platform);
  }
  // The shell's prompt starts on a row of its own.
  if (screen->CursorColumn() != 1) screen->Write("\r\n");
  screen->Restore();
  return code;
}
