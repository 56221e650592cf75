// The switches applied in command-line order, and the report opened last,
// so that no report file is created or emptied when a switch stops the run.
#include "cmdline/switches.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_helpers.h"
#include "cmdline/command_tail.h"
#include "cmdline/mismatch_exit.h"
#include "entries/verify_reader.h"

namespace velt {
namespace {

// What the walk over the switches keeps besides the settings: the identity
// of every verification file loaded, so that the report cannot overwrite
// one of them under another spelling of its name.
struct SwitchWalk {
  std::vector<FileIdentity> verify_files;
};

[[noreturn]] void Abort(TextChannel& console, std::string_view line) {
  console.WriteLn(line);
  throw RunStop{exit_code::kAborted};
}

// What tells a switch apart: the first character of its name, in upper
// case; 0 for an empty name.
char SwitchLetter(const SwitchRecord& record) {
  return UpperAscii(record.name.At(1));
}

// Whether the report goes to the standard output: the last F switch has no
// value. It is known from the records before any of them is applied, so
// that whatever stops the run before the report is open keeps off the
// standard output too.
bool ReportOnStandardOutput(const SwitchList& list) {
  bool on_standard_output = false;
  for (std::size_t i = 1; i < list.size(); ++i) {
    if (SwitchLetter(list[i]) == 'F') on_standard_output = list[i].value.Empty();
  }
  return on_standard_output;
}

bool IsDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A C value as a whole number: leading blanks, an optional sign, then
// decimal digits or "$" and hexadecimal digits, and nothing after them.
// Empty when the text is no such number or it is too large (a decimal
// magnitude above 2147483647, a hexadecimal one beyond 32 bits).
std::optional<std::int64_t> ConvertWholeNumber(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  bool hex = false;
  if (at < text.size() && text[at] == '$') {
    hex = true;
    ++at;
  }
  if (at == text.size()) return std::nullopt;  // no digit at all

  const std::uint64_t limit = hex ? 0xFFFFFFFFull : 2147483647ull;
  const std::uint64_t base = hex ? 16 : 10;
  std::uint64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    int digit = hex ? HexDigitValue(text[at]) : (IsDecimalDigit(text[at]) ? text[at] - '0' : -1);
    if (digit < 0) return std::nullopt;
    magnitude = magnitude * base + static_cast<std::uint64_t>(digit);
    if (magnitude > limit) return std::nullopt;
  }
  std::int64_t number = static_cast<std::int64_t>(magnitude);
  return negative ? -number : number;
}

void ApplyColumns(const SwitchRecord& record, RunState& state) {
  TextChannel& console = *state.console_file;
  RunSettings& settings = state.settings;
  if (settings.verify_mode) {
    console.WriteLn("'V' option selected. 'C' option ignored.");
    return;
  }
  std::optional<std::int64_t> number = ConvertWholeNumber(record.value.View());
  if (!number) {
    console.WriteLn("Non-integer columns parameter.");
    console.WriteLn("  Defaulting to 1");
    settings.columns = 1;
  } else if (*number >= 1 && *number <= 3) {
    settings.columns = static_cast<std::int16_t>(*number);
  } else {
    console.WriteLn("Columns parameter out of range.");
    console.WriteLn("  Defaulting to 1");
    settings.columns = 1;
  }
}

void ApplyVerify(const SwitchRecord& record, Platform& platform, RunState& state,
                 SwitchWalk& walk) {
  TextChannel& console = *state.console_file;
  RunSettings& settings = state.settings;
  settings.verify_name = UpperCopy(record.value.View());
  std::unique_ptr<TextChannel> verify_file =
      platform.OpenTextRead(settings.verify_name.View()).opened;
  if (!verify_file) {
    std::string line = "Can't open verification file ";
    line += UpperCopy(settings.verify_name.View()).View();
    line += ". Aborting...";
    Abort(console, line);
  }
  if (std::optional<FileIdentity> identity = platform.IdentifyFile(settings.verify_name.View())) {
    walk.verify_files.push_back(*identity);
  }
  LoadVerifyFile(*verify_file, state.entries);
  verify_file->Close();
  if (settings.columns != 1) {
    console.WriteLn("'V' option selected. Prior 'C' option ignored.");
    settings.columns = 1;
  }
  settings.verify_mode = true;
}

void ReportUnknownSwitch(const SwitchRecord& record, TextChannel& console) {
  std::string line = "Unknown switch ";
  line += record.name.View();
  console.WriteLn(line);
  console.WriteLn("  Ignored...");
}

// "CON:" and "LST:" are not opened by their own names, so only other names
// can be a verification file under another spelling. The empty name writes
// the standard output, which is never created or emptied.
bool NamesLoadedVerifyFile(Platform& platform, const RunSettings& settings,
                           const SwitchWalk& walk) {
  std::string_view name = settings.output_name.View();
  if (name.empty() || name == "CON:" || name == "LST:" || walk.verify_files.empty()) return false;
  std::optional<FileIdentity> output = platform.IdentifyFile(name);
  if (!output) return false;
  for (const FileIdentity& loaded : walk.verify_files) {
    if (loaded == *output) return true;
  }
  return false;
}

// Only a V switch names a verification file: without one, the empty name
// of an F switch is the standard output and nothing else.
void CheckSameName(Platform& platform, RunState& state, const SwitchWalk& walk) {
  const RunSettings& settings = state.settings;
  if ((settings.verify_mode && settings.verify_name == settings.output_name) ||
      NamesLoadedVerifyFile(platform, settings, walk)) {
    std::string line = "Output file same as Verification file.   (";
    line += UpperCopy(settings.output_name.View()).View();
    line += ") --  Aborting...";
    Abort(*state.console_file, line);
  }
}

void OpenReport(Platform& platform, RunState& state) {
  const WholeText& name = state.settings.output_name;
  if (name == "CON:") {
    state.report_file = platform.OpenScreen();
  } else {
    state.report_file = platform.OpenTextWrite(name == "LST:" ? "PRN" : name.View()).opened;
  }
  if (!state.report_file) {
    std::string line = "Can't open output file ";
    line += UpperCopy(name.View()).View();
    line += "  Aborting...";
    Abort(*state.console_file, line);
  }
}

}  // namespace

void ApplySwitches(Platform& platform, RunState& state) {
  TextChannel& console = *state.console_file;
  RunSettings& settings = state.settings;
  state.entries.Clear();

  SwitchList list;
  std::int16_t quote_state = ParseCommandTail(platform.CommandTail(), list);
  platform.ReportDestinationKnown(ReportOnStandardOutput(list));
  if (quote_state != 0) Abort(console, "Unbalanced quotes in command line. Aborting...");

  std::optional<int> mismatch_exit =
      ParseMismatchExit(platform.EnvironmentVariable(kMismatchExitVariable));
  if (!mismatch_exit)
    Abort(console, "VELT_MISMATCH_EXIT is not a number from 1 to 254. Aborting...");
  settings.mismatch_exit = *mismatch_exit;

  settings.columns = 1;
  settings.output_name = "CON:";
  settings.verify_name.Clear();
  // A tail of blanks and empty quote pairs gives no record at all: it is an
  // empty file specification, which finds no files.
  settings.file_spec.Clear();
  if (!list.empty()) settings.file_spec = list.front().name;

  SwitchWalk walk;
  for (std::size_t i = 1; i < list.size(); ++i) {
    const SwitchRecord& record = list[i];
    switch (SwitchLetter(record)) {
      case 'A':
        settings.verify_all = true;
        break;
      case 'C':
        ApplyColumns(record, state);
        break;
      case 'F':
        settings.output_name = UpperCopy(record.value.View());
        break;
      case 'V':
        ApplyVerify(record, platform, state, walk);
        break;
      default:
        ReportUnknownSwitch(record, console);
        break;
    }
  }
  list.clear();

  CheckSameName(platform, state, walk);
  OpenReport(platform, state);
}

}  // namespace velt
