// The steps of the switches carried out on the test platform: the files
// they load, the report they open, and the messages and stops on the way.
#include "driver/run_setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/proxy_platform.h"
#include "support/test_names.h"
#include "support/test_platform.h"

namespace velt {
namespace {

using testing::SetVariable;

namespace fs = std::filesystem;
using testing::ReadHostFile;

// Verification files in C:\WORK, each with one valid listing line.
constexpr std::string_view kChk = "  FOO     .TXT  1234\r\n";
// The first line is no listing line and adds no entry, so loading this text counts one entry. BAR
// differs from the FOO of kChk, so loading both files gives two.
constexpr std::string_view kOther = "Not a listing line\r\n  BAR     .TXT  ABCD\r\n";

// Where the text written to the report must turn up. With kNone the set-up has to stop before
// state.report_file is set.
enum class Report { kNone, kScreen, kPrinter, kFile, kStandardOutput };

// One command line and what carrying it out must leave behind. The defaults describe a run that
// goes through without a message and reports on the screen, so a row names only what differs.
// Designated initializers must keep the order of the fields here.
struct SetUpCase {
  std::string label;
  std::string tail;
  std::vector<std::string> lines = {};  // written on the console
  // The exit code carried by RunStop; empty when SetUpRun has to return normally.
  std::optional<int> stop = std::nullopt;
  // Checked after a stop too: in the "same name as text" row CHK is already loaded when its name
  // is refused for the report, so the count is 1, not 0.
  std::size_t entries = 0;
  Report report = Report::kScreen;
  std::string report_file = "";  // drive letter and name in its current folder, "C:MOO"
  // When empty, the platform's standard input is left as it was.
  std::string standard_input = "";
  std::string mismatch_variable = "";  // the value of VELT_MISMATCH_EXIT
};

std::vector<SetUpCase> SetUpCases() {
  const std::string same = "Output file same as Verification file.   (";
  return {
      {.label = "file specification alone", .tail = "*.ARC"},
      {.label = "printer", .tail = "BAZ.*/F=LST:/C=2", .report = Report::kPrinter},
      {.label = "file", .tail = "BAZ.*/f=moo", .report = Report::kFile, .report_file = "C:MOO"},
      {.label = "verification file loaded", .tail = "BAZ.*/V=CHK/A", .entries = 1},
      {.label = "message after the file it follows",
       .tail = "BAZ.*/C=2/V=CHK",
       .lines = {"'V' option selected. Prior 'C' option ignored."},
       .entries = 1},
      {.label = "messages in order",
       .tail = "BAZ.*/X/C=9",
       .lines = {"Unknown switch X", "  Ignored...", "Columns parameter out of range.",
                 "  Defaulting to 1"}},
      {.label = "two V switches merge", .tail = "BAZ.*/V=CHK/V=other", .entries = 2},
      {.label = "V reads the standard input",
       .tail = "BAZ.*/V=",
       .entries = 1,
       .standard_input = std::string(kOther)},
      {.label = "same name as text",
       .tail = "BAZ.*/V=CHK/F=chk",
       .lines = {same + "CHK) --  Aborting..."},
       .stop = 1,
       .entries = 1,
       .report = Report::kNone},
      {.label = "other drive is another file",
       .tail = "BAZ.*/V=CHK/F=A:CHK",
       .entries = 1,
       .report = Report::kFile,
       .report_file = "A:CHK"},
      {.label = "same file through the current folder",
       .tail = "BAZ.*/V=CHK/F=.\\CHK",
       .lines = {same + ".\\CHK) --  Aborting..."},
       .stop = 1,
       .entries = 1,
       .report = Report::kNone},
      {.label = "same file through the drive",
       .tail = "BAZ.*/V=CHK/F=C:CHK",
       .lines = {same + "C:CHK) --  Aborting..."},
       .stop = 1,
       .entries = 1,
       .report = Report::kNone},
      {.label = "same file through the full path",
       .tail = "BAZ.*/V=chk/F=c:\\work\\chk",
       .lines = {same + "C:\\WORK\\CHK) --  Aborting..."},
       .stop = 1,
       .entries = 1,
       .report = Report::kNone},
      {.label = "same file as an earlier V",
       .tail = "BAZ.*/V=CHK/V=OTHER/F=\\WORK\\CHK",
       .lines = {same + "\\WORK\\CHK) --  Aborting..."},
       .stop = 1,
       .entries = 2,
       .report = Report::kNone},
      {.label = "F without value and no V", .tail = "BAZ.*/F=", .report = Report::kStandardOutput},
      // The standard input and the standard output are two streams.
      {.label = "V and F both without value",
       .tail = "BAZ.*/V=/F=",
       .entries = 1,
       .report = Report::kStandardOutput,
       .standard_input = std::string(kOther)},
      {.label = "F without value after V",
       .tail = "BAZ.*/V=CHK/F=",
       .entries = 1,
       .report = Report::kStandardOutput},
      {.label = "missing verification file stops before later switches",
       .tail = "BAZ.*/V=nofile/X/F=OUT",
       .lines = {"Can't open verification file NOFILE. Aborting..."},
       .stop = 1,
       .report = Report::kNone},
      {.label = "output cannot be opened",
       .tail = "BAZ.*/F=nodir\\out",
       .lines = {"Can't open output file NODIR\\OUT  Aborting..."},
       .stop = 1,
       .report = Report::kNone},
      // A byte 128 outside quotes loses bit 7 and becomes a 0 byte, where a
      // host would cut the name: CHK and OUT must not be the files opened.
      {.label = "verification file name holding a 0 byte",
       .tail = "BAZ.*/V=chk\x80x",
       .lines = {"Can't open verification file CHK" + std::string(1, '\0') + "X. Aborting..."},
       .stop = 1,
       .report = Report::kNone},
      {.label = "report name holding a 0 byte",
       .tail = "BAZ.*/F=out\x80x",
       .lines = {"Can't open output file OUT" + std::string(1, '\0') + "X  Aborting..."},
       .stop = 1,
       .report = Report::kNone},
      {.label = "unbalanced quotes",
       .tail = "BAZ.*/F='OUT",
       .lines = {"Unbalanced quotes in command line. Aborting..."},
       .stop = 1,
       .report = Report::kNone},
      {.label = "mistyped mismatch exit code stops before the report",
       .tail = "BAZ.*/F=OUT",
       .lines = {"VELT_MISMATCH_EXIT is not a number from 1 to 254. Aborting..."},
       .stop = 1,
       .report = Report::kNone,
       .mismatch_variable = "five"},
  };
}

// GoogleTest finds this by argument-dependent lookup and shows the command tail in a failure
// instead of the raw bytes of the struct.
void PrintTo(const SetUpCase& c, std::ostream* os) {
  *os << c.tail;
}

class RunSetupTest : public ::testing::TestWithParam<SetUpCase> {
 protected:
  // The environment belongs to the whole process, so a value such as "five" would reach the tests
  // that run next. TearDown also runs after a failed ASSERT.
  void TearDown() override { SetVariable("VELT_MISMATCH_EXIT", ""); }
};

TEST_P(RunSetupTest, CarriesOutTheSwitchesInOrder) {
  const SetUpCase& c = GetParam();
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
    SetUpRun(platform, state);
    // The last verification file may still be read beside this thread.
    state.list_load.Finish();
  } catch (const RunStop& run_stop) {
    stop = run_stop.exit_code;
  }

  std::string expected_console;
  for (const std::string& line : c.lines) expected_console += line + "\r\n";
  EXPECT_EQ(test_platform.screen().written, expected_console);
  EXPECT_EQ(stop, c.stop);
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
  // A file takes the report only once the run has ended well.
  if (c.report == Report::kFile) {
    EXPECT_FALSE(
        fs::exists(test_platform.CurrentFolder(c.report_file[0]) / c.report_file.substr(2)));
  }
  state.report_file->Commit();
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

INSTANTIATE_TEST_SUITE_P(Table, RunSetupTest, ::testing::ValuesIn(SetUpCases()),
                         [](const ::testing::TestParamInfo<SetUpCase>& info) {
                           // Labels contain spaces, which GoogleTest does not accept in a
                           // parameter name, so they pass through CaseName. Two labels must not
                           // end up as the same name.
                           return testing::CaseName(info.param.label);
                         });

// Records where the platform is told the report goes, and what the screen
// had been given by then.
class DestinationRecorder : public testing::ProxyPlatform {
 public:
  DestinationRecorder(Platform& inner, testing::ScreenModel& screen)
      : ProxyPlatform(inner), screen_(screen) {}
  void ReportDestinationKnown(std::string_view report_name) override {
    told.emplace_back(report_name);
    written_before = screen_.written;
    ProxyPlatform::ReportDestinationKnown(report_name);
  }
  std::vector<std::string> told;
  std::string written_before;

 private:
  testing::ScreenModel& screen_;
};

struct DestinationCase {
  std::string tail;
  std::string report_name;  // empty: the standard output
};

// The platform learns where the report goes once, before anything can stop
// the run: a stop before the report is open then keeps off a standard
// output that the report was to have to itself.
TEST(ReportDestinationTest, TheLastFSwitchSaysItBeforeAnyMessage) {
  for (const DestinationCase& c : {
           DestinationCase{"BAZ.*", "CON:"}, DestinationCase{"BAZ.*/F=", ""},
           DestinationCase{"BAZ.*/f=", ""}, DestinationCase{"BAZ.*/F=out", "OUT"},
           DestinationCase{"BAZ.*/F=/F=OUT", "OUT"}, DestinationCase{"BAZ.*/F=OUT/F=", ""},
           DestinationCase{"BAZ.*/V=NOFILE/F=", ""}, DestinationCase{"BAZ.*/X/F=", ""},
           DestinationCase{"BAZ.*/F=lst:", "LST:"}, DestinationCase{"BAZ.*/F=con", "CON"},
           DestinationCase{"BAZ.*/F= '", ""},  // unbalanced
           DestinationCase{"/F=", "CON:"},     // the file specification
       }) {
    SCOPED_TRACE(c.tail);
    testing::TestPlatform test_platform({c.tail});
    DestinationRecorder platform(test_platform.platform(), test_platform.screen());
    RunState state;
    state.console_file = platform.OpenScreen();
    try {
      SetUpRun(platform, state);
    } catch (const RunStop&) {
    }
    EXPECT_EQ(platform.told, std::vector<std::string>{c.report_name});
    EXPECT_EQ(platform.written_before, "");
  }
}

}  // namespace
}  // namespace velt
