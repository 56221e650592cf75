/*
 * Checks how a command tail is turned into a plan: an ordered list of steps plus the settings of
 * the run. A table pairs tails with the plan expected for them, and one parameterized test body
 * interprets each row and compares the steps first, then the settings field by field. Rows state
 * only what differs from a plain run, since the row type fills in the rest. The expected steps are
 * built by small helpers that hold the exact message texts, so a change of wording in the
 * interpreter has to be made here too.
 */
#include "cmdline/switches.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_names.h"

namespace velt {

// Stands outside the unnamed namespace because gtest finds a PrintTo by argument lookup, which
// searches the namespace of the step's type and would not look into an unnamed one inside it.
// Without it a failed comparison of steps would be hard to read.
void PrintTo(const SwitchStep& step, std::ostream* os) {
  // The words are indexed by the numeric value of the kind, so they must stay in the order of the
  // enumerators: a value of 2 prints "load". A kind added to the enumeration needs its word here
  // as well, or the index runs past the array.
  static const char* const kKinds[] = {"message", "abort", "load", "refuse", "report"};
  *os << kKinds[static_cast<int>(step.kind)] << " [" << step.name.View() << "] \"" << step.line
      << "\"";
}

namespace {

using Kind = SwitchStep::Kind;

// Follows either of the two columns messages as a step of its own, so a bad C value yields two
// messages and the run goes on with one column.
const std::string kDefault = "  Defaulting to 1";
const std::string kNonInteger = "Non-integer columns parameter.";
const std::string kOutOfRange = "Columns parameter out of range.";
// Ends with the open parenthesis on purpose: the file name and ") --  Aborting..." are appended,
// both for the stop decided from the text alone and for the refusal that depends on the files.
const std::string kSameName = "Output file same as Verification file.   (";

SwitchStep Say(const std::string& line) {
  return {Kind::kMessage, line};
}
// An abort ends the plan, so in the table it is the last step and no report step follows it.
SwitchStep Stop(const std::string& line) {
  return {Kind::kAbort, line};
}
// The line is what to say if the file can't be opened, so it belongs to the plan whether or not
// the file exists. The name is carried separately for the opening itself.
SwitchStep Load(const std::string& name) {
  return {Kind::kLoadVerifyFile, "Can't open verification file " + name + ". Aborting...", name};
}
// A conditional step: it is followed by the report step, unlike an abort. For /V=CHK/F=A:CHK the
// plan is load CHK, refuse A:CHK, report A:CHK.
SwitchStep Refuse(const std::string& name) {
  return {Kind::kRefuseVerifyFile, kSameName + name + ") --  Aborting...", name};
}
// As with a load, the line is the text for a failed opening. The two blanks before "Aborting"
// count, since texts are compared exactly.
SwitchStep Report(const std::string& name) {
  return {Kind::kOpenReport, "Can't open output file " + name + "  Aborting...", name};
}
// Must be defined before SwitchCase, whose default steps are copied from it.
const SwitchStep kScreen = Report("CON:");

// One row of the table. The defaults describe BAZ.* with no switches, so a row names only its
// differences. Designated initializers must follow the order of declaration, so moving a field
// here breaks the rows that name it.
struct SwitchCase {
  std::string label;
  std::string tail;
  std::vector<SwitchStep> steps = {kScreen};
  // Expected in the case it was typed in, whereas the names given to F and V are expected in upper
  // case.
  std::string file_spec = "BAZ.*";
  // Stays 1 when V is given too, even for /C=2, because verifying sets the C option aside.
  std::int16_t columns = 1;
  std::string output_name = "CON:";
  std::string verify_name = "";
  bool verify_mode = false;
  bool verify_all = false;
  // Compared with the plan's report name being empty, not with output_name. The two can differ:
  // after an abort for unbalanced quotes in /F= ' the output name is still CON: but this is true.
  bool on_standard_output = false;
  std::string mismatch_variable = "";  // the value of VELT_MISMATCH_EXIT
  int mismatch_exit = 0;
};

// Shows the tail in gtest's messages, as the label is already part of the test's name. It can stay
// in the unnamed namespace because SwitchCase lives there too.
void PrintTo(const SwitchCase& c, std::ostream* os) {
  *os << c.tail;
}

// Builds the rows. Steps are expected in the order of the switches, with the report opened last: a
// load stands where its V stood, and messages of later switches come after it. The note that C is
// ignored appears only for a C that took effect with another value than 1, so /C=9/V=CHK gives the
// range messages but no such note.
std::vector<SwitchCase> SwitchCases() {
  // Shared by values that can't be read as a number, including those too large to hold: 2147483648
  // and $100000000 land here, while 2147483647 and $FFFFFFFF are still numbers and only out of
  // range.
  const std::vector<SwitchStep> non_integer = {Say(kNonInteger), Say(kDefault), kScreen};
  const std::vector<SwitchStep> out_of_range = {Say(kOutOfRange), Say(kDefault), kScreen};
  return {
      {.label = "file specification alone", .tail = "*.ARC", .file_spec = "*.ARC"},
      {.label = "printer in two columns",
       .tail = "BAZ.*/F=LST:/C=2",
       .steps = {Report("LST:")},
       .columns = 2,
       .output_name = "LST:"},
      {.label = "file name upper cased",
       .tail = "BAZ.*/f=moo",
       .steps = {Report("MOO")},
       .output_name = "MOO"},
      {.label = "con given as a value is the screen", .tail = "BAZ.*/F=con:"},
      {.label = "later F replaces earlier",
       .tail = "BAZ.*/F=ONE/F=TWO",
       .steps = {Report("TWO")},
       .output_name = "TWO"},
      {.label = "verify all",
       .tail = "BAZ.*/V=CHK/A",
       .steps = {Load("CHK"), kScreen},
       .verify_name = "CHK",
       .verify_mode = true,
       .verify_all = true},
      {.label = "A alone", .tail = "BAZ.*/a", .verify_all = true},
      {.label = "only the first letter counts", .tail = "BAZ.*/Cols=2", .columns = 2},
      {.label = "unknown switch",
       .tail = "BAZ.*/X=1",
       .steps = {Say("Unknown switch X"), Say("  Ignored..."), kScreen}},
      {.label = "unknown switch keeps quoted bit 7",
       .tail = "BAZ.*/'Q'",
       .steps = {Say("Unknown switch \xD1"), Say("  Ignored..."), kScreen}},
      {.label = "empty name is unknown",
       .tail = "*.*//C=2",
       .steps = {Say("Unknown switch "), Say("  Ignored..."), kScreen},
       .file_spec = "*.*",
       .columns = 2},
      {.label = "C without value", .tail = "BAZ.*/C", .steps = non_integer},
      {.label = "C word", .tail = "BAZ.*/C=TWO", .steps = non_integer},
      {.label = "C sign only", .tail = "BAZ.*/C=-", .steps = non_integer},
      {.label = "C dollar only", .tail = "BAZ.*/C=$", .steps = non_integer},
      {.label = "C trailing blank", .tail = "BAZ.*/C='2 '", .steps = non_integer},
      {.label = "C blanks only", .tail = "BAZ.*/C='  '", .steps = non_integer},
      {.label = "C decimal beyond 31 bits", .tail = "BAZ.*/C=2147483648", .steps = non_integer},
      {.label = "C hex beyond 32 bits", .tail = "BAZ.*/C=$100000000", .steps = non_integer},
      {.label = "C zero", .tail = "BAZ.*/C=0", .steps = out_of_range},
      {.label = "C four", .tail = "BAZ.*/C=4", .steps = out_of_range},
      {.label = "C minus one", .tail = "BAZ.*/C=-1", .steps = out_of_range},
      {.label = "C hundred", .tail = "BAZ.*/C=100", .steps = out_of_range},
      {.label = "C largest decimal", .tail = "BAZ.*/C=2147483647", .steps = out_of_range},
      {.label = "C largest hex", .tail = "BAZ.*/C=$FFFFFFFF", .steps = out_of_range},
      {.label = "C plus two", .tail = "BAZ.*/C=+2", .columns = 2},
      {.label = "C leading zeros", .tail = "BAZ.*/C=002", .columns = 2},
      {.label = "C hex", .tail = "BAZ.*/C=$2", .columns = 2},
      {.label = "C lower case hex digit is out of range",
       .tail = "BAZ.*/C=$a",
       .steps = out_of_range},
      {.label = "C leading blanks", .tail = "BAZ.*/C='  3'", .columns = 3},
      {.label = "later C replaces earlier", .tail = "BAZ.*/C=3/C=2", .columns = 2},
      {.label = "C before V",
       .tail = "BAZ.*/C=2/V=CHK",
       .steps = {Load("CHK"), Say("'V' option selected. Prior 'C' option ignored."), kScreen},
       .verify_name = "CHK",
       .verify_mode = true},
      {.label = "C after V",
       .tail = "BAZ.*/V=CHK/C=2",
       .steps = {Load("CHK"), Say("'V' option selected. 'C' option ignored."), kScreen},
       .verify_name = "CHK",
       .verify_mode = true},
      {.label = "C of one before V",
       .tail = "BAZ.*/C=1/V=CHK",
       .steps = {Load("CHK"), kScreen},
       .verify_name = "CHK",
       .verify_mode = true},
      {.label = "defaulted C before V",
       .tail = "BAZ.*/C=9/V=CHK",
       .steps = {Say(kOutOfRange), Say(kDefault), Load("CHK"), kScreen},
       .verify_name = "CHK",
       .verify_mode = true},
      {.label = "messages after a V come after its file",
       .tail = "BAZ.*/X/V=nofile/Y",
       .steps = {Say("Unknown switch X"), Say("  Ignored..."), Load("NOFILE"),
                 Say("Unknown switch Y"), Say("  Ignored..."), kScreen},
       .verify_name = "NOFILE",
       .verify_mode = true},
      {.label = "two V switches load both",
       .tail = "BAZ.*/V=CHK/V=other",
       .steps = {Load("CHK"), Load("OTHER"), kScreen},
       .verify_name = "OTHER",
       .verify_mode = true},
      {.label = "V without value reads the standard input",
       .tail = "BAZ.*/V=",
       .steps = {Load(""), kScreen},
       .verify_mode = true},
      {.label = "same name as text",
       .tail = "BAZ.*/V=CHK/F=chk",
       .steps = {Load("CHK"), Stop(kSameName + "CHK) --  Aborting...")},
       .output_name = "CHK",
       .verify_name = "CHK",
       .verify_mode = true},
      // Another text may still name the same file: the driver looks.
      {.label = "other text names a file that may be loaded",
       .tail = "BAZ.*/V=CHK/F=A:CHK",
       .steps = {Load("CHK"), Refuse("A:CHK"), Report("A:CHK")},
       .output_name = "A:CHK",
       .verify_name = "CHK",
       .verify_mode = true},
      {.label = "the printer is no verification file",
       .tail = "BAZ.*/V=CHK/F=LST:",
       .steps = {Load("CHK"), Report("LST:")},
       .output_name = "LST:",
       .verify_name = "CHK",
       .verify_mode = true},
      {.label = "without V no file is refused",
       .tail = "BAZ.*/F=OUT",
       .steps = {Report("OUT")},
       .output_name = "OUT"},
      // No verification file was named: the report goes to the standard
      // output.
      {.label = "F without value and no V",
       .tail = "BAZ.*/F=",
       .steps = {Report("")},
       .output_name = "",
       .on_standard_output = true},
      {.label = "V and F both without value",
       .tail = "BAZ.*/V=/F=",
       .steps = {Load(""), Report("")},
       .output_name = "",
       .verify_mode = true,
       .on_standard_output = true},
      {.label = "F without value after V",
       .tail = "BAZ.*/V=CHK/F=",
       .steps = {Load("CHK"), Report("")},
       .output_name = "",
       .verify_name = "CHK",
       .verify_mode = true,
       .on_standard_output = true},
      {.label = "a later F with a value is no standard output",
       .tail = "BAZ.*/F=/F=OUT",
       .steps = {Report("OUT")},
       .output_name = "OUT"},
      {.label = "unbalanced quotes",
       .tail = "BAZ.*/F='OUT",
       .steps = {Stop("Unbalanced quotes in command line. Aborting...")},
       .file_spec = ""},
      {.label = "unbalanced quotes still tell the standard output",
       .tail = "BAZ.*/F= '",
       .steps = {Stop("Unbalanced quotes in command line. Aborting...")},
       .file_spec = "",
       .on_standard_output = true},
      {.label = "mismatch exit code",
       .tail = "BAZ.*/V=CHK",
       .steps = {Load("CHK"), kScreen},
       .verify_name = "CHK",
       .verify_mode = true,
       .mismatch_variable = "5",
       .mismatch_exit = 5},
      {.label = "mistyped mismatch exit code stops before the report",
       .tail = "BAZ.*/F=OUT",
       .steps = {Stop("VELT_MISMATCH_EXIT is not a number from 1 to 254. Aborting...")},
       .file_spec = "",
       .mismatch_variable = "five"},
      {.label = "unbalanced quotes come before the mismatch exit code",
       .tail = "BAZ.*/F='OUT",
       .steps = {Stop("Unbalanced quotes in command line. Aborting...")},
       .file_spec = "",
       .mismatch_variable = "five"},
      {.label = "long file specification held whole",
       .tail = std::string(70, 'N') + "/C=2",
       .file_spec = std::string(70, 'N'),
       .columns = 2},
      {.label = "file specification keeps its case", .tail = "baz.*", .file_spec = "baz.*"},
      {.label = "leading slash makes the switch the file specification",
       .tail = "/C=2",
       .file_spec = "C"},
      {.label = "F as the file specification says nothing of the report",
       .tail = "/F=",
       .file_spec = "F"},
      {.label = "only empty quotes is an empty file specification",
       .tail = "'' \"\"",
       .file_spec = ""},
  };
}

class SwitchesTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchesTest, SaysWhatTheSwitchesAskForInOrder) {
  const SwitchCase& c = GetParam();
  // The variable's value is passed in as text, so a row can set it without touching the
  // environment of the test process.
  const SwitchPlan plan = InterpretSwitches(c.tail, c.mismatch_variable);
  // Compares whole lists, so a missing, extra or misplaced step fails the row.
  EXPECT_EQ(plan.steps, c.steps);
  EXPECT_EQ(plan.report_name.Empty(), c.on_standard_output);
  const RunSettings& settings = plan.settings;
  EXPECT_EQ(settings.file_spec.Str(), c.file_spec);
  EXPECT_EQ(settings.columns, c.columns);
  EXPECT_EQ(settings.output_name.Str(), c.output_name);
  EXPECT_EQ(settings.verify_name.Str(), c.verify_name);
  EXPECT_EQ(settings.verify_mode, c.verify_mode);
  EXPECT_EQ(settings.verify_all, c.verify_all);
  EXPECT_EQ(settings.mismatch_exit, c.mismatch_exit);
}

INSTANTIATE_TEST_SUITE_P(Table, SwitchesTest, ::testing::ValuesIn(SwitchCases()),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) {
                           // Gtest takes only letters, digits and underscores in a test name, and
                           // labels contain blanks, so they go through CaseName. Labels must stay
                           // distinct, because gtest rejects two cases of one name.
                           return testing::CaseName(info.param.label);
                         });

}  // namespace
}  // namespace velt
