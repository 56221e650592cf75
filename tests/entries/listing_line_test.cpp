/*
 * Tests how ParseListingLine cuts a line at fixed columns into a name and a CRC, and whether it
 * accepts the line as an entry. The fields are filled in for rejected lines too, so each case
 * gives the expected texts next to the verdict. CrcIsHex is tested on its own at the end.
 */
#include "entries/listing_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace velt {
namespace {

struct LineCase {
  const char* what;
  std::string line;
  bool valid;
  std::string name;
  std::string crc;
};
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.what;
}

class ListingLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ListingLineTest, ParsesFieldsAndValidity) {
  const LineCase& c = GetParam();
  ParseFields fields;
  fields.line_crc = "9999";  // a previous parse must not show through
  EXPECT_EQ(ParseListingLine(c.line, fields), c.valid);
  EXPECT_EQ(fields.line_name.Str(), c.name);
  EXPECT_EQ(fields.line_crc.Str(), c.crc);
}

// The name is characters 3 to 14 and the CRC characters 17 to 20; what stands before, between or
// after them is ignored. A short CRC is filled up with blanks, so "31C" becomes "31C ", but a name
// cut off by the end of the line is not: two blanks alone give an empty name. The case with a NUL
// passes its length of 20, because the string would otherwise end at that byte.
INSTANTIATE_TEST_SUITE_P(
    Lines, ListingLineTest,
    ::testing::Values(
        LineCase{"built_line", "  CONFIG  .SYS  31C3", true, "CONFIG  .SYS", "31C3"},
        LineCase{"no_extension", "  README  .     31C3", true, "README  .   ", "31C3"},
        LineCase{"empty_file_crc", "  EMPTY   .     0000", true, "EMPTY   .   ", "0000"},
        LineCase{"text_after_column_20", "  CONFIG  .SYS  3C4D  9A9B  *** INVALID ***", true,
                 "CONFIG  .SYS", "3C4D"},
        LineCase{"lower_case_name_kept", "  config  .sys  31C3", true, "config  .sys", "31C3"},
        LineCase{"any_bytes_outside_the_rule", std::string("\t\tA\0\xff\x1b    .T\rXab7F00", 20),
                 true, std::string("A\0\xff\x1b    .T\rX", 12), "7F00"},
        LineCase{"missing_crc", "  OLD     .TXT  ****", false, "OLD     .TXT", "****"},
        LineCase{"lower_case_hex", "  CONFIG  .SYS  1a2b", false, "CONFIG  .SYS", "1a2b"},
        LineCase{"nineteen_characters", "  CONFIG  .SYS  31C", false, "CONFIG  .SYS", "31C "},
        LineCase{"name_not_in_columns", "  CONFIG.SYS  31C3", false, "CONFIG.SYS  ", "C3  "},
        LineCase{"header_line", "  File Name     CRC ", false, "File Name   ", "CRC "},
        LineCase{"separator_line", "  ------------  ----", false, "------------", "----"},
        LineCase{"two_characters", "  ", false, "", "    "},
        LineCase{"empty", "", false, "", "    "}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.what; });

// Length counts as well as the digits: "09A" is all hex but one character short.
TEST(CrcIsHexTest, NeedsFourUpperCaseHexDigits) {
  EXPECT_TRUE(CrcIsHex("09AF"));
  EXPECT_FALSE(CrcIsHex("09A"));
  EXPECT_FALSE(CrcIsHex("09AG"));
  EXPECT_FALSE(CrcIsHex("09af"));
  EXPECT_FALSE(CrcIsHex(""));
}

}  // namespace
}  // namespace velt
