// The terminal's modes, shared with the signal handlers
//
// While the program runs in the terminal's foreground, the terminal neither
// echoes nor edits lines: a DOS screen shows only what the program writes,
// so neither keys typed ahead nor the terminal's own "^C" land between the
// program's rows. A run in the background never changes the modes (that
// would stop it); it takes them on when it needs a key or comes to the
// foreground. They are put back on every way out: at the end, before a stop
// (SIGTSTP), and before any signal that ends the process; and only from the
// foreground, so that putting them back never stops the process again.
// Coming back to the foreground (SIGCONT) also asks for the screen to be
// drawn again, and a signal that ends the process ends the cursor's row.
//
// One terminal at a time is the screen.
//
// Only POSIX code lives in this folder.
#ifndef VELT_PLATFORM_POSIX_POSIX_TERMINAL_MODES_H_
#define VELT_PLATFORM_POSIX_POSIX_TERMINAL_MODES_H_

namespace velt {

// Takes fd on as the screen's terminal: keeps its modes as the run found
// them, installs the handlers, and takes the quiet modes on where the run is
// in the foreground. Returns the descriptor that a signal writes the row end
// to, which the caller closes after LetGoOfTerminal; -1 when there is none,
// and when fd's modes cannot be read (nothing is then taken on).
int TakeOnTerminal(int fd);
// The handlers touch the terminal no more.
void LetGoOfTerminal();

// The quiet modes, where the run is in the terminal's foreground.
void ApplyQuietModes();
// The modes as the run found them, where the quiet ones were applied.
void RestoreShellModes();

// Whether the run came back to the foreground since it last asked: the
// shell may have written over the screen, which is then to be drawn again.
bool TakeDrawAgain();
// Whether the cursor stands behind text on its row, kept by the screen at
// every operation.
void NoteRowBegun(bool begun);

}  // namespace velt

#endif  // VELT_PLATFORM_POSIX_POSIX_TERMINAL_MODES_H_
