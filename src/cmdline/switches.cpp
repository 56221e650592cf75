// The switches applied in command-line order, and the report opened last,
// so that no report file is created or emptied when a switch stops the run.
#include "cmdline/switches.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/text_helpers.h"
#include "cmdline/command_tail.h"
#include "cmdline/mismatch_exit.h"

namespace velt {
namespace {

using Kind = SwitchStep::Kind;

void Say(SwitchPlan& plan, std::string line) {
  plan.steps.push_back({Kind::kMessage, std::move(line)});
}

// The last step of a plan that stops the run.
void Abort(SwitchPlan& plan, std::string line) {
  plan.steps.push_back({Kind::kAbort, std::move(line)});
}

// What tells a switch apart: the first character of its name, in upper
// case; 0 for an empty name.
char SwitchLetter(const SwitchRecord& record) {
  return UpperAscii(record.name.At(1));
}

// The value of the last F switch, upper-cased, or "CON:" without one: known
// from the records before any of them is applied.
WholeText ReportName(const SwitchList& list) {
  WholeText name = "CON:";
  for (std::size_t i = 1; i < list.size(); ++i) {
    if (SwitchLetter(list[i]) == 'F') name = UpperCopy(list[i].value.View());
  }
  return name;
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

void ApplyColumns(const SwitchRecord& record, SwitchPlan& plan) {
  RunSettings& settings = plan.settings;
  if (settings.verify_mode) {
    Say(plan, "'V' option selected. 'C' option ignored.");
    return;
  }
  std::optional<std::int64_t> number = ConvertWholeNumber(record.value.View());
  if (!number) {
    Say(plan, "Non-integer columns parameter.");
    Say(plan, "  Defaulting to 1");
    settings.columns = 1;
  } else if (*number >= 1 && *number <= 3) {
    settings.columns = static_cast<std::int16_t>(*number);
  } else {
    Say(plan, "Columns parameter out of range.");
    Say(plan, "  Defaulting to 1");
    settings.columns = 1;
  }
}

// The file is read at once, so that a later C switch finds verify mode on.
// Should it not open, the run stops there and no later switch is applied.
void ApplyVerify(const SwitchRecord& record, SwitchPlan& plan) {
  RunSettings& settings = plan.settings;
  settings.verify_name = UpperCopy(record.value.View());
  plan.steps.push_back(
      {Kind::kLoadVerifyFile,
       "Can't open verification file " + settings.verify_name.Str() + ". Aborting...",
       settings.verify_name});
  if (settings.columns != 1) {
    Say(plan, "'V' option selected. Prior 'C' option ignored.");
    settings.columns = 1;
  }
  settings.verify_mode = true;
}

void ReportUnknownSwitch(const SwitchRecord& record, SwitchPlan& plan) {
  std::string line = "Unknown switch ";
  line += record.name.View();
  Say(plan, line);
  Say(plan, "  Ignored...");
}

// "CON:" and "LST:" are not opened by their own names, and the empty name
// writes the standard output, which is never created or emptied: only
// another name can be a verification file under another spelling.
bool MayNameAFile(const WholeText& output_name) {
  return !output_name.Empty() && output_name != "CON:" && output_name != "LST:";
}

}  // namespace

SwitchPlan InterpretSwitches(std::string_view command_tail, std::string_view mismatch_exit_value) {
  SwitchPlan plan;
  RunSettings& settings = plan.settings;

  SwitchList list;
  std::int16_t quote_state = ParseCommandTail(command_tail, list);
  plan.report_name = ReportName(list);
  if (quote_state != 0) {
    Abort(plan, "Unbalanced quotes in command line. Aborting...");
    return plan;
  }

  std::optional<int> mismatch_exit = ParseMismatchExit(mismatch_exit_value);
  if (!mismatch_exit) {
    Abort(plan, "VELT_MISMATCH_EXIT is not a number from 1 to 254. Aborting...");
    return plan;
  }
  settings.mismatch_exit = *mismatch_exit;

  settings.columns = 1;
  settings.output_name = "CON:";
  settings.verify_name.Clear();
  // A tail of blanks and empty quote pairs gives no record at all: it is an
  // empty file specification, which finds no files.
  settings.file_spec.Clear();
  if (!list.empty()) settings.file_spec = list.front().name;

  for (std::size_t i = 1; i < list.size(); ++i) {
    const SwitchRecord& record = list[i];
    switch (SwitchLetter(record)) {
      case 'A':
        settings.verify_all = true;
        break;
      case 'C':
        ApplyColumns(record, plan);
        break;
      case 'F':
        settings.output_name = UpperCopy(record.value.View());
        break;
      case 'V':
        ApplyVerify(record, plan);
        break;
      default:
        ReportUnknownSwitch(record, plan);
        break;
    }
  }

  // Only a V switch names a verification file: without one, the empty name
  // of an F switch is the standard output and nothing else. Two empty names
  // are two streams, the standard input and the standard output, never one
  // file: a listing read from a pipe is verified with its report on another.
  const std::string same_file = "Output file same as Verification file.   (" +
                                settings.output_name.Str() + ") --  Aborting...";
  if (settings.verify_mode) {
    if (!settings.verify_name.Empty() && settings.verify_name == settings.output_name) {
      Abort(plan, same_file);
      return plan;
    }
    if (MayNameAFile(settings.output_name)) {
      plan.steps.push_back({Kind::kRefuseVerifyFile, same_file, settings.output_name});
    }
  }
  plan.steps.push_back({Kind::kOpenReport,
                        "Can't open output file " + settings.output_name.Str() + "  Aborting...",
                        settings.output_name});
  return plan;
}

}  // namespace velt
