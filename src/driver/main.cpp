// velt: the CRC-16 of every file that matches a DOS file specification.
#include <memory>

#include "driver/run_driver.h"
#include "platform/dos_platform.h"
#include "platform/host.h"
#include "platform/posix/posix_host.h"

int main(int argc, char** argv) {
  velt::InstallSignalHandlers();
  velt::HostOptions options;
  options.arguments.assign(argv + 1, argv + argc);
  std::unique_ptr<velt::Host> host = velt::MakeHost(std::move(options));

  int code = 0;
  {
    velt::DosPlatform platform(*host);
    code = velt::RunProgram(platform);
  }
  // The shell's prompt starts on a row of its own.
  velt::Screen& screen = host->ConsoleScreen();
  if (screen.CursorColumn() != 1) screen.Write("\r\n");
  screen.Restore();
  return code;
}
