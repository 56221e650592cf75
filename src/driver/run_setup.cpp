// The steps of the switches carried out: each opens, loads or writes, in the
// order that the command line gave them.
#include "driver/run_setup.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "cmdline/mismatch_exit.h"
#include "cmdline/switches.h"
#include "driver/file_crc_threads.h"

namespace velt {
namespace {

[[noreturn]] void Abort(RunState& state, std::string_view line) {
  // A verification file still to be read would have been read before
  // this step: a failure to read it stops the run first.
  state.list_load.Finish();
  state.console_file->WriteLn(line);
  throw RunStop{exit_code::kAborted};
}

// The host files of the verification files loaded so far, so that the
// report cannot overwrite one of them under another spelling of its name.
using LoadedFiles = std::vector<FileIdentity>;

// The last of them, when it is a file on a disk and threads read the files,
// is read while the folder is listed (ListLoad).
void OpenAndLoadVerifyFile(Platform& platform, const SwitchStep& step, RunState& state,
                           LoadedFiles& loaded, bool last) {
  std::unique_ptr<TextChannel> verify_file = platform.OpenTextRead(step.name.View()).opened;
  if (!verify_file) Abort(state, step.line);
  if (std::optional<FileIdentity> identity = platform.IdentifyFile(step.name.View())) {
    loaded.push_back(*identity);
  }
  state.list_load.Hold(std::move(verify_file), state.entries);
  if (!last || FileCrcThreads(platform) <= 1 || !platform.IsDiskFile(step.name.View())) {
    state.list_load.Finish();
  }
}

// Compares identities, not spellings, so two names of one host file match. A name without an
// identity counts as not loaded.
bool IsLoaded(Platform& platform, std::string_view name, const LoadedFiles& loaded) {
  if (loaded.empty()) return false;
  std::optional<FileIdentity> identity = platform.IdentifyFile(name);
  if (!identity) return false;
  for (const FileIdentity& file : loaded) {
    if (file == *identity) return true;
  }
  return false;
}

void OpenReport(Platform& platform, const SwitchStep& step, RunState& state) {
  const WholeText& name = step.name;
  if (name == "CON:") {
    state.report_file = platform.OpenScreen();
  } else {
    state.report_file = platform.OpenTextReplace(name == "LST:" ? "PRN" : name.View()).opened;
  }
  if (!state.report_file) Abort(state, step.line);
}

}  // namespace

void SetUpRun(Platform& platform, RunState& state) {
  state.entries.Clear();
  SwitchPlan plan = InterpretSwitches(platform.CommandTail(),
                                      platform.EnvironmentVariable(kMismatchExitVariable));
  platform.ReportDestinationKnown(plan.report_name.View());
  state.settings = plan.settings;

  TextChannel& console = *state.console_file;
  LoadedFiles loaded;
  const auto last_load = std::find_if(
      plan.steps.rbegin(), plan.steps.rend(),
      [](const SwitchStep& step) { return step.kind == SwitchStep::Kind::kLoadVerifyFile; });
  for (const SwitchStep& step : plan.steps) {
    switch (step.kind) {
      case SwitchStep::Kind::kMessage:
        state.list_load.Finish();
        console.WriteLn(step.line);
        break;
      case SwitchStep::Kind::kAbort:
        Abort(state, step.line);
      case SwitchStep::Kind::kLoadVerifyFile:
        OpenAndLoadVerifyFile(platform, step, state, loaded,
                              last_load != plan.steps.rend() && &step == &*last_load);
        break;
      case SwitchStep::Kind::kRefuseVerifyFile:
        if (IsLoaded(platform, step.name.View(), loaded)) Abort(state, step.line);
        break;
      case SwitchStep::Kind::kOpenReport:
        OpenReport(platform, step, state);
        break;
    }
  }
  state.list_load.Start(platform);
}

}  // namespace velt
