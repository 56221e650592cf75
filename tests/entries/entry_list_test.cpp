/*
 * Exercises EntryList: the order it keeps, how it merges equal names, and how it finds them. Tests
 * build listing lines with LineFor and feed them in by two routes: stored text is parsed first and
 * then inserted, while computed text goes straight to AddComputedLine. The result is read back as
 * plain Rows or Names and compared whole, so order counts as much as content.
 */
#include "entries/entry_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "base/text_helpers.h"

namespace velt {
namespace {

// The listing line that the run driver builds for a file.
Text<80> LineFor(std::string_view file_name, std::string_view crc) {
  // For A1.C and 0000 this gives two blanks, the name padded to eight and three columns around its
  // dot, two blanks and the four digits: 20 characters in all.
  std::string line = "  " + FormatColumnName(file_name).Str() + "  " + std::string(crc);
  return Text<80>(line);
}

void AddStored(EntryList& list, std::string_view file_name, std::string_view crc) {
  ParseFields fields;
  // ASSERT_TRUE compiles only in a function returning void, and on failure it leaves just this
  // helper: nothing is inserted, but the calling test runs on.
  ASSERT_TRUE(ParseListingLine(LineFor(file_name, crc), fields));
  list.InsertStoredEntry(fields);
}

// Holds its own copies of an entry's text; an empty stored or computed string means that side was
// not given.
struct Row {
  std::string name;
  std::string stored;
  std::string computed;
  friend bool operator==(const Row&, const Row&) = default;
};

std::vector<Row> Rows(const EntryList& list) {
  std::vector<Row> rows;
  list.ForEach([&](const FileEntry& e) {
    rows.push_back({e.name.Str(), e.stored_crc.Str(), e.computed_crc.Str()});
  });
  return rows;
}

std::vector<std::string> Names(const EntryList& list) {
  std::vector<std::string> names;
  for (const Row& row : Rows(list)) names.push_back(row.name);
  return names;
}

TEST(EntryListOrderTest, AnyInsertionOrderGivesNameOrder) {
  // Must start sorted, because next_permutation stops once it has passed the last order; from here
  // the loop covers all 120.
  std::vector<std::string> files = {"A.DOC", "A1.C", "AB", "AB.TXT", "B.TXT"};
  // Blanks sort below digits and letters, so the padded A comes before A1, and AB without an
  // extension before AB.TXT.
  const std::vector<std::string> expected = {"A       .DOC", "A1      .C  ", "AB      .   ",
                                             "AB      .TXT", "B       .TXT"};
  do {
    EntryList list;
    for (const std::string& f : files) list.AddComputedLine(LineFor(f, "0000"));
    EXPECT_EQ(Names(list), expected) << "first added: " << files[0];
  } while (std::next_permutation(files.begin(), files.end()));
}

TEST(EntryListOrderTest, ComparesUnsignedBytesWithoutCaseFolding) {
  EntryList list;
  // The bytes that decide are 0x42, 0x5F, 0x62 and 0xE9. As a signed char 0xE9 would be negative
  // and sort first, and folding case would merge b.txt with B.TXT.
  for (const char* f : {"\xE9T\xE9.TXT", "b.txt", "B.TXT", "_.TXT"}) {
    list.AddComputedLine(LineFor(f, "0000"));
  }
  EXPECT_EQ(Names(list), (std::vector<std::string>{"B       .TXT", "_       .TXT", "b       .txt",
                                                   "\xE9T\xE9     .TXT"}));
}

// One step of filling the list: a stored line from a verification file or a
// computed line from the directory search.
struct Step {
  bool stored;
  std::string file;
  std::string crc;
};

struct MergeCase {
  // Also becomes the test name suffix, so it must be unique within its suite and use only letters,
  // digits and underscores.
  const char* what;
  std::vector<Step> steps;
  std::vector<Row> expected;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MergeCase.
void PrintTo(const MergeCase& c, std::ostream* os) {
  *os << c.what;
}

class EntryListMergeTest : public ::testing::TestWithParam<MergeCase> {};

// The two sides merge differently: the first stored text stays, while the last computed text wins.
// Stored 2222, stored 5555 and computed 4444 for A.TXT end as one row with 2222 and 4444.
TEST_P(EntryListMergeTest, MergesEqualNames) {
  EntryList list;
  for (const Step& step : GetParam().steps) {
    if (step.stored) {
      AddStored(list, step.file, step.crc);
    } else {
      list.AddComputedLine(LineFor(step.file, step.crc));
    }
  }
  EXPECT_EQ(Rows(list), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EntryListMergeTest,
    ::testing::Values(MergeCase{"stored_then_computed",
                                {{true, "CONFIG.SYS", "9A9B"}, {false, "CONFIG.SYS", "3C4D"}},
                                {{"CONFIG  .SYS", "9A9B", "3C4D"}}},
                      MergeCase{"first_stored_text_stays",
                                {{true, "CONFIG.SYS", "9A9B"}, {true, "CONFIG.SYS", "1111"}},
                                {{"CONFIG  .SYS", "9A9B", ""}}},
                      MergeCase{"later_computed_text_replaces",
                                {{false, "CONFIG.SYS", "1111"}, {false, "CONFIG.SYS", "2222"}},
                                {{"CONFIG  .SYS", "", "2222"}}},
                      MergeCase{"stored_only_and_computed_only",
                                {{true, "OLD.TXT", "7F00"}, {false, "README", "5E6F"}},
                                {{"OLD     .TXT", "7F00", ""}, {"README  .   ", "", "5E6F"}}},
                      MergeCase{"case_differs_so_two_entries",
                                {{true, "config.sys", "9A9B"}, {false, "CONFIG.SYS", "9A9B"}},
                                {{"CONFIG  .SYS", "", "9A9B"}, {"config  .sys", "9A9B", ""}}}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return info.param.what; });

// Names that come again after later ones, and names that come between
// others that came before them.
INSTANTIATE_TEST_SUITE_P(
    OutOfOrder, EntryListMergeTest,
    ::testing::Values(
        MergeCase{"repeat_of_an_earlier_name",
                  {{false, "A.TXT", "1111"}, {false, "B.TXT", "2222"}, {false, "A.TXT", "3333"}},
                  {{"A       .TXT", "", "3333"}, {"B       .TXT", "", "2222"}}},
        MergeCase{"repeat_of_a_name_that_came_between",
                  {{false, "C.TXT", "1111"},
                   {true, "A.TXT", "2222"},
                   {false, "D.TXT", "3333"},
                   {true, "A.TXT", "5555"},
                   {false, "A.TXT", "4444"}},
                  {{"A       .TXT", "2222", "4444"},
                   {"C       .TXT", "", "1111"},
                   {"D       .TXT", "", "3333"}}},
        MergeCase{"names_between_names_that_came_before",
                  {{false, "B", "0001"},
                   {false, "D", "0002"},
                   {false, "C", "0003"},
                   {false, "F", "0004"},
                   {false, "A", "0005"},
                   {false, "E", "0006"},
                   {false, "G", "0007"}},
                  {{"A       .   ", "", "0005"},
                   {"B       .   ", "", "0001"},
                   {"C       .   ", "", "0003"},
                   {"D       .   ", "", "0002"},
                   {"E       .   ", "", "0006"},
                   {"F       .   ", "", "0004"},
                   {"G       .   ", "", "0007"}}}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return info.param.what; });

TEST(EntryListTest, InvalidComputedLineAddsNothing) {
  EntryList list;
  // This name is not padded to the column layout; the next one is, but has asterisks where the
  // digits belong.
  list.AddComputedLine("  CONFIG.SYS  31C3");
  list.AddComputedLine("  CONFIG  .SYS  ****");
  EXPECT_TRUE(list.Empty());
}

TEST(EntryListTest, FindEntryMatchesTheColumnNameExactly) {
  EntryList list;
  EXPECT_FALSE(list.FindEntry("CONFIG.SYS"));
  AddStored(list, "CONFIG.SYS", "9A9B");
  AddStored(list, "README", "5E6F");
  EXPECT_TRUE(list.FindEntry("CONFIG.SYS"));
  EXPECT_TRUE(list.FindEntry("README"));
  EXPECT_FALSE(list.FindEntry("config.sys"));
  // A bare CONFIG stands for a name with a blank extension, so it does not match CONFIG.SYS as a
  // prefix.
  EXPECT_FALSE(list.FindEntry("CONFIG"));
  EXPECT_FALSE(list.FindEntry("README.TXT"));
}

// A hint that a walk in name order keeps is a place to start from: asked
// in any order, with names in the list and between them, the answers are
// those without it.
TEST(EntryListTest, FindEntryWithAHintAnswersAsWithout) {
  EntryList list;
  for (const char* name : {"B.TXT", "D.TXT", "F.TXT", "H.TXT"}) AddStored(list, name, "0000");
  AddStored(list, "A.TXT", "0000");  // out of order
  const char* asked[] = {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "H.TXT", "I.TXT",
                         "B.TXT", "F.TXT", "E.TXT", "A.TXT", "0.TXT", "H.TXT"};
  // Carried through all twelve lookups without a reset, so each starts from what the last one
  // left: past the end after I.TXT, then back to B.TXT, and later to 0.TXT, which sorts before
  // every entry.
  std::size_t hint = 0;
  for (const char* name : asked) {
    SCOPED_TRACE(name);
    // Proves only that both forms agree; the plain lookup's own answers are checked in the test
    // above.
    EXPECT_EQ(list.FindEntry(name, hint), list.FindEntry(name));
  }
}

TEST(EntryListTest, ClearEmptiesTheList) {
  EntryList list;
  AddStored(list, "CONFIG.SYS", "9A9B");
  list.Clear();
  EXPECT_TRUE(list.Empty());
  EXPECT_FALSE(list.FindEntry("CONFIG.SYS"));
}

}  // namespace
}  // namespace velt
