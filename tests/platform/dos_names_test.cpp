/*
 * Tests three rules about DOS names: which names a search mask matches, which host names count as
 * 8.3 names, and which names mean a device. Each test runs through a table and adds the name to
 * the failure message, so one wrong row does not hide the others.
 */
#include "platform/dos_names.h"

#include <gtest/gtest.h>

#include <string>

namespace velt {
namespace {

struct MaskCase {
  std::string mask;
  std::string name;
  bool matches;
};

TEST(DosNamesTest, MasksMatchAsADosSearchMatches) {
  const MaskCase cases[] = {
      {"*.*", "NOTE.TXT", true},
      {"*.*", "README", true},
      {"*", "README", true},
      {"*", "NOTE.TXT", false},  // no "." in the mask: a blank extension
      {"*.", "README", true},
      {"*.", "NOTE.TXT", false},
      {"*.txt", "NOTE.TXT", true},  // the mask is upper-cased
      {"*.TXT", "NOTE.BAT", false},
      {"N?TE.TXT", "NOTE.TXT", true},
      {"NOTE????.TXT", "NOTE.TXT", true},  // "?" passes a padding blank
      {"NOTE.T?", "NOTE.TXT", false},
      {"NOTE.T??", "NOTE.T", true},
      {"??", "ABC", false},
      {"N*E.TXT", "NXYZ.TXT", true},  // what follows "*" in its part is ignored
      {"*E.TXT", "NOTE.TXT", true},
      {"LONGNAMEXX.TXT", "LONGNAME.TXT", true},  // each part cut to 8 and 3
      {"*.TXTX", "A.TXT", true},
      {".*", "A.TXT", false},
      {"", "A", false},
      {"A*.*", "B.TXT", false},
  };
  for (const MaskCase& c : cases) {
    EXPECT_EQ(DosMask(c.mask).Matches(c.name), c.matches) << c.mask << " / " << c.name;
  }
}

TEST(DosNamesTest, OnlyEightDotThreeNamesAreVisible) {
  // The name needs 1 to 8 characters, and a dot must be followed by 1 to 3 more, so "A." fails.
  // The long row of punctuation fills exactly 8 and 3.
  const std::pair<std::string, bool> cases[] = {
      {"NOTE.TXT", true},
      {"README", true},
      {"12345678.123", true},
      {"~$X.TMP", true},
      {"A!#$%&'(.)-@", true},
      {"123456789", false},
      {"A.1234", false},
      {"A.", false},
      {".PROFILE", false},
      {"A.B.C", false},
      {"", false},
      {"A B", false},
      {"A\tB", false},
      {"A+B", false},
      {"A[1]", false},
      {"X=Y", false},
      {"A;1", false},
      {"A,B", false},
      {"CAF\xC3\x89", false},
      {"A\x7F", false},
      {"A\"B", false},
  };
  for (const auto& [name, visible] : cases) {
    EXPECT_EQ(IsDosName(name), visible) << name;
  }
}

TEST(DosNamesTest, DeviceNamesInAnyCaseWithColonOrExtension) {
  // Only the last part of a path counts, without its extension or colon: "C:\WORK\nul" is a
  // device, "CON\X.TXT" is not. The whole name must match, so "CONX" is ordinary, and the numbers
  // stop at LPT3 and COM4.
  const std::pair<std::string, DosDevice> cases[] = {
      {"CON", DosDevice::kConsole},     {"con:", DosDevice::kConsole},
      {"A:CON", DosDevice::kConsole},   {"C:\\WORK\\nul", DosDevice::kNull},
      {"NUL.TXT", DosDevice::kNull},    {"PRN", DosDevice::kPrinter},
      {"lpt3:", DosDevice::kPrinter},   {"LPT1.DOC", DosDevice::kPrinter},
      {"AUX", DosDevice::kSerial},      {"com4", DosDevice::kSerial},
      {"LPT4", DosDevice::kNone},       {"COM5", DosDevice::kNone},
      {"CONFIG.SYS", DosDevice::kNone}, {"CONX", DosDevice::kNone},
      {"LST:", DosDevice::kNone},       {"CON\\X.TXT", DosDevice::kNone},
      {"", DosDevice::kNone},
  };
  for (const auto& [name, device] : cases) {
    EXPECT_EQ(DeviceOfName(name), device) << name;
  }
}

}  // namespace
}  // namespace velt
