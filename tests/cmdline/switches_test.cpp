#include "cmdline/switches.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/proxy_platform.h"
#include "support/test_platform.h"

namespace velt {
namespace {

namespace fs = std::filesystem;
using testing::ReadHostFile;

// Verification files in C:\WORK, each with one valid listing line.
constexpr std::string_view kChk = "  FOO     .TXT  1234\r\n";
constexpr std::string_view kOther = "Not a listing line\r\n  BAR     .TXT  ABCD\r\n";

enum class Report { kNone, kScreen, kPrinter, kFile, kStandardOutput };

struct SwitchCase {
  std::string label;
  std::string tail;
  std::vector<std::string> lines = {};  // written on the console
  std::optional<int> stop = std::nullopt;
  std::string file_spec = "BAZ.*";
  std::int16_t columns = 1;
  std::string output_name = "CON:";
  std::string verify_name = "";
  bool verify_mode = false;
  bool verify_all = false;
  std::size_t entries = 0;
  Report report = Report::kScreen;
  std::string report_file = "";  // drive letter and name in its current folder, "C:MOO"
  std::string standard_input = "";
  std::string mismatch_variable = "";  // the value of VELT_MISMATCH_EXIT
  int mismatch_exit = 0;
};

const std::string kDefault = "  Defaulting to 1";

std::vector<SwitchCase> SwitchCases() {
  const std::string non_integer = "Non-integer columns parameter.";
  const std::string out_of_range = "Columns parameter out of range.";
  const std::string same = "Output file same as Verification file.   (";
  return {
      {.label = "file specification alone", .tail = "*.ARC", .file_spec = "*.ARC"},
      {.label = "printer in two columns",
       .tail = "BAZ.*/F=LST:/C=2",
       .columns = 2,
       .output_name = "LST:",
       .report = Report::kPrinter},
      {.label = "file name upper cased",
       .tail = "BAZ.*/f=moo",
       .output_name = "MOO",
       .report = Report::kFile,
       .report_file = "C:MOO"},
      {.label = "con given as a value is the screen",
       .tail = "BAZ.*/F=con:",
       .report = Report::kScreen},
      {.label = "later F replaces earlier",
       .tail = "BAZ.*/F=ONE/F=TWO",
       .output_name = "TWO",
       .report = Report::kFile,
       .report_file = "C:TWO"},
      {.label = "verify all",
       .tail = "BAZ.*/V=CHK/A",
       .verify_name = "CHK",
       .verify_mode = true,
       .verify_all = true,
       .entries = 1},
      {.label = "A alone", .tail = "BAZ.*/a", .verify_all = true},
      {.label = "only the first letter counts", .tail = "BAZ.*/Cols=2", .columns = 2},
      {.label = "unknown switch",
       .tail = "BAZ.*/X=1",
       .lines = {"Unknown switch X", "  Ignored..."}},
      {.label = "unknown switch keeps quoted bit 7",
       .tail = "BAZ.*/'Q'",
       .lines = {"Unknown switch \xD1", "  Ignored..."}},
      {.label = "empty name is unknown",
       .tail = "*.*//C=2",
       .lines = {"Unknown switch ", "  Ignored..."},
       .file_spec = "*.*",
       .columns = 2},
      {.label = "C without value", .tail = "BAZ.*/C", .lines = {non_integer, kDefault}},
      {.label = "C word", .tail = "BAZ.*/C=TWO", .lines = {non_integer, kDefault}},
      {.label = "C sign only", .tail = "BAZ.*/C=-", .lines = {non_integer, kDefault}},
      {.label = "C dollar only", .tail = "BAZ.*/C=$", .lines = {non_integer, kDefault}},
      {.label = "C trailing blank", .tail = "BAZ.*/C='2 '", .lines = {non_integer, kDefault}},
      {.label = "C blanks only", .tail = "BAZ.*/C='  '", .lines = {non_integer, kDefault}},
      {.label = "C decimal beyond 31 bits",
       .tail = "BAZ.*/C=2147483648",
       .lines = {non_integer, kDefault}},
      {.label = "C hex beyond 32 bits",
       .tail = "BAZ.*/C=$100000000",
       .lines = {non_integer, kDefault}},
      {.label = "C zero", .tail = "BAZ.*/C=0", .lines = {out_of_range, kDefault}},
      {.label = "C four", .tail = "BAZ.*/C=4", .lines = {out_of_range, kDefault}},
      {.label = "C minus one", .tail = "BAZ.*/C=-1", .lines = {out_of_range, kDefault}},
      {.label = "C hundred", .tail = "BAZ.*/C=100", .lines = {out_of_range, kDefault}},
      {.label = "C largest decimal",
       .tail = "BAZ.*/C=2147483647",
       .lines = {out_of_range, kDefault}},
      {.label = "C largest hex", .tail = "BAZ.*/C=$FFFFFFFF", .lines = {out_of_range, kDefault}},
      {.label = "C plus two", .tail = "BAZ.*/C=+2", .columns = 2},
      {.label = "C leading zeros", .tail = "BAZ.*/C=002", .columns = 2},
      {.label = "C hex", .tail = "BAZ.*/C=$2", .columns = 2},
      {.label = "C lower case hex digit is out of range",
       .tail = "BAZ.*/C=$a",
       .lines = {out_of_range, kDefault}},
      {.label = "C leading blanks", .tail = "BAZ.*/C='  3'", .columns = 3},
      {.label = "later C replaces earlier", .tail = "BAZ.*/C=3/C=2", .columns = 2},
      {.label = "C before V",
       .tail = "BAZ.*/C=2/V=CHK",
       .lines = {"'V' option selected. Prior 'C' option ignored."},
       .verify_name = "CHK",
       .verify_mode = true,
       .entries = 1},
      {.label = "C after V",
       .tail = "BAZ.*/V=CHK/C=2",
       .lines = {"'V' option selected. 'C' option ignored."},
       .verify_name = "CHK",
       .verify_mode = true,
       .entries = 1},
      {.label = "C of one before V",
       .tail = "BAZ.*/C=1/V=CHK",
       .verify_name = "CHK",
       .verify_mode = true,
       .entries = 1},
      {.label = "defaulted C before V",
       .tail = "BAZ.*/C=9/V=CHK",
       .lines = {out_of_range, kDefault},
       .verify_name = "CHK",
       .verify_mode = true,
       .entries = 1},
      {.label = "two V switches merge",
       .tail = "BAZ.*/V=CHK/V=other",
       .verify_name = "OTHER",
       .verify_mode = true,
       .entries = 2},
      {.label = "V reads the standard input",
       .tail = "BAZ.*/V=",
       .verify_mode = true,
       .entries = 1,
       .standard_input = std::string(kOther)},
      {.label = "same name as text",
       .tail = "BAZ.*/V=CHK/F=chk",
       .lines = {same + "CHK) --  Aborting..."},
       .stop = 1,
       .output_name = "CHK",
       .verify_name = "CHK",
       .verify_mode = true,
       .entries = 1,
       .report = Report::kNone},
      {.label = "other drive is another file",
       .tail = "BAZ.*/V=CHK/F=A:CHK",
       .output_name = "A:CHK",
       .verify_name = "CHK",
       .verify_mode = true,
       .entries = 1,
       .report = Report::kFile,
       .report_file = "A:CHK"},
      {.label = "same file through the current folder",
       .tail = "BAZ.*/V=CHK/F=.\\CHK",
       .lines = {same + ".\\CHK) --  Aborting..."},
       .stop = 1,
       .output_name = ".\\CHK",
       .verify_name = "CHK",
       .verify_mode = true,
       .entries = 1,
       .report = Report::kNone},
      {.label = "same file through the drive",
       .tail = "BAZ.*/V=CHK/F=C:CHK",
       .lines = {same + "C:CHK) --  Aborting..."},
       .stop = 1,
       .output_name = "C:CHK",
       .verify_name = "CHK",
       .verify_mode = true,
       .entries = 1,
       .report = Report::kNone},
      {.label = "same file through the full path",
       .tail = "BAZ.*/V=chk/F=c:\\work\\chk",
       .lines = {same + "C:\\WORK\\CHK) --  Aborting..."},
       .stop = 1,
       .output_name = "C:\\WORK\\CHK",
       .verify_name = "CHK",
       .verify_mode = true,
       .entries = 1,
       .report = Report::kNone},
      {.label = "same file as an earlier V",
       .tail = "BAZ.*/V=CHK/V=OTHER/F=\\WORK\\CHK",
       .lines = {same + "\\WORK\\CHK) --  Aborting..."},
       .stop = 1,
       .output_name = "\\WORK\\CHK",
       .verify_name = "OTHER",
       .verify_mode = true,
       .entries = 2,
       .report = Report::kNone},
      // No verification file was named: the report goes to the standard
      // output.
      {.label = "F without value and no V",
       .tail = "BAZ.*/F=",
       .output_name = "",
       .report = Report::kStandardOutput},
      {.label = "V and F both without value",
       .tail = "BAZ.*/V=/F=",
       .lines = {same + ") --  Aborting..."},
       .stop = 1,
       .output_name = "",
       .verify_mode = true,
       .entries = 1,
       .report = Report::kNone,
       .standard_input = std::string(kOther)},
      {.label = "F without value after V",
       .tail = "BAZ.*/V=CHK/F=",
       .output_name = "",
       .verify_name = "CHK",
       .verify_mode = true,
       .entries = 1,
       .report = Report::kStandardOutput},
      {.label = "missing verification file",
       .tail = "BAZ.*/V=nofile/F=OUT",
       .lines = {"Can't open verification file NOFILE. Aborting..."},
       .stop = 1,
       .verify_name = "NOFILE",
       .report = Report::kNone},
      {.label = "output cannot be opened",
       .tail = "BAZ.*/F=nodir\\out",
       .lines = {"Can't open output file NODIR\\OUT  Aborting..."},
       .stop = 1,
       .output_name = "NODIR\\OUT",
       .report = Report::kNone},
      {.label = "unbalanced quotes",
       .tail = "BAZ.*/F='OUT",
       .lines = {"Unbalanced quotes in command line. Aborting..."},
       .stop = 1,
       .file_spec = "",
       .report = Report::kNone},
      {.label = "mismatch exit code",
       .tail = "BAZ.*/V=CHK",
       .verify_name = "CHK",
       .verify_mode = true,
       .entries = 1,
       .mismatch_variable = "5",
       .mismatch_exit = 5},
      {.label = "mistyped mismatch exit code stops before the report",
       .tail = "BAZ.*/F=OUT",
       .lines = {"VELT_MISMATCH_EXIT is not a number from 1 to 254. Aborting..."},
       .stop = 1,
       .file_spec = "",
       .report = Report::kNone,
       .mismatch_variable = "five"},
      {.label = "long file specification held whole",
       .tail = std::string(70, 'N') + "/C=2",
       .file_spec = std::string(70, 'N'),
       .columns = 2},
      {.label = "file specification keeps its case", .tail = "baz.*", .file_spec = "baz.*"},
      {.label = "leading slash makes the switch the file specification",
       .tail = "/C=2",
       .file_spec = "C"},
      {.label = "only empty quotes is an empty file specification",
       .tail = "'' \"\"",
       .file_spec = ""},
  };
}

void PrintTo(const SwitchCase& c, std::ostream* os) {
  *os << c.tail;
}

void SetVariable(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());  // an empty value removes it
#else
  ::setenv(name, value.c_str(), 1);
#endif
}

class SwitchesTest : public ::testing::TestWithParam<SwitchCase> {
 protected:
  void TearDown() override { SetVariable("VELT_MISMATCH_EXIT", ""); }
};

TEST_P(SwitchesTest, AppliesSwitchesInOrder) {
  const SwitchCase& c = GetParam();
  testing::TestPlatform test_platform({c.tail});
  const fs::path work = test_platform.CurrentFolder('C');
  std::ofstream(work / "CHK", std::ios::binary) << kChk;
  std::ofstream(work / "OTHER", std::ios::binary) << kOther;
  if (!c.standard_input.empty()) test_platform.SetStandardInput(c.standard_input);
  SetVariable("VELT_MISMATCH_EXIT", c.mismatch_variable);

  Platform& platform = test_platform.platform();
  RunState state;
  state.console_file = platform.OpenScreen();
  std::optional<int> stop;
  try {
    ApplySwitches(platform, state);
  } catch (const RunStop& run_stop) {
    stop = run_stop.exit_code;
  }

  std::string expected_console;
  for (const std::string& line : c.lines) expected_console += line + "\r\n";
  EXPECT_EQ(test_platform.screen().written, expected_console);
  EXPECT_EQ(stop, c.stop);
  const RunSettings& settings = state.settings;
  EXPECT_EQ(settings.file_spec.Str(), c.file_spec);
  EXPECT_EQ(settings.columns, c.columns);
  EXPECT_EQ(settings.output_name.Str(), c.output_name);
  EXPECT_EQ(settings.verify_name.Str(), c.verify_name);
  EXPECT_EQ(settings.verify_mode, c.verify_mode);
  EXPECT_EQ(settings.verify_all, c.verify_all);
  EXPECT_EQ(settings.mismatch_exit, c.mismatch_exit);
  EXPECT_EQ(state.entries.Size(), c.entries);

  // The verification files are never touched.
  EXPECT_EQ(ReadHostFile(work / "CHK"), kChk);
  EXPECT_EQ(ReadHostFile(work / "OTHER"), kOther);

  if (c.report == Report::kNone) {
    EXPECT_EQ(state.report_file, nullptr);
    EXPECT_FALSE(fs::exists(work / "OUT"));
    return;
  }
  ASSERT_NE(state.report_file, nullptr);
  state.report_file->Write("report");
  state.report_file->Close();
  switch (c.report) {
    case Report::kScreen:
      EXPECT_EQ(test_platform.screen().written, expected_console + "report");
      break;
    case Report::kPrinter:
      ASSERT_EQ(test_platform.printer().jobs.size(), 1u);
      EXPECT_EQ(test_platform.printer().jobs[0], "report");
      break;
    case Report::kFile:
      EXPECT_EQ(
          ReadHostFile(test_platform.CurrentFolder(c.report_file[0]) / c.report_file.substr(2)),
          "report");
      break;
    case Report::kStandardOutput:
      EXPECT_EQ(test_platform.StandardOutput(), "report");
      break;
    case Report::kNone:
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SwitchesTest, ::testing::ValuesIn(SwitchCases()),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) {
                           std::string name;
                           for (char ch : info.param.label) {
                             name += (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                                             (ch >= '0' && ch <= '9')
                                         ? ch
                                         : '_';
                           }
                           return name;
                         });

// Records where the host is told the report goes, and what the screen had
// been given by then.
class DestinationRecorder : public testing::ProxyPlatform {
 public:
  DestinationRecorder(Platform& inner, testing::ScreenModel& screen)
      : ProxyPlatform(inner), screen_(screen) {}
  void ReportDestinationKnown(bool on_standard_output) override {
    told.push_back(on_standard_output);
    written_before = screen_.written;
    ProxyPlatform::ReportDestinationKnown(on_standard_output);
  }
  std::vector<bool> told;
  std::string written_before;

 private:
  testing::ScreenModel& screen_;
};

struct DestinationCase {
  std::string tail;
  bool on_standard_output;
};

// The host learns where the report goes once, before anything can stop the
// run: a stop before the report is open then keeps off a standard output
// that the report was to have to itself.
TEST(ReportDestinationTest, TheLastFSwitchSaysItBeforeAnyMessage) {
  for (const DestinationCase& c : {
           DestinationCase{"BAZ.*", false}, DestinationCase{"BAZ.*/F=", true},
           DestinationCase{"BAZ.*/f=", true}, DestinationCase{"BAZ.*/F=OUT", false},
           DestinationCase{"BAZ.*/F=/F=OUT", false}, DestinationCase{"BAZ.*/F=OUT/F=", true},
           DestinationCase{"BAZ.*/V=NOFILE/F=", true}, DestinationCase{"BAZ.*/X/F=", true},
           DestinationCase{"BAZ.*/F= '", true},  // unbalanced
           DestinationCase{"/F=", false},        // the file specification
       }) {
    SCOPED_TRACE(c.tail);
    testing::TestPlatform test_platform({c.tail});
    DestinationRecorder platform(test_platform.platform(), test_platform.screen());
    RunState state;
    state.console_file = platform.OpenScreen();
    try {
      ApplySwitches(platform, state);
    } catch (const RunStop&) {
    }
    EXPECT_EQ(platform.told, std::vector<bool>{c.on_standard_output});
    EXPECT_EQ(platform.written_before, "");
  }
}

}  // namespace
}  // namespace velt
