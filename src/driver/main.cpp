// velt: the CRC-16 of every file that matches a DOS file specification.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string_view>

#include "driver/run_driver.h"
#include "platform/dos_platform.h"
#include "platform/host.h"

namespace {

// What no handler of the run catches (the host could not be made for want
// of memory, or the run's own handlers were not reached yet) stops the
// program as a lack of memory does.
constexpr std::string_view kOutOfMemoryLine = "Runtime error 203 at memory.\r\n";
constexpr int kOutOfMemory = 203;

// Shown on the host's screen when there is one, else on the standard output.
void ReportOutOfMemory(velt::Host* host) noexcept {
  try {
    if (host != nullptr) {
      velt::Screen& screen = host->ConsoleScreen();
      if (screen.CursorColumn() != 1) screen.Write("\r\n");
      screen.Write(kOutOfMemoryLine);
      screen.Restore();
      return;
    }
  } catch (...) {
    // The screen itself failed: the standard output is left.
  }
  std::fwrite(kOutOfMemoryLine.data(), 1, kOutOfMemoryLine.size(), stdout);
  std::fflush(stdout);
}

// The one way out that the handlers cannot catch: an exception that finds
// no memory to be made in (the address space used up before the first
// allocation) ends in std::terminate, and so here.
[[noreturn]] void StopWithoutMemory() noexcept {
  std::fwrite(kOutOfMemoryLine.data(), 1, kOutOfMemoryLine.size(), stdout);
  std::fflush(stdout);
  std::_Exit(kOutOfMemory);
}

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(StopWithoutMemory);
  std::unique_ptr<velt::Host> host;
  try {
    host = velt::MakeProcessHost(argc, argv);

    int code = 0;
    {
      velt::DosPlatform platform(*host);
      code = velt::RunProgram(platform);
    }
    // The shell's prompt starts on a row of its own.
    velt::Screen& screen = host->ConsoleScreen();
    if (screen.CursorColumn() != 1) screen.Write("\r\n");
    screen.Restore();
    if (code == velt::exit_code::kReaderGone) return host->EndForGoneReader();
    return code;
  } catch (...) {
    ReportOutOfMemory(host.get());
    return kOutOfMemory;
  }
}
