#include "tree/tree_run.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "tree/dos_coverage.h"
#include "tree/folder_walk.h"
#include "tree/mirror_names.h"
#include "tree/progress_line.h"
#include "tree/tree_host.h"
#include "tree/tree_paths.h"
#include "tree/velt_output.h"

namespace velt::tree {

namespace fs = std::filesystem;

namespace {

// What one run of velt in one folder gave.
struct FolderOutcome {
  bool covered = false;     // velt ran to its end there
  bool no_listing = false;  // verify: the folder has no listing
  std::string failure;      // why it was not covered
  std::size_t listed = 0;   // list: the files of its listing
  VerifyRows rows;          // verify
};

// Why velt did not run to its end: the line of its screen that says so.
std::string WhyStopped(const ChildResult& child, const fs::path& screen) {
  if (!child.started) return "velt could not be started there: " + child.failure;
  if (child.signal != 0) return "velt was ended by signal " + std::to_string(child.signal);
  std::string line = StopLine(ReadWholeFile(screen));
  if (!line.empty()) return line;
  return "velt ended with exit code " + std::to_string(child.exit_code);
}

std::string Scratch(const TreeRunSetup& setup, std::string_view what, unsigned slot) {
  return Utf8OfPath(setup.scratch / (std::string(what) + std::to_string(slot)));
}

// The listing is written beside its place and put there only when velt
// has ended well: a run that stops leaves the listing of the last run.
FolderOutcome ListOne(const TreeRunSetup& setup, const TreeFolder& folder, unsigned slot) {
  FolderOutcome outcome;
  const fs::path mirror = MirrorFolder(setup.sums, folder.relative);
  std::error_code error;
  fs::create_directories(mirror, error);
  if (error) {
    outcome.failure = "its listing's folder could not be made: " + error.message();
    return outcome;
  }
  const fs::path draft = mirror / kListingDraftName;
  const fs::path screen = PathOfUtf8(Scratch(setup, "screen", slot));
  ChildResult child = RunChild(setup.velt, {"*.*/F="}, folder.path, {NullDevice(), draft, screen});
  if (!child.started || child.signal != 0 || child.exit_code != 0) {
    fs::remove(draft, error);
    outcome.failure = WhyStopped(child, screen);
    return outcome;
  }
  outcome.listed = ListedFiles(ReadWholeFile(draft)).size();
  fs::rename(draft, mirror / kListingName, error);
  if (error) {
    fs::remove(draft, error);
    outcome.failure = "its listing could not be put in place: " + error.message();
    return outcome;
  }
  outcome.covered = true;
  return outcome;
}

// velt reads the listing on its standard input and writes its report,
// with the new files (/A), on its standard output.
FolderOutcome VerifyOne(const TreeRunSetup& setup, const TreeFolder& folder, unsigned slot) {
  FolderOutcome outcome;
  const fs::path listing = MirrorFolder(setup.sums, folder.relative) / kListingName;
  std::error_code error;
  if (!fs::is_regular_file(listing, error)) {
    outcome.no_listing = true;
    return outcome;
  }
  const fs::path report = PathOfUtf8(Scratch(setup, "report", slot));
  const fs::path screen = PathOfUtf8(Scratch(setup, "screen", slot));
  ChildResult child = RunChild(setup.velt, {"*.*/V=/A/F="}, folder.path, {listing, report, screen});
  if (!child.started || child.signal != 0 ||
      (child.exit_code != 0 && child.exit_code != kVeltMismatchExit)) {
    outcome.failure = WhyStopped(child, screen);
    return outcome;
  }
  outcome.rows = ReadVerifyReport(ReadWholeFile(report));
  const VerifyRows& rows = outcome.rows;
  // "No files..." with a fault: none of the files the listing names is
  // there any more, and the report holds no row.
  if (child.exit_code == kVeltMismatchExit && rows.ok.empty() && rows.changed.empty() &&
      rows.missing.empty() && rows.added.empty()) {
    outcome.rows.missing = ListedFiles(ReadWholeFile(listing));
  }
  outcome.covered = true;
  return outcome;
}

FolderOutcome RunOne(const TreeRunSetup& setup, const TreeFolder& folder, unsigned slot) {
  try {
    return setup.command == TreeCommand::kList ? ListOne(setup, folder, slot)
                                               : VerifyOne(setup, folder, slot);
  } catch (const std::bad_alloc&) {
    FolderOutcome outcome;
    outcome.failure = "out of memory";
    return outcome;
  } catch (const std::exception& stop) {
    FolderOutcome outcome;
    outcome.failure = stop.what();
    return outcome;
  }
}

// Runs every folder, on up to jobs threads: this one and the others that
// could be made.
std::vector<FolderOutcome> RunAll(const TreeRunSetup& setup,
                                  const std::vector<TreeFolder>& folders) {
  std::vector<FolderOutcome> outcomes(folders.size());
  ProgressLine progress(setup.progress, folders.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&](unsigned slot) {
    for (std::size_t i = next++; i < folders.size() && !BreakRequested(); i = next++) {
      outcomes[i] = RunOne(setup, folders[i], slot);
      const VerifyRows& rows = outcomes[i].rows;
      progress.FolderDone(outcomes[i].listed + rows.ok.size() + rows.changed.size() +
                          rows.missing.size() + rows.added.size());
    }
  };
  std::vector<std::thread> threads;
  for (unsigned slot = 1; slot < setup.jobs && slot < folders.size(); ++slot) {
    try {
      threads.emplace_back(work, slot);
    } catch (const std::system_error&) {
      break;  // the threads made so far share the work
    }
  }
  work(0);
  for (std::thread& thread : threads) thread.join();
  progress.Clear();
  return outcomes;
}

// The folders below the tree that have a listing under sums.
std::vector<fs::path> ListedFolders(const fs::path& sums, const fs::path& skip) {
  std::vector<fs::path> listed;
  for (const TreeFolder& mirror : WalkTree(sums, skip)) {
    bool has_listing = false;
    for (const FolderEntry& entry : mirror.entries) {
      has_listing |= entry.kind == EntryKind::kFile && entry.name == kListingName;
    }
    if (!has_listing) continue;
    fs::path relative;
    bool valid = true;
    for (const fs::path& part : mirror.relative) {
      std::optional<std::string> name = TreeNameOfMirror(Utf8OfPath(part));
      if (!name) {
        valid = false;
        break;
      }
      relative /= PathOfUtf8(*name);
    }
    if (valid) listed.push_back(relative);
  }
  return listed;
}

std::string Count(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// The folders with a listing but none in the tree, in order; a folder
// below one whose folders could not be read is not known to be gone.
std::vector<fs::path> GoneFolders(const TreeRunSetup& setup,
                                  const std::vector<TreeFolder>& folders) {
  std::set<std::u8string> present;
  std::vector<fs::path> unread;
  for (const TreeFolder& folder : folders) {
    present.insert(folder.relative.generic_u8string());
    if (!folder.read_error.empty()) unread.push_back(folder.relative);
  }
  std::vector<fs::path> gone;
  for (const fs::path& relative : ListedFolders(setup.sums, setup.tree)) {
    if (present.contains(relative.generic_u8string())) continue;
    bool below_unread = false;
    for (const fs::path& folder : unread) {
      auto [end, ignored] =
          std::mismatch(folder.begin(), folder.end(), relative.begin(), relative.end());
      below_unread |= end == folder.end();
    }
    if (!below_unread) gone.push_back(relative);
  }
  std::sort(gone.begin(), gone.end(), [](const fs::path& a, const fs::path& b) {
    return a.generic_u8string() < b.generic_u8string();
  });
  return gone;
}

struct Totals {
  std::size_t covered = 0, left_out = 0, not_walked = 0, new_folders = 0, gone = 0;
  std::size_t listed = 0, ok = 0, changed = 0, missing = 0, added = 0;
  std::size_t not_dos = 0, shadowed = 0;
};

// The lines of one folder: what it gave, and what velt does not see there.
void WriteFolder(bool verify, const TreeFolder& folder, const FolderOutcome& outcome,
                 std::ostream& out, Totals& totals) {
  const std::string shown = ShownFolder(folder.relative);
  if (outcome.no_listing) {
    out << "new folder: " << shown << " (no listing)\n";
    ++totals.new_folders;
  } else if (!outcome.covered) {
    out << (verify ? "not verified: " : "not listed: ") << shown << "\n  " << outcome.failure
        << "\n";
    ++totals.left_out;
  } else {
    ++totals.covered;
  }
  if (!folder.read_error.empty()) {
    out << "not walked: " << shown << "\n  its folders could not be read: " << folder.read_error
        << "\n";
    ++totals.not_walked;
  }
  const VerifyRows& rows = outcome.rows;
  totals.listed += outcome.listed;
  totals.ok += rows.ok.size();
  for (const auto& [what, names, total] : {std::tuple{"changed: ", &rows.changed, &totals.changed},
                                           std::tuple{"missing: ", &rows.missing, &totals.missing},
                                           std::tuple{"new: ", &rows.added, &totals.added}}) {
    for (const std::string& name : *names) out << what << ShownFile(folder.relative, name) << "\n";
    *total += names->size();
  }
  const Coverage coverage = CoverageOf(folder.entries);
  for (const std::string& name : coverage.not_dos) {
    out << "not seen: " << ShownFile(folder.relative, name) << " (not an 8.3 name)\n";
  }
  for (const Shadowed& twin : coverage.shadowed) {
    out << "not seen: " << ShownFile(folder.relative, twin.name) << " (case twin of "
        << WithoutControlCharacters(twin.seen) << ")\n";
  }
  totals.not_dos += coverage.not_dos.size();
  totals.shadowed += coverage.shadowed.size();
}

void WriteSummary(bool verify, const Totals& totals, std::ostream& out) {
  if (verify) {
    out << "velt-tree verify: " << Count(totals.covered, "folder", "folders") << " verified, "
        << totals.ok << " files OK, " << totals.changed << " changed, " << totals.missing
        << " missing, " << totals.added << " new\n";
  } else {
    out << "velt-tree list: " << Count(totals.covered, "folder", "folders") << " listed, "
        << Count(totals.listed, "file", "files") << "\n";
  }
  if (totals.left_out > 0) {
    out << "  " << Count(totals.left_out, "folder", "folders")
        << (verify ? " not verified\n" : " not listed\n");
  }
  if (totals.not_walked > 0) {
    out << "  " << Count(totals.not_walked, "folder", "folders") << " not walked\n";
  }
  if (totals.new_folders > 0) {
    out << "  " << Count(totals.new_folders, "new folder", "new folders") << " with no listing\n";
  }
  if (totals.gone > 0) {
    out << "  " << Count(totals.gone, "listing", "listings") << " whose folder is gone\n";
  }
  if (totals.not_dos > 0 || totals.shadowed > 0) {
    out << "  not seen by velt: " << Count(totals.not_dos, "file", "files") << " not named 8.3, "
        << Count(totals.shadowed, "file", "files") << " hidden by a case twin\n";
  }
  if (verify && totals.ok + totals.changed == 0) out << "  no file was checked\n";
}

}  // namespace

TreeRunResult RunTree(const TreeRunSetup& setup) {
  const bool verify = setup.command == TreeCommand::kVerify;
  // The tree of listings inside the tree is never walked as part of it.
  const std::vector<TreeFolder> folders = WalkTree(setup.tree, setup.sums);
  const std::vector<FolderOutcome> outcomes = RunAll(setup, folders);
  const std::vector<fs::path> gone = GoneFolders(setup, folders);

  std::ostringstream out;
  Totals totals;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    WriteFolder(verify, folders[i], outcomes[i], out, totals);
  }
  for (const fs::path& relative : gone) {
    out << "gone folder: " << ShownFolder(relative) << " (its listing is left)\n";
  }
  totals.gone = gone.size();
  WriteSummary(verify, totals, out);

  TreeRunResult result;
  result.report = out.str();
  // A verification that compared no file is no pass.
  const bool faults = totals.left_out > 0 || totals.not_walked > 0 || totals.new_folders > 0 ||
                      totals.gone > 0 || totals.changed > 0 || totals.missing > 0 ||
                      totals.added > 0 || (verify && totals.ok + totals.changed == 0);
  result.exit_code = faults ? 1 : 0;
  return result;
}

}  // namespace velt::tree
