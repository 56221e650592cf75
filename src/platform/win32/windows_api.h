// The Win32 API, included the one way this program includes it: without
// the rarely used parts, and without the min and max macros.
//
// Only Win32 code lives in this folder.
#ifndef VELT_PLATFORM_WIN32_WINDOWS_API_H_
#define VELT_PLATFORM_WIN32_WINDOWS_API_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#endif  // VELT_PLATFORM_WIN32_WINDOWS_API_H_
