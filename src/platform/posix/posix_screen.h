// The screen on a POSIX host: the terminal, drawn as a DOS text screen
// (posix_terminal_screen.h), or a descriptor written as a teletype
// (teletype_screen.h) when standard output is no terminal; both gather what
// they write (posix_gathered_output.h).
//
// Only POSIX code lives in this folder.
#ifndef VELT_PLATFORM_POSIX_POSIX_SCREEN_H_
#define VELT_PLATFORM_POSIX_POSIX_SCREEN_H_

#include <memory>

#include "platform/screen.h"

namespace velt {

// The terminal that stdout_fd shows, as the screen; null when it is no
// terminal. The terminal's settings are restored by Restore and by the
// destructor. When the run comes back to the foreground, the screen is drawn
// again as it stood; a signal that ends the run ends the cursor's row first.
std::unique_ptr<Screen> OpenTerminalScreen(int stdout_fd);
// A descriptor as a teletype: clearing the screen and moving to column 1
// write a line end when the stream's line holds text, other cursor moves
// write nothing, a key read returns at once. What it writes gathers for up
// to 50 ms (Flush writes it at once). A held teletype keeps all it is given
// until it is released, a key is read or it is flushed.
std::unique_ptr<Screen> MakeTeletypeScreen(int fd, bool held = false);
// Releases a held teletype: it writes what it holds, and from then on, to fd
// (-1: the descriptor it had).
void ReleaseTeletypeScreen(Screen& teletype, int fd);

}  // namespace velt

#endif  // VELT_PLATFORM_POSIX_POSIX_SCREEN_H_
