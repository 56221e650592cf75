/*
 * Pins down two text helpers through literal inputs and expected outputs: one lays a file name out
 * in 12 fixed columns, the other upper-cases a text.
 */
#include "base/text_helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace velt {
namespace {

struct ColumnNameCase {
  std::string given;
  std::string column_name;
};

TEST(FormatColumnNameTest, PutsBaseNameDotAndExtensionInTheirColumns) {
  // The first dot splits the name, so A.B.C has the extension B.C. Base characters beyond the
  // eighth follow the extension: ABCDEFGHIJ.C ends in CIJ.
  const ColumnNameCase cases[] = {
      {"AUTOEXEC.BAT", "AUTOEXEC.BAT"},
      {"CONFIG.SYS", "CONFIG  .SYS"},
      {"README", "README  .   "},
      {"AB.", "AB      .   "},
      {"A.B", "A       .B  "},
      {".PROFILE", "        .PRO"},
      {"", "        .   "},
      {"A.B.C", "A       .B.C"},
      {"X.LONGEXT", "X       .LON"},
      {"ABCDEFGHIJ.C", "ABCDEFGH.CIJ"},
      {"ABCDEFGHIJK", "ABCDEFGH.IJK"},
      {"lower.txt", "lower   .txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatColumnName(c.given).View(), c.column_name) << "name: " << c.given;
  }
}

TEST(FormatColumnNameTest, LooksOnlyAtTheFirst64Characters) {
  std::string name(64, 'N');
  // The dot is character 65, so it goes unseen and the ending is NNN, not TXT.
  EXPECT_EQ(FormatColumnName(name + ".TXT").View(), "NNNNNNNN.NNN");
}

TEST(UpperCopyTest, UpperCasesOnlyAToZAndKeepsTheWholeText) {
  EXPECT_EQ(UpperCopy("c:\\work\\list.txt"), "C:\\WORK\\LIST.TXT");
  EXPECT_EQ(UpperCopy("lst:"), "LST:");
  EXPECT_EQ(UpperCopy(""), "");
  // The characters @, [, ` and { border the two letter ranges.
  EXPECT_EQ(UpperCopy("\x82t\xe9{}@[`"), "\x82T\xe9{}@[`");
  std::string seventy(70, 'x');
  EXPECT_EQ(UpperCopy(seventy), std::string(70, 'X'));
}

}  // namespace
}  // namespace velt
