// Any command tail through the tokenizer, the switch interpretation and the
// setting up of the run.
//
// The tail is first cut by ParseCommandTail and interpreted by
// InterpretSwitches as it stands (any length, any bytes), then handed to
// SetUpRun as the platform would give it. The switches act on a test platform whose drives are
// temporary folders holding a few verification files; the report is never opened on the host, so
// that no fuzzed name can create or empty a file anywhere.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "cmdline/command_tail.h"
#include "cmdline/switches.h"
#include "driver/run_driver.h"
#include "driver/run_setup.h"
#include "driver/run_state.h"
#include "platform/platform.h"
#include "support/memory_channel.h"
#include "support/proxy_platform.h"
#include "support/test_platform.h"

namespace {

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

// The test platform with the command tail replaced and every report opened
// in memory. Everything else is the real platform on the temporary drives.
class FuzzedTailPlatform : public velt::testing::ProxyPlatform {
 public:
  FuzzedTailPlatform(velt::DosPlatform& real, std::string_view tail)
      : ProxyPlatform(real), real_(real), tail_(tail) {}

  std::string CommandTail() const override { return tail_; }
  velt::OpenResult<velt::TextChannel> OpenTextReplace(std::string_view name) override {
    // The name is still resolved, so that its path handling is exercised.
    real_.ResolvePath(name, velt::PathFor::kCreating);
    return std::make_unique<velt::testing::MemoryChannel>();
  }

 private:
  velt::DosPlatform& real_;
  std::string tail_;
};

void CheckTokenizer(std::string_view tail) {
  velt::SwitchList list;
  std::int16_t quote_state = velt::ParseCommandTail(tail, list);
  Require(quote_state >= 0 && quote_state <= 2, "quote state is 0, 1 or 2");
  Require(list.size() <= 127, "at most 127 records");
  for (const velt::SwitchRecord& record : list) {
    for (char c : record.value.View()) {
      Require(static_cast<unsigned char>(c) < 128, "a value holds no character above 127");
    }
  }
  // Only blanks and quote characters outside quotes vanish entirely: a tail
  // with any other character gives at least one record.
  bool other_character = false;
  for (char c : tail) {
    if (c != ' ' && c != '\'' && c != '"') other_character = true;
  }
  if (other_character) Require(!list.empty(), "a tail with a character gives a record");
}

// The plan ends with the report or with a stop, and nothing follows either.
void CheckPlan(std::string_view tail) {
  const velt::SwitchPlan plan = velt::InterpretSwitches(tail, "");
  using Kind = velt::SwitchStep::Kind;
  Require(!plan.steps.empty(), "a plan has a step");
  for (std::size_t i = 0; i + 1 < plan.steps.size(); ++i) {
    Kind kind = plan.steps[i].kind;
    Require(kind != Kind::kAbort && kind != Kind::kOpenReport, "a stop or the report comes last");
  }
  Kind last = plan.steps.back().kind;
  Require(last == Kind::kAbort || last == Kind::kOpenReport, "a plan ends in a stop or the report");
  const velt::RunSettings& settings = plan.settings;
  if (last == Kind::kOpenReport) {
    Require(settings.columns >= 1 && settings.columns <= 3, "1 to 3 columns");
    Require(!settings.verify_mode || settings.columns == 1, "one column in verify mode");
    Require(plan.steps.back().name == settings.output_name, "the report opens the output name");
  }
}

void WriteFile(const std::filesystem::path& path, std::string_view contents) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

// The drives, made once for the whole fuzzing process: making them anew for
// every input would cost far more than the input itself. Nothing an input
// does changes them, since reports are never opened on the host.
bool WriteVerificationFiles(const velt::testing::TestPlatform& drives) {
  const std::string listing = "  AUTOEXEC.BAT  1A2B\r\n  CONFIG  .SYS  3C4D\r\n";
  WriteFile(drives.CurrentFolder('C') / "CHK", listing);
  WriteFile(drives.CurrentFolder('C') / "SUB" / "CHK", listing);
  WriteFile(drives.CurrentFolder('A') / "OLD", listing);
  WriteFile(drives.CurrentFolder('C') / "NOTE.TXT", "123456789");
  WriteFile(drives.CurrentFolder('C') / "EMPTY.TXT", "");
  WriteFile(drives.CurrentFolder('B') / "X.TXT", "abc");
  WriteFile(drives.DriveRoot('D') / "AUTOEXEC.BAT", "A");
  return true;
}

velt::testing::TestPlatform& Drives() {
  static velt::testing::TestPlatform drives;
  static const bool written = WriteVerificationFiles(drives);
  Require(written, "the verification files are written");
  return drives;
}

void CheckSwitches(std::string_view tail) {
  velt::testing::TestPlatform& test_platform = Drives();
  test_platform.screen() = velt::testing::ScreenModel();
  // A verification file read from the keyboard ends at the first key.
  test_platform.screen().keys.assign(4, '\x03');
  test_platform.SetStandardInput("  STDIN   .TXT  1234\r\n");
  FuzzedTailPlatform platform(test_platform.platform(), tail);

  velt::RunState state;
  state.console_file = platform.OpenScreen();
  try {
    velt::SetUpRun(platform, state);
  } catch (const velt::RunStop& stop) {
    Require(stop.exit_code == 1 || stop.exit_code == 255, "a switch stop exits with 1");
    return;
  } catch (const velt::IoError& error) {
    Require(error.code > 0 && error.code < 256, "an input/output error has a DOS code");
    return;
  }
  const velt::RunSettings& settings = state.settings;
  Require(settings.columns >= 1 && settings.columns <= 3, "1 to 3 columns");
  Require(!settings.verify_mode || settings.columns == 1, "one column in verify mode");
  Require(state.report_file != nullptr, "the report is open");
  // Without a V switch no file is verified: both names may then be empty,
  // the report going to the standard output. Two empty names are two
  // streams, the listing read from the standard input and the report
  // written to the standard output.
  Require(!(settings.verify_mode && !settings.verify_name.Empty() &&
            settings.verify_name == settings.output_name),
          "the report is not the verify file");
  Require(settings.file_spec.Length() <= 64, "the file specification is cut at 64");
}

// The whole run on the tail: the file specification resolved against the
// drives, the search, the CRCs and the report (in memory or on the screen
// model, whose keys end the run at the first prompt).
void CheckRun(std::string_view tail) {
  velt::testing::TestPlatform& test_platform = Drives();
  test_platform.screen() = velt::testing::ScreenModel();
  test_platform.screen().keys.assign(4, '\x03');
  test_platform.SetStandardInput("  NOTE    .TXT  31C3\r\n");
  FuzzedTailPlatform platform(test_platform.platform(), tail);
  int code = velt::RunProgram(platform);
  Require(
      code == 0 || code == 1 || code == 255 || code == 2 || code == 3 || code == 5 || code == 162,
      "a run ends with a known exit code");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view tail(reinterpret_cast<const char*>(data), size);
  CheckTokenizer(tail);
  CheckPlan(tail);
  CheckSwitches(tail);
  CheckRun(tail);
  return 0;
}
