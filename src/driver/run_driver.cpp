#include "driver/run_driver.h"

#include <cstdint>
#include <new>
#include <string>

#include "base/text_helpers.h"
#include "checksum/crc.h"
#include "checksum/file_crc.h"
#include "cmdline/run_state.h"
#include "cmdline/switches.h"
#include "cmdline/usage.h"
#include "report/report_writer.h"

namespace velt {
namespace {

constexpr std::string_view kTitleLine = "VELT - Fast file CRC calculator  v. 2.01";
constexpr std::string_view kAttributionLine =
    "Lists the CRC-16 of files and checks them against an earlier list";
constexpr std::uint8_t kFilesOfAnyAttribute =
    attribute::kReadOnly | attribute::kHidden | attribute::kSystem;

// A word is a run of characters above the blank.
bool HoldsWord(std::string_view tail) {
  for (char c : tail) {
    if (static_cast<unsigned char>(c) > 32) return true;
  }
  return false;
}

// The pattern of the directory search and the folder it searches.
struct SearchPattern {
  WholeText FileSpec;   // directory part (upper case) and the mask as typed
  WholeText SearchDir;  // through the last backslash, upper case; may be empty
};

SearchPattern MakeSearchPattern(Platform& platform, const WholeText& typed) {
  SearchPattern pattern;
  pattern.FileSpec = typed;

  // A drive followed by a relative path starts at that drive's current
  // directory. A colon in the first position has no drive letter in front of
  // it: it is taken as the default drive.
  std::size_t colon = pattern.FileSpec.Pos(':');
  if (colon != 0 && pattern.FileSpec.At(colon + 1) != '\\') {
    std::uint8_t drive = 0;
    if (colon > 1)
      drive = static_cast<std::uint8_t>(UpperAscii(pattern.FileSpec.At(colon - 1)) - 64);
    pattern.SearchDir = platform.CurrentDirectory(drive);
    if (pattern.SearchDir.Last() != '\\') pattern.SearchDir.Append('\\');
    pattern.FileSpec.Delete(1, colon);
    WholeText joined = pattern.SearchDir;
    joined.Append(pattern.FileSpec.View());
    pattern.FileSpec = joined;
  }

  pattern.SearchDir.Clear();
  while (std::size_t slash = pattern.FileSpec.Pos('\\')) {
    pattern.SearchDir.Append(pattern.FileSpec.Copy(1, slash));
    pattern.FileSpec.Delete(1, slash);
  }
  pattern.SearchDir = UpperCopy(pattern.SearchDir.View());
  WholeText joined = pattern.SearchDir;
  joined.Append(pattern.FileSpec.View());
  pattern.FileSpec = joined;
  return pattern;
}

// The listing line of one file: its ColumnName in columns 3 to 14, its
// CrcText in 17 to 20.
Text<80> MakeComputedLine(std::string_view MatchName, std::uint16_t crc) {
  Text<80> ComputedLine = std::string_view("                 ");  // 17 blanks
  ComputedLine.Insert(FormatColumnName(MatchName).View(), 3);
  ComputedLine.Insert(CrcText(crc).View(), 17);
  while (ComputedLine.Last() == ' ') ComputedLine.Truncate(ComputedLine.Length() - 1);
  return ComputedLine;
}

}  // namespace

void RunDriver(Platform& platform) {
  RunState state;
  platform.ClearScreen();
  state.ConsoleFile = platform.OpenScreen();
  state.ScreenOutput = platform.OpenScreen();

  state.ConsoleFile->WriteLn(kTitleLine);
  // The extra line feed leaves an empty row below the attribution line.
  state.ConsoleFile->WriteLn(std::string(kAttributionLine) + "\n");

  if (!HoldsWord(platform.CommandTail())) ShowUsage(platform, *state.ConsoleFile);
  ApplySwitches(platform, state);
  const RunSettings& settings = state.settings;

  SearchPattern pattern = MakeSearchPattern(platform, settings.FileSpec);
  SearchRecord record;
  if (platform.FindFirst(pattern.FileSpec.View(), kFilesOfAnyAttribute, record) != 0) {
    state.ConsoleFile->WriteLn("No files...");
    throw RunStop{exit_code::kOk};
  }

  bool dir_was_empty = pattern.SearchDir.Empty();
  if (dir_was_empty) pattern.SearchDir = platform.CurrentDirectory(0);
  state.ReportFile->WriteLn();
  state.ScreenOutput->WriteLn(settings.VerifyMode ? "Verifying..." : "Calculating...");
  state.ScreenOutput->WriteLn();
  std::string directory_line = "In directory " + WithoutControlCharacters(pattern.SearchDir);
  state.ReportFile->WriteLn(directory_line);
  if (settings.OutputName != "CON:") state.ConsoleFile->WriteLn(directory_line);
  if (dir_was_empty) pattern.SearchDir.Clear();

  // The files of the matches ahead are read on worker threads while the
  // walk shows the ones before them. A copy of the search record goes ahead
  // of the walk and names the files that the walk will process.
  SearchRecord ahead = record;
  FileCrcQueue file_crcs(
      platform,
      [&, at_first = true](std::string& path) mutable {
        while (at_first || platform.FindNext(ahead) == 0) {
          at_first = false;
          if (settings.VerifyMode && !settings.VerifyAll &&
              !state.entries.FindEntry(ahead.Name.View())) {
            continue;
          }
          path = pattern.SearchDir.Str() + ahead.Name.Str();
          return true;
        }
        return false;
      },
      FileCrcThreads(platform));

  // Counts every processed match; it does not wrap in a folder of more than
  // 32,767 files.
  std::int64_t ProgressCount = 0;
  do {
    Text<12> MatchName = record.Name;
    // Whole, so that a match in a deep folder is read under its own name.
    WholeText MatchPath = pattern.SearchDir;
    MatchPath.Append(MatchName.View());

    if (settings.VerifyMode && !settings.VerifyAll && !state.entries.FindEntry(MatchName.View())) {
      continue;
    }
    ++ProgressCount;
    platform.GotoXY(1, platform.CursorRow());
    platform.ClearToEndOfLine();
    Text<40> progress(std::to_string(ProgressCount));
    progress.Append(". ");
    progress.Append(MatchName.View());
    state.ScreenOutput->Write(progress.View());

    std::uint16_t crc = file_crcs.ComputeFileCrc(MatchPath.View());
    state.entries.AddComputedLine(MakeComputedLine(MatchName.View(), crc));
  } while (platform.FindNext(record) == 0);

  WriteReport(platform, settings, state.entries, *state.ReportFile);
}

int RunProgram(Platform& platform) {
  bool stopped_by_error = false;
  int code = 0;
  try {
    RunDriver(platform);
  } catch (const RunStop& stop) {
    code = stop.exit_code;
  } catch (const IoError& error) {
    platform.ReportRuntimeError(error.code, error.location);
    code = error.code;
    stopped_by_error = true;
  } catch (const std::bad_alloc&) {
    platform.ReportRuntimeError(dos_error::kHeapOverflow, "memory");
    code = dos_error::kHeapOverflow;
    stopped_by_error = true;
  }
  // The screen may still gather the last of what the run showed: a write of
  // it that the host refuses is an input/output error of the screen, as it
  // would have been at once.
  int fault = platform.FlushScreen();
  if (fault != 0 && !stopped_by_error) {
    platform.ReportRuntimeError(fault, "CON");
    return fault;
  }
  return code;
}

}  // namespace velt
