// Writing to a handle, shared by the files, the screens and the printer of
// the Win32 host.
//
// Only Win32 code lives in this folder.
#ifndef VELT_PLATFORM_WIN32_WIN32_IO_H_
#define VELT_PLATFORM_WIN32_WIN32_IO_H_

#include <functional>
#include <string_view>

namespace velt {

// What WriteAll returns when a Ctrl-C ended a write that was waiting; no
// Win32 error has this value.
inline constexpr unsigned long kBreakInterrupted = 0xFFFFFFFFul;

// Writes all of bytes to handle, going on after a write that a Ctrl-C
// cancelled unless give_up() holds then. Returns 0, a Win32 error, or
// kBreakInterrupted, with the rest unwritten.
unsigned long WriteAll(void* handle, std::string_view bytes, const std::function<bool()>& give_up);

}  // namespace velt

#endif  // VELT_PLATFORM_WIN32_WIN32_IO_H_
