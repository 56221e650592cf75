// The Win32 host: what the DOS view asks of a Windows machine, and the
// pieces of it that the host's own tests reach directly.
//
// Only Win32 code lives in this folder.
//
// Handles are passed as void* (what a HANDLE is), so that this header does
// not bring <windows.h> and its macros into every file that includes it.
#ifndef VELT_PLATFORM_WIN32_WIN32_HOST_H_
#define VELT_PLATFORM_WIN32_WIN32_HOST_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host.h"
#include "platform/printer.h"
#include "platform/screen.h"
#include "platform/teletype_screen.h"

namespace velt {

// The DOS error code of a Win32 error (GetLastError): the one mapping of
// this host.
int DosErrorFromWin32(unsigned long error);
// Whether a Win32 error of a write says that the reader of the pipe has
// gone (closed, or never connected).
bool ReaderHasGone(unsigned long error);

// The file behind a handle: its volume's serial number and its index on
// the volume. Nothing when the system cannot tell.
std::optional<FileIdentity> IdentityOfHandle(void* handle);

// Host names are UTF-16; the program's texts are code page 437 bytes. A
// character that code page 437 lacks becomes "?".
std::string Cp437FromWide(std::wstring_view text);
std::wstring WideFromCp437(std::string_view bytes);
// How the console draws a byte other than 7, 8, 10 and 13: its code page 437
// glyph, the same that a terminal shows on a POSIX host.
wchar_t WideGlyph(unsigned char c);

// A host path of the DOS view ("C:/WORK/X.TXT", or "SUB/X.TXT" relative to
// the working directory) as a Win32 path: backslashes between components,
// and the "\\?\" form when it is too long for the plain one or when the
// plain one would take a name of it for a device (a file called AUX or
// nul.txt).
std::wstring Win32Path(std::string_view host_path, std::wstring_view working_directory);

// The command tail of a command line: what follows the program's name and
// the blanks after it, exactly as typed.
std::wstring_view CommandTailOf(std::wstring_view command_line);

// The drives of the DOS view: one per bit of the drive mask (bit 0 is A:),
// rooted at "X:/". The working directory's drive is the default one and has
// the working directory as its current directory; every other drive has the
// one that directory_of gives for its letter (an "=X:" variable, "X:\PATH"),
// or its root. A working directory without a drive letter (a share) makes
// C:, or the first drive, the default one.
HostDrives DrivesOf(unsigned long drive_mask, std::wstring_view working_directory,
                    const std::function<std::wstring(char)>& directory_of);

// Ctrl-C and Ctrl-Break: the console control handler that raises the break
// flag and ends a wait of this program's main thread. Call it from the
// main thread.
void InstallBreakHandler();
bool BreakPending();
bool TakeBreak();
// How many times a break came since the program started, taken or not: a
// part that sees it change knows that the run is ending, even once the
// break is taken.
unsigned BreakCount();
// Whether a break's handler still cancels what the main thread waits for:
// for a while after each break, on a thread of its own.
bool BreakHandlerBusy();
void RaiseBreak();  // as a Ctrl-C would: for a Ctrl-C that came as a key, and tests
// Signalled while a break is pending, for waits that a break must end.
void* BreakEvent();

// The console as the screen, when output is a console screen buffer; null
// otherwise. Keys come from input, or from the console's own input (CONIN$)
// when input is null.
std::unique_ptr<Screen> OpenConsoleScreen(void* output, void* input = nullptr);

// A handle with no console behind it, as the sink of a teletype
// (teletype_screen.h): each piece is written at once.
std::unique_ptr<ScreenSink> MakeHandleSink(void* handle);

// The file that replaces the file at a Win32 path at its Commit
// (Host::OpenReplace); nullopt when that file cannot be replaced so and is
// to be written in place: it is no disk file, has more than one name, may
// not be written or replaced, or its folder takes no new file.
std::optional<OpenResult<HostFile>> OpenReplacement(const std::wstring& path);

// The printer devices: PRN and LPT1 to LPT3 open the Windows device of that
// name, wherever the user mapped it.
std::unique_ptr<Printer> MakeDevicePrinter();

}  // namespace velt

#endif  // VELT_PLATFORM_WIN32_WIN32_HOST_H_
