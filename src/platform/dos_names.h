// The rules that make host names look like DOS names: which host names a
// directory search can show, how a DOS mask matches a name, and which names
// are devices.
#ifndef VELT_PLATFORM_DOS_NAMES_H_
#define VELT_PLATFORM_DOS_NAMES_H_

#include <array>
#include <string>
#include <string_view>

namespace velt {

// Whether an upper-case name is a DOS 8.3 name: 1 to 8 characters,
// optionally "." and 1 to 3 more, each printable ASCII (33 to 126) except
// . " / \ [ ] : | < > + = ; , * ?
bool IsDosName(std::string_view name);

// A mask of a directory search, laid out once for matching many names.
// Matches tells whether a DOS name (upper case, as a search returns it)
// matches it the way a DOS directory search matches it: the mask is
// upper-cased, its name part and its extension are laid out in 8 and 3
// positions, "?" passes any character or a padding blank, "*" passes the
// rest of its part. A mask without "." has a blank extension. An empty mask
// matches nothing.
class DosMask {
 public:
  explicit DosMask(std::string_view mask);
  bool Matches(std::string_view name) const;

 private:
  std::array<char, 8> base_;
  std::array<char, 3> extension_;
  bool empty_;
  bool matches_any_;  // every position "?" ("*.*"): any DOS name matches
};

enum class DosDevice {
  kNone,
  kConsole,  // CON
  kNull,     // NUL
  kPrinter,  // PRN, LPT1 to LPT3
  kSerial,   // AUX, COM1 to COM4: there is none on this host
};

// The device that a name stands for: its last component is a device name,
// in any case, with or without a trailing ":" or an extension.
DosDevice DeviceOfName(std::string_view name);
// The part of a name that names a device: the last component without a
// trailing ":" or an extension, in upper case ("LPT2" for "c:\x\lpt2.txt").
std::string DeviceBaseName(std::string_view name);

}  // namespace velt

#endif  // VELT_PLATFORM_DOS_NAMES_H_
