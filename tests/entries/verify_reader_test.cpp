/*
 * Tests how the bytes of a verification file become stored entries: where lines end, how much of a
 * line counts and which lines are dropped. LoadBytes writes the bytes to a file, opens it by name
 * through the platform, loads it and copies out the entries for comparison. The last test calls
 * ReadVerifyLine directly to see the line text and result of each call.
 */
#include "entries/verify_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_platform.h"

namespace velt {
namespace {

using testing::TestPlatform;

struct Stored {
  std::string name;
  std::string crc;
  friend bool operator==(const Stored&, const Stored&) = default;
};

// Loads the file with these bytes from drive C: into a fresh list, through
// the platform's own text channel, and returns what the list holds.
std::vector<Stored> LoadBytes(const std::string& bytes) {
  TestPlatform test;
  std::filesystem::path path = test.CurrentFolder('C') / "CHECK.LST";
  // Binary mode keeps the line ends as given on every host. The temporary stream is closed at the
  // end of this statement, so the bytes are in the file before it is opened for reading.
  std::ofstream(path, std::ios::binary) << bytes;
  std::unique_ptr<TextChannel> verify_file = test.platform().OpenTextRead("CHECK.LST").opened;
  // A fatal assertion cannot be used in a function that returns a value, hence the check below
  // before the channel is used.
  EXPECT_NE(verify_file, nullptr);
  EntryList entries;
  if (verify_file) {
    LoadVerifyFile(*verify_file, entries);
    verify_file->Close();
  }
  std::vector<Stored> stored;
  entries.ForEach([&](const FileEntry& e) {
    // Loading may fill in only the stored side of an entry.
    EXPECT_TRUE(e.computed_crc.Empty());
    stored.push_back({e.name.Str(), e.stored_crc.Str()});
  });
  return stored;
}

const std::string kA = "  A       .TXT  1111";
const std::string kB = "  B       .TXT  2222";
// There is no stored counterpart for this line: in each case that uses it, it must not be loaded.
const std::string kC = "  C       .TXT  3333";
const Stored kStoredA{"A       .TXT", "1111"};
const Stored kStoredB{"B       .TXT", "2222"};

struct ReadCase {
  const char* what;
  std::string bytes;
  std::vector<Stored> expected;
};
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.what;
}

class VerifyReaderTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(VerifyReaderTest, ReadsValidLines) {
  EXPECT_EQ(LoadBytes(GetParam().bytes), GetParam().expected);
}

// Expected entries are in name order, not file order, as "cr_lf" shows with B written first. In
// "lf_alone" the single line starts with the 20 characters of A, and the rest is ignored as
// trailing text. Byte 26 inside the CRC leaves only "22", which is too short to be valid. The
// literal is split after that byte because "\x1a22" would be read as one longer hex escape.
INSTANTIATE_TEST_SUITE_P(
    Lines, VerifyReaderTest,
    ::testing::Values(
        ReadCase{"cr_lf", kB + "\r\n" + kA + "\r\n", {kStoredA, kStoredB}},
        // A line feed alone is an ordinary character: the file is one line.
        ReadCase{"lf_alone", kA + "\n" + kB + "\n" + kC + "\n", {kStoredA}},
        ReadCase{"cr_alone", kA + "\r" + kB + "\r", {kStoredA, kStoredB}},
        ReadCase{"last_line_without_line_end", kA + "\r\n" + kB, {kStoredA, kStoredB}},
        // The characters before byte 26 still form a line; nothing after it
        // is read.
        ReadCase{"byte_26_after_a_line",
                 kA + "\r\n" + kB + "\x1a\r\n" + kC + "\r\n",
                 {kStoredA, kStoredB}},
        ReadCase{"byte_26_inside_the_crc",
                 kA +
                     "\r\n  B       .TXT  22\x1a"
                     "22\r\n" +
                     kC,
                 {kStoredA}},
        // Only the first 127 characters count; a valid-looking line beyond
        // them is skipped with the rest of the line.
        ReadCase{"long_line_then_valid",
                 std::string(127, 'y') + kC + std::string(153, 'y') + "\r\n" + kB + "\r\n",
                 {kStoredB}},
        ReadCase{"long_valid_line", kA + std::string(280, '-') + "\r\n" + kB, {kStoredA, kStoredB}},
        ReadCase{"repeated_name_keeps_first", kA + "\r\n  A       .TXT  9999\r\n", {kStoredA}},
        ReadCase{"nul_and_high_bytes_in_name",
                 std::string("  \0\xff      .TXT  ABCD\r\n", 22),
                 {{std::string("\0\xff      .TXT", 12), "ABCD"}}},
        ReadCase{"empty_file", "", {}},
        ReadCase{"no_valid_line",
                 "\r\nIn directory C:\\WORK\r\n  File Name     CRC \r\n"
                 "  ------------  ----\r\n  OLD     .TXT  ****\r\n  low     .txt  1a2b\r\n",
                 {}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.what; });

TEST(VerifyReaderTest, ReadVerifyLineKeeps127CharactersAndStopsAtTheEnd) {
  TestPlatform test;
  // 20 + 280 = 300 characters, of which 173 lie beyond the limit of 127.
  const std::string long_line = kA + std::string(280, '-');
  std::ofstream(test.CurrentFolder('C') / "ONE.LST", std::ios::binary)
      << long_line << "\r\nnot a line\r\n";
  std::unique_ptr<TextChannel> verify_file = test.platform().OpenTextRead("ONE.LST").opened;
  ASSERT_NE(verify_file, nullptr);
  std::string verify_line;
  ParseFields fields;
  EXPECT_TRUE(ReadVerifyLine(*verify_file, verify_line, fields));
  EXPECT_EQ(verify_line, long_line.substr(0, 127));
  EXPECT_EQ(fields.line_name, "A       .TXT");
  EXPECT_EQ(fields.line_crc, "1111");
  // The next call gets the second line, which shows that the rest of the long one was consumed.
  // False here means a line was read but is not valid; the call after it returns false at the end
  // of the file, so the result alone does not tell the two apart.
  EXPECT_FALSE(ReadVerifyLine(*verify_file, verify_line, fields));
  EXPECT_EQ(verify_line, "not a line");
  EXPECT_FALSE(ReadVerifyLine(*verify_file, verify_line, fields));
  EXPECT_EQ(verify_line, "not a line");  // nothing read at the end
}

}  // namespace
}  // namespace velt
