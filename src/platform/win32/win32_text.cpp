// The Win32 host's texts: code page 437 and UTF-16, Win32 paths, the
// command tail and the drives.
//
// Only Win32 code lives in this folder.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen.h"
#include "platform/win32/win32_host.h"

namespace velt {

namespace {

// The one UTF-16 unit of a glyph held as UTF-8 (every code page 437 glyph
// lies in the Basic Multilingual Plane).
wchar_t DecodeGlyph(std::string_view utf8) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
  if (byte(0) < 0x80) return byte(0);
  if (byte(0) < 0xE0) return static_cast<wchar_t>(((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F));
  return static_cast<wchar_t>(((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) |
                              (byte(2) & 0x3F));
}

struct Cp437Tables {
  std::array<wchar_t, 256> glyphs;     // how the console draws each byte
  std::array<wchar_t, 256> character;  // the character each byte stands for in a name
  Cp437Tables() {
    for (int c = 0; c < 256; ++c) {
      glyphs[c] = DecodeGlyph(Cp437Glyph(static_cast<unsigned char>(c)));
      character[c] = c < 128 ? static_cast<wchar_t>(c) : glyphs[c];
    }
  }
};

const Cp437Tables& Tables() {
  static const Cp437Tables tables;
  return tables;
}

bool IsSeparator(wchar_t c) {
  return c == L' ' || c == L'\t';
}

char UpperLetter(wchar_t c) {
  if (c >= L'a' && c <= L'z') return static_cast<char>(c - L'a' + 'A');
  if (c >= L'A' && c <= L'Z') return static_cast<char>(c);
  return 0;
}

// The longest path that the plain Win32 form takes for every call: a folder
// must leave room for an 8.3 name below MAX_PATH (260).
constexpr std::size_t kPlainPathLimit = 248;

// Whether the plain Win32 form takes a path component for a device rather
// than a file of that name: CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9
// (with the superscript digits too), CONIN$ and CONOUT$, in any case, with or
// without an extension or blanks after it. A folder of another system or a
// share may well hold such files.
bool NamesWindowsDevice(std::wstring_view component) {
  component = component.substr(0, component.find_first_of(L".:"));
  while (!component.empty() && component.back() == L' ') component.remove_suffix(1);
  std::wstring upper(component);
  for (wchar_t& c : upper) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  if (upper == L"CON" || upper == L"PRN" || upper == L"AUX" || upper == L"NUL" ||
      upper == L"CONIN$" || upper == L"CONOUT$") {
    return true;
  }
  if (upper.size() != 4 || (!upper.starts_with(L"COM") && !upper.starts_with(L"LPT"))) return false;
  const wchar_t digit = upper[3];
  return (digit >= L'0' && digit <= L'9') || digit == L'\u00b9' || digit == L'\u00b2' ||
         digit == L'\u00b3';
}

// The length of the root of a whole path: "X:\\", or "\\\\server\\share".
std::size_t RootLength(std::wstring_view path) {
  if (path.size() >= 2 && path[1] == L':') return std::min<std::size_t>(3, path.size());
  if (!path.starts_with(L"\\\\")) return 0;
  const std::size_t server_end = path.find(L'\\', 2);
  if (server_end == std::wstring_view::npos) return path.size();
  const std::size_t share_end = path.find(L'\\', server_end + 1);
  return share_end == std::wstring_view::npos ? path.size() : share_end;
}

bool HasDeviceComponent(std::wstring_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(L'\\', start);
    if (end == std::wstring_view::npos) end = path.size();
    if (NamesWindowsDevice(path.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::wstring WideFromCp437(std::string_view bytes) {
  const Cp437Tables& tables = Tables();
  std::wstring text;
  text.reserve(bytes.size());
  for (char c : bytes) text += tables.character[static_cast<unsigned char>(c)];
  return text;
}

std::string Cp437FromWide(std::wstring_view text) {
  const Cp437Tables& tables = Tables();
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    wchar_t c = text[i];
    if (c < 128) {
      bytes += static_cast<char>(c);
      continue;
    }
    char byte = '?';
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      ++i;  // one character outside the plane, one "?"
    } else {
      for (int b = 128; b < 256; ++b) {
        if (tables.character[b] == c) {
          byte = static_cast<char>(b);
          break;
        }
      }
    }
    bytes += byte;
  }
  return bytes;
}

wchar_t WideGlyph(unsigned char c) {
  return Tables().glyphs[c];
}

std::wstring Win32Path(std::string_view host_path, std::wstring_view working_directory) {
  std::wstring path = WideFromCp437(host_path);
  std::replace(path.begin(), path.end(), L'/', L'\\');
  // The long form takes a name as it is: a file called AUX is that file.
  if (path.size() < kPlainPathLimit && !HasDeviceComponent(path)) return path;
  if (path.starts_with(L"\\\\?\\")) return path;
  if (path.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + path.substr(2);
  bool absolute = path.size() >= 3 && path[1] == L':' && path[2] == L'\\';
  if (!absolute) {
    // The long form takes only whole paths, and takes ".." as a name: the
    // folders that a relative path climbs above the working directory (it
    // names them only at its start) are taken off that directory here.
    std::wstring whole(working_directory);
    std::wstring_view rest = path == L"." ? std::wstring_view() : std::wstring_view(path);
    while (rest == L".." || rest.starts_with(L"..\\")) {
      rest.remove_prefix(std::min<std::size_t>(3, rest.size()));
      const std::size_t root = RootLength(whole);
      const std::size_t cut = whole.find_last_of(L'\\');
      whole.resize(cut != std::wstring::npos && cut >= root ? cut : root);
    }
    if (!whole.empty() && whole.back() != L'\\') whole += L'\\';
    path = whole + std::wstring(rest);
    if (path.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + path.substr(2);
  }
  return L"\\\\?\\" + path;
}

std::wstring_view CommandTailOf(std::wstring_view command_line) {
  std::size_t i = 0;
  if (!command_line.empty() && command_line[0] == L'"') {
    // A quoted program name ends at the next quote, as the system reads it.
    std::size_t close = command_line.find(L'"', 1);
    i = close == std::wstring_view::npos ? command_line.size() : close + 1;
  } else {
    while (i < command_line.size() && !IsSeparator(command_line[i])) ++i;
  }
  while (i < command_line.size() && IsSeparator(command_line[i])) ++i;
  return command_line.substr(i);
}

HostDrives DrivesOf(unsigned long drive_mask, std::wstring_view working_directory,
                    const std::function<std::wstring(char)>& directory_of) {
  char working_drive = 0;
  if (working_directory.size() >= 2 && working_directory[1] == L':') {
    working_drive = UpperLetter(working_directory[0]);
  }
  // The drive of the working directory is there, whatever the mask says.
  if (working_drive != 0) drive_mask |= 1ul << (working_drive - 'A');

  HostDrives result;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if ((drive_mask & (1ul << (letter - 'A'))) == 0) continue;
    Drive drive{letter, std::string(1, letter) + ":/", ""};
    if (letter != working_drive) {
      // cmd.exe keeps "X:\PATH" for each drive it has been on.
      std::wstring kept = directory_of(letter);
      bool usable =
          kept.size() >= 3 && UpperLetter(kept[0]) == letter && kept[1] == L':' && kept[2] == L'\\';
      drive.current_dir = usable ? Cp437FromWide(std::wstring_view(kept).substr(2)) : "\\";
    }
    result.drives.push_back(std::move(drive));
  }
  if (working_drive != 0) {
    result.default_drive = working_drive;
  } else {
    // A share as the working directory: no drive holds it.
    result.default_drive = result.drives.empty() ? 'C' : result.drives.front().letter;
    for (const Drive& drive : result.drives) {
      if (drive.letter == 'C') result.default_drive = 'C';
    }
  }
  return result;
}

}  // namespace velt
