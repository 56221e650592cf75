// velt: the CRC-16 of every file that matches a DOS file specification.
#include <memory>

#include "driver/run_driver.h"
#include "platform/dos_platform.h"
#include "platform/host.h"
#ifdef _WIN32
#include "platform/win32/win32_host.h"
#else
#include "platform/posix/posix_host.h"
#endif

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
  velt::HostOptions options;
#ifdef _WIN32
  velt::InstallBreakHandler();
  // The command line as typed, not as split into words.
  options.process_command_line = true;
#else
  velt::InstallSignalHandlers();
  options.arguments.assign(argv + 1, argv + argc);
#endif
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
