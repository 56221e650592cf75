#include "driver/run_driver.h"

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "base/text_helpers.h"
#include "checksum/crc.h"
#include "cmdline/tail_request.h"
#include "cmdline/usage.h"
#include "driver/file_crc_threads.h"
#include "driver/run_setup.h"
#include "driver/run_state.h"
#include "reading/early_reads.h"
#include "reading/file_queue.h"
#include "report/report_writer.h"

namespace velt {
namespace {

constexpr std::string_view kTitleLine = "VELT - Fast file CRC calculator  v. 2.01";
constexpr std::string_view kAttributionLine =
    "Lists the CRC-16 of files and checks them against an earlier list";
constexpr std::string_view kLicenceLine = "Copyright (c) 2026 VELT contributors, MIT License";
constexpr std::uint8_t kFilesOfAnyAttribute =
    attribute::kReadOnly | attribute::kHidden | attribute::kSystem;

// The title line and the licence, where the shell's cursor stands: the
// screen is not cleared for two lines, and no banner repeats the title.
[[noreturn]] void ShowVersion(Platform& platform) {
  std::unique_ptr<TextChannel> console_file = platform.OpenScreen();
  console_file->WriteLn(kTitleLine);
  console_file->WriteLn(kLicenceLine);
  throw RunStop{exit_code::kOk};
}

// The pattern of the directory search, its file spec made whole, and the
// folder it searches.
struct SearchSpec {
  WholeText file_spec;   // directory part (upper case) and the mask as typed
  WholeText search_dir;  // through the last backslash, upper case; may be empty
};

SearchSpec MakeSearchSpec(Platform& platform, const WholeText& typed) {
  SearchSpec pattern;
  pattern.file_spec = typed;

  // A drive followed by a relative path starts at that drive's current
  // directory. A colon in the first position has no drive letter in front of
  // it: it is taken as the default drive.
  std::size_t colon = pattern.file_spec.Pos(':');
  if (colon != 0 && pattern.file_spec.At(colon + 1) != '\\') {
    std::uint8_t drive = 0;
    if (colon > 1)
      drive = static_cast<std::uint8_t>(UpperAscii(pattern.file_spec.At(colon - 1)) - 64);
    pattern.search_dir = platform.CurrentDirectory(drive);
    if (pattern.search_dir.Last() != '\\') pattern.search_dir.Append('\\');
    pattern.file_spec.Delete(1, colon);
    WholeText joined = pattern.search_dir;
    joined.Append(pattern.file_spec.View());
    pattern.file_spec = joined;
  }

  pattern.search_dir.Clear();
  while (std::size_t slash = pattern.file_spec.Pos('\\')) {
    pattern.search_dir.Append(pattern.file_spec.Copy(1, slash));
    pattern.file_spec.Delete(1, slash);
  }
  pattern.search_dir = UpperCopy(pattern.search_dir.View());
  WholeText joined = pattern.search_dir;
  joined.Append(pattern.file_spec.View());
  pattern.file_spec = joined;
  return pattern;
}

// Whether a search's start found nothing to list: no match for the mask,
// no such folder or drive, or a drive without its disk. Any other code is a
// folder that is there but could not be read, which is no empty folder.
bool FoundNothing(int code) {
  switch (code) {
    case dos_error::kFileNotFound:
    case dos_error::kPathNotFound:
    case dos_error::kInvalidDrive:
    case dos_error::kNoMoreFiles:
    case dos_error::kDriveNotReady:
      return true;
    default:
      return false;
  }
}

// The folder that the search looked in, as the directory line names it,
// without the backslash that ends it unless it is a root.
std::string SearchedFolder(Platform& platform, const WholeText& search_dir) {
  std::string folder = search_dir.Empty() ? platform.CurrentDirectory(0) : search_dir.Str();
  if (folder.size() > 1 && folder.back() == '\\' && folder[folder.size() - 2] != ':') {
    folder.pop_back();
  }
  return folder;
}

// The listing line of one file: its ColumnName in columns 3 to 14, its
// CrcText in 17 to 20.
Text<80> MakeComputedLine(std::string_view match_name, std::uint16_t crc) {
  Text<80> computed_line = std::string_view("  ");
  computed_line.Append(FormatColumnName(match_name).View());
  computed_line.Append("  ");
  computed_line.Append(CrcText(crc).View());
  return computed_line;
}

}  // namespace

void RunDriver(Platform& platform, RunState& state) {
  const TailRequest request = ClassifyCommandTail(platform.CommandTail());
  if (request == TailRequest::kVersion) ShowVersion(platform);
  platform.ClearScreen();
  state.console_file = platform.OpenScreen();
  state.screen_output = platform.OpenScreen();

  state.console_file->WriteLn(kTitleLine);
  // The extra line feed leaves an empty row below the attribution line.
  state.console_file->WriteLn(std::string(kAttributionLine) + "\n");

  if (request == TailRequest::kUsage) ShowUsage(platform, *state.console_file);
  if (request == TailRequest::kHelp) ShowHelp(platform, *state.console_file);
  SetUpRun(platform, state);
  const RunSettings& settings = state.settings;
  // A report on the standard output gets nothing of a run that stops: the
  // two lines that go ahead of it wait until the walk has ended. A report
  // file loses them anyway when the run stops, and a device gets them at
  // once; so does a standard output that is the screen, which shows them
  // where they always stood, above the walk.
  const bool hold_heading = settings.output_name.Empty() && !platform.StandardOutputIsScreen();

  SearchSpec pattern;
  SearchRecord record;
  // In a verification, only the matches that the list names are processed,
  // unless all are asked for: the files read early are those, once the
  // list is whole.
  const auto wanted = [&](std::string_view match_name) {
    if (!settings.verify_mode || settings.verify_all) return true;
    return state.list_load.AwaitEntries() && state.entries.FindEntry(match_name);
  };
  // With threads to read on, the files are read while the folder is still
  // being listed; the walk takes each result at the file's turn.
  const unsigned threads = FileCrcThreads(platform);
  std::optional<EarlyReads> early;
  int found = 0;
  try {
    pattern = MakeSearchSpec(platform, settings.file_spec);
    if (threads > 1) {
      early.emplace(platform, threads, std::string(pattern.search_dir.View()), wanted);
      platform.WatchNextListing(early->Watch());
    }
    found = platform.FindFirst(pattern.file_spec.View(), kFilesOfAnyAttribute, record);
    platform.WatchNextListing(nullptr);
    if (early) early->EndListing();
  } catch (...) {
    // The list still being read came before the search: its failure first.
    state.list_load.Finish();
    throw;
  }
  state.list_load.Finish();
  // A verification whose files gave no entry checks nothing, which a script
  // that asked for a code on a fault must not take for a pass.
  const bool checks_nothing = settings.verify_mode && state.entries.Empty();
  if (found != 0) {
    if (!FoundNothing(found)) throw IoError{found, SearchedFolder(platform, pattern.search_dir)};
    state.console_file->WriteLn("No files...");
    // A run that finds nothing ends well: its report is empty.
    state.report_whole = true;
    // A verification that finds none of its files has every entry missing,
    // or checks nothing.
    throw RunStop{settings.verify_mode ? settings.mismatch_exit : exit_code::kOk};
  }

  bool dir_was_empty = pattern.search_dir.Empty();
  if (dir_was_empty) pattern.search_dir = platform.CurrentDirectory(0);
  if (!hold_heading) state.report_file->WriteLn();
  state.screen_output->WriteLn(settings.verify_mode ? "Verifying..." : "Calculating...");
  state.screen_output->WriteLn();
  std::string directory_line = "In directory " + WithoutControlCharacters(pattern.search_dir);
  if (!hold_heading) state.report_file->WriteLn(directory_line);
  if (settings.output_name != "CON:") state.console_file->WriteLn(directory_line);
  if (dir_was_empty) pattern.search_dir.Clear();

  // The matches that the walk processes, in the search's order: in a
  // verification only those that the list names, unless all are asked for.
  // The queue reads their files on worker threads ahead of the walk, which
  // shows the ones before them.
  bool at_first = true;
  std::size_t entry_hint = 0;  // the walk asks for its names in name order
  FileQueue files(
      platform,
      [&](QueuedFile& next) {
        while (at_first || platform.FindNext(record) == 0) {
          at_first = false;
          if (settings.verify_mode && !settings.verify_all &&
              !state.entries.FindEntry(record.name.View(), entry_hint)) {
            continue;
          }
          next.name = record.name;
          // Whole, so that a match in a deep folder is read under its own
          // name.
          next.path.assign(pattern.search_dir.View());
          next.path.append(record.name.View());
          next.read_early = early && early->Take(record.listed, next.early);
          if (!next.read_early && next.early.error) next.early = EarlyResult();
          return true;
        }
        return false;
      },
      threads);

  // Counts every processed match; it does not wrap in a folder of more than
  // 32,767 files.
  std::int64_t progress_count = 0;
  while (const QueuedFile* file = files.Next()) {
    ++progress_count;
    platform.GotoXY(1, platform.CursorRow());
    platform.ClearToEndOfLine();
    Text<40> progress(std::to_string(progress_count));
    progress.Append(". ");
    progress.Append(file->name.View());
    state.screen_output->Write(progress.View());

    std::uint16_t crc = files.Crc();
    state.entries.AddComputedLine(MakeComputedLine(file->name.View(), crc));
  }

  if (hold_heading) {
    state.report_file->WriteLn();
    state.report_file->WriteLn(directory_line);
  }
  std::size_t faults = WriteReport(platform, settings, state.entries, *state.report_file);
  state.report_whole = true;
  if ((faults > 0 || checks_nothing) && settings.mismatch_exit != 0) {
    throw RunStop{settings.mismatch_exit};
  }
}

void KeepWholeReport(Platform& platform, RunState& state) {
  if (state.report_whole && state.report_file && !platform.BreakPending()) {
    state.report_file->Commit();
  }
}

int RunProgram(Platform& platform) {
  RunState state;
  bool stopped_by_error = false;
  int code = 0;
  try {
    RunDriver(platform, state);
  } catch (const RunStop& stop) {
    code = stop.exit_code;
  } catch (const ReaderGone&) {
    // The reader of the product has had what it wanted: nothing to report.
    return exit_code::kReaderGone;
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
  // A Ctrl-C that came while the last of the screen was still on its way
  // (a pipe that nobody reads) ends the run as any other break does: what
  // the run showed did not all arrive.
  if (!stopped_by_error && platform.BreakPending()) {
    try {
      platform.CheckBreak();
    } catch (const RunStop& stop) {
      return stop.exit_code;
    }
  }
  if (!stopped_by_error) {
    try {
      KeepWholeReport(platform, state);
    } catch (const IoError& error) {
      platform.ReportRuntimeError(error.code, error.location);
      return error.code;
    }
  }
  if (fault == exit_code::kReaderGone) return stopped_by_error ? code : fault;
  if (fault != 0 && !stopped_by_error) {
    platform.ReportRuntimeError(fault, "CON");
    return fault;
  }
  return code;
}

}  // namespace velt
