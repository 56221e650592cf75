/*
 * Runs a table of command tails through ParseCommandTail and compares both of its results: the
 * quote state it returns and the name and value pairs it leaves in the SwitchList. The table cases
 * each start from a fresh list, so a separate test calls the parser twice on one list to cover
 * what was in it before.
 */
#include "cmdline/command_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velt {
namespace {

using Records = std::vector<std::pair<std::string, std::string>>;

struct TailCase {
  std::string label;
  std::string tail;
  Records records;  // name, value
  // 0 when the quotes are balanced, 1 when the tail ends inside single quotes, 2 inside double
  // quotes. Records are made even then: X/F='OUT still gives F the value OUT.
  std::int16_t quote_state;
};

std::string Repeat(char c, std::size_t count) {
  return std::string(count, c);
}

// Bit 7 marks a quoted character in a name: 'C' is 0x43 and comes back as 0xC3. In a value the bit
// is gone, even from a character that arrived with it, so 0xC1 after the equals sign becomes 0x41,
// an A. A quoted slash, equals sign or blank is plain text and neither splits nor vanishes.
std::vector<TailCase> TailCases() {
  return {
      {"nothing", "", {}, 0},
      {"only blanks", "     ", {}, 0},
      {"blanks and empty quote pairs", " '' \"\"  ''", {}, 0},
      {"file specification and two switches",
       "*.* /F=OUT /C=2",
       {{"*.*", ""}, {"F", "OUT"}, {"C", "2"}},
       0},
      {"blanks dropped wherever they stand", "*.* / F = OUT", {{"*.*", ""}, {"F", "OUT"}}, 0},
      {"leading slash gets no extra slash", "/F=OUT *.*", {{"F", "OUT*.*"}}, 0},
      {"switch without value", "X/A", {{"X", ""}, {"A", ""}}, 0},
      {"first equals splits", "X/F=A=B", {{"X", ""}, {"F", "A=B"}}, 0},
      {"quoted slash and equals reach the value", "X/F='A/B=C'", {{"X", ""}, {"F", "A/B=C"}}, 0},
      {"quoted blank survives", "X/F=\"A B\"", {{"X", ""}, {"F", "A B"}}, 0},
      {"double quote inside single quotes", "X/F='A\"B'", {{"X", ""}, {"F", "A\"B"}}, 0},
      {"single quote inside double quotes", "X/F=\"A'B\"", {{"X", ""}, {"F", "A'B"}}, 0},
      {"quoted name keeps bit 7", "X/'C'=2", {{"X", ""}, {"\xC3", "2"}}, 0},
      {"quoted file specification keeps bit 7", "'a b'/A", {{"\xE1\xA0\xE2", ""}, {"A", ""}}, 0},
      {"high character outside quotes", "\xC1/F=\xC1", {{"\xC1", ""}, {"F", "A"}}, 0},
      {"trailing slash", "*.*/", {{"*.*", ""}, {"", ""}}, 0},
      {"two slashes", "X//", {{"X", ""}, {"", ""}, {"", ""}}, 0},
      {"empty name", "X/=X", {{"X", ""}, {"", "X"}}, 0},
      {"tab belongs to the name", "X\t/A", {{"X\t", ""}, {"A", ""}}, 0},
      {"open single quote", "X/F='OUT", {{"X", ""}, {"F", "OUT"}}, 1},
      {"open double quote", "X/F=\"OUT", {{"X", ""}, {"F", "OUT"}}, 2},
      // The tail is held whole: no character of a long one is lost.
      {"127 characters keep the last beside the slash",
       Repeat('A', 127),
       {{Repeat('A', 127), ""}},
       0},
      {"characters beyond 127 stay",
       "X/F=" + Repeat('C', 300),
       {{"X", ""}, {"F", Repeat('C', 300)}},
       0},
  };
}

void PrintTo(const TailCase& c, std::ostream* os) {
  *os << c.label;
}

class CommandTailTest : public ::testing::TestWithParam<TailCase> {};

TEST_P(CommandTailTest, CutsTailIntoRecords) {
  const TailCase& c = GetParam();
  SwitchList list;
  EXPECT_EQ(ParseCommandTail(c.tail, list), c.quote_state);
  Records got;
  for (const SwitchRecord& record : list) got.emplace_back(record.name.Str(), record.value.Str());
  EXPECT_EQ(got, c.records);
}

INSTANTIATE_TEST_SUITE_P(Table, CommandTailTest, ::testing::ValuesIn(TailCases()),
                         [](const ::testing::TestParamInfo<TailCase>& info) {
                           // GoogleTest wants unique names of letters, digits and underscores.
                           // Capitals become underscores here too, so two labels must differ in
                           // more than capitals and punctuation.
                           std::string name;
                           for (char ch : info.param.label) {
                             name +=
                                 (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ? ch : '_';
                           }
                           return name;
                         });

// The first call leaves three records, so a parser that only appended would fail on the empty
// tail.
TEST(CommandTailTest, ReplacesWhatTheListHeld) {
  SwitchList list;
  ParseCommandTail("A/B/C", list);
  EXPECT_EQ(ParseCommandTail("", list), 0);
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace velt
