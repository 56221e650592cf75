#include "platform/dos_platform.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <utility>

#include "base/text_helpers.h"
#include "platform/dos_channels.h"
#include "platform/dos_names.h"
#include "platform/dos_search.h"
#include "platform/path_resolver.h"

namespace velt {

namespace {

constexpr std::string_view kStandardInputName = "standard input";
constexpr std::string_view kStandardOutputName = "standard output";

// A name that holds a 0 byte names no file: a host would read it only up
// to that byte, and so open another file.
bool HoldsNulByte(std::string_view name) {
  return name.find('\0') != std::string_view::npos;
}

// The device a DOS name stands for, or kNone. The empty name is the
// standard stream, not a device.
DosDevice DeviceOf(std::string_view name) {
  return name.empty() ? DosDevice::kNone : DeviceOfName(name);
}

// A file opened for its CRC: the host's errors become input/output errors
// at the name the run gave.
class DosBlockFile : public BlockFile {
 public:
  DosBlockFile(std::unique_ptr<HostBlockFile> file, std::string location)
      : file_(std::move(file)), location_(std::move(location)) {}

  std::uint64_t Size() const override { return file_->Size(); }
  std::optional<FileIdentity> Identity() override { return file_->Identity(); }
  bool LooksCached() override { return file_->LooksCached(); }

  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
    const HostTransfer done = file_->ReadAt(offset, buffer, size);
    if (done.error != 0) throw IoError{done.error, location_};
    return done.count;
  }

  std::unique_ptr<BlockFile> Duplicate() override {
    OpenResult<HostBlockFile> copy = file_->Duplicate();
    if (!copy) throw IoError{copy.error, location_};
    return std::make_unique<DosBlockFile>(std::move(copy.opened), location_);
  }

  void Close() override {
    if (const int error = file_->Close(); error != 0) throw IoError{error, location_};
  }

 private:
  std::unique_ptr<HostBlockFile> file_;
  std::string location_;
};

// How long a file that another program holds is waited for between tries.
constexpr std::chrono::milliseconds kBusyRetry{5};

class DosBlockFileName : public BlockFileName {
 public:
  DosBlockFileName(Host& host, std::string host_path, std::string_view location)
      : host_(host), host_path_(std::move(host_path)), location_(location) {}
  // A name of a folder being listed, opened by its host path: a file not
  // found there is a path not found once the folder is gone, as for a match.
  DosBlockFileName(Host& host, std::string host_path, std::string_view location,
                   std::string listed_folder)
      : host_(host),
        host_path_(std::move(host_path)),
        listed_folder_(std::move(listed_folder)),
        location_(location) {}
  // A match of a search, opened under the host folder of that search, which
  // is not looked up again. Its host path is joined at each open, on the
  // thread that opens it.
  DosBlockFileName(Host& host, std::shared_ptr<const SearchState> search, const FoundFile& match,
                   std::string_view location)
      : host_(host), search_(std::move(search)), match_(&match), location_(location) {}

  // Names another match, of the same search as a rule: its owner count is
  // then left alone, which the threads that open the matches would
  // otherwise see change for every file.
  void NameMatch(const std::shared_ptr<const SearchState>& search, const FoundFile& match,
                 std::string_view location) {
    if (search_ != search) search_ = search;
    host_path_.clear();
    listed_folder_.clear();
    match_ = &match;
    location_.assign(location);
  }

  std::unique_ptr<BlockFile> Open(const std::stop_token& stop) override {
    const std::string host_path = search_ ? search_->HostPathOf(*match_) : host_path_;
    for (;;) {
      OpenResult<HostBlockFile> file = host_.OpenBlockFile(host_path);
      if (file) return std::make_unique<DosBlockFile>(std::move(file.opened), location_);
      if (file.error == kHostBreak) return nullptr;
      if (file.error == dos_error::kFileNotFound && (search_ || !listed_folder_.empty())) {
        // Had the path been looked up now, a folder gone since the search
        // would be a path not found.
        std::optional<HostFileStatus> status =
            host_.Stat(search_ ? search_->folder : listed_folder_, true);
        if (!status || status->type != HostFileType::kFolder) {
          throw IoError{dos_error::kPathNotFound, location_};
        }
      }
      if (file.error != kHostBusy) throw IoError{file.error, location_};
      if (stop.stop_requested() || host_.BreakPending()) return nullptr;
      std::this_thread::sleep_for(kBusyRetry);
    }
  }

 private:
  Host& host_;
  std::string host_path_;                      // unless a match of a search
  std::shared_ptr<const SearchState> search_;  // for a match of a search
  const FoundFile* match_ = nullptr;
  std::string listed_folder_;  // for a name of a folder being listed
  std::string location_;
};

// The host folder that a search lists, whose names open while it lists.
class DosListedFolder : public ListedFolder {
 public:
  DosListedFolder(Host& host, std::string folder) : host_(host), folder_(std::move(folder)) {}
  std::unique_ptr<BlockFileName> Locate(std::string_view host_name,
                                        std::string_view location) const override {
    // Joined as a match's host path is (SearchState::HostPathOf).
    std::string path = folder_ == "." ? std::string(host_name) : JoinHost(folder_, host_name);
    return std::make_unique<DosBlockFileName>(host_, std::move(path), location, folder_);
  }

 private:
  Host& host_;
  std::string folder_;
};

}  // namespace

// ---------------------------------------------------------------------------
// The platform

struct DosPlatform::Impl {
  Impl(Host& given_host, DosPlatformOptions options)
      : host(given_host),
        console(host, host.ConsoleScreen()),
        paths(host, options.drives, options.default_drive) {}

  int StartSearch(std::string_view pattern, std::uint8_t attributes, SearchRecord& record) {
    record.state.reset();
    const ListingWatch watch = std::exchange(next_watch, nullptr);
    const SearchPattern parts = SplitSearchPattern(pattern);
    if (parts.mask.empty()) return dos_error::kNoMoreFiles;
    const ResolvedPath folder = paths.Resolve(parts.folder, PathFor::kExisting);
    if (folder.error != 0) return folder.error;
    ListedVisit visit;
    if (watch) {
      visit = [&watch, listed_folder = std::shared_ptr<const ListedFolder>(
                           std::make_shared<DosListedFolder>(host, folder.host_path))](
                  const ListedName& name) { watch(listed_folder, name); };
    }
    FolderSearch listed = SearchFolder(host, folder.host_path, parts.mask, attributes, visit);
    if (listed.error != 0) return listed.error;
    std::shared_ptr<SearchState> search = std::move(listed.search);
    search->dos_folder = parts.folder;
    paths.last_search = search;
    record.state = std::move(search);
    record.position = 0;
    return NextMatch(record);
  }

  Host& host;
  Console console;
  // The drives, their current directories and the folders' listings.
  PathResolver paths;
  // What the next search hands its listing to.
  ListingWatch next_watch;
};

DosPlatform::DosPlatform(Host& host, DosPlatformOptions options)
    : impl_(std::make_unique<Impl>(host, std::move(options))) {}

DosPlatform::~DosPlatform() = default;

std::string DosPlatform::CommandTail() const {
  return impl_->host.CommandTail();
}

std::string DosPlatform::CurrentDirectory(std::uint8_t drive) {
  char letter = drive == 0 ? impl_->paths.default_drive : static_cast<char>(drive + 64);
  DriveState* state = impl_->paths.FindDrive(letter);
  if (state == nullptr) {
    // A drive the system lacks: its character, a colon and a backslash.
    return std::string(1, static_cast<char>((drive + 64) % 256)) + ":\\";
  }
  std::string path = state->drive.current_dir;
  if (path.empty()) path = impl_->paths.working_directory;
  std::replace(path.begin(), path.end(), '/', '\\');
  if (path.empty() || path[0] != '\\') path.insert(path.begin(), '\\');
  while (path.size() > 1 && path.back() == '\\') path.pop_back();
  return std::string(1, state->drive.letter) + ":" + path;
}

int DosPlatform::FindFirst(std::string_view pattern, std::uint8_t attributes,
                           SearchRecord& record) {
  return impl_->StartSearch(pattern, attributes, record);
}

int DosPlatform::FindNext(SearchRecord& record) {
  return NextMatch(record);
}

void DosPlatform::WatchNextListing(ListingWatch watch) {
  impl_->next_watch = std::move(watch);
}

void DosPlatform::ClearScreen() {
  impl_->console.Clear();
}

int DosPlatform::CursorRow() {
  return impl_->console.screen().CursorRow();
}

void DosPlatform::GotoXY(int column, int row) {
  impl_->console.MoveCursor(column, row);
}

void DosPlatform::ClearToEndOfLine() {
  impl_->console.ClearToEndOfRow();
}

char DosPlatform::ReadKey() {
  return impl_->console.ReadKey();
}

std::unique_ptr<TextChannel> DosPlatform::OpenScreen() {
  return MakeScreenChannel(impl_->console);
}

OpenResult<TextChannel> DosPlatform::OpenTextRead(std::string_view name) {
  Console& console = impl_->console;
  if (HoldsNulByte(name)) return OpenResult<TextChannel>::Failed(dos_error::kPathNotFound);
  if (name.empty()) {
    // Typed at the screen's own terminal, the lines are read as CON reads
    // them, each ended by Enter.
    if (impl_->host.StandardInputIsKeyboard()) {
      return MakeKeyboardChannel(console, std::string(kStandardInputName));
    }
    return MakeHostReadChannel(nullptr, impl_->host.StandardInput(),
                               std::string(kStandardInputName), console);
  }
  switch (DeviceOf(name)) {
    case DosDevice::kConsole:
      return MakeKeyboardChannel(console, std::string(name));
    case DosDevice::kNull:
      return MakeNullChannel();
    case DosDevice::kPrinter:
      return OpenResult<TextChannel>::Failed(dos_error::kAccessDenied);  // cannot be read
    case DosDevice::kSerial:
      return OpenResult<TextChannel>::Failed(dos_error::kDriveNotReady);
    case DosDevice::kNone:
      break;
  }
  const ResolvedPath path = impl_->paths.Resolve(name, PathFor::kExisting);
  if (path.error != 0) return OpenResult<TextChannel>::Failed(path.error);
  OpenResult<HostFile> file = impl_->host.OpenRead(path.host_path);
  if (file.error == kHostBreak) console.StopForBreak();
  if (!file) return OpenResult<TextChannel>::Failed(file.error);
  HostFile& opened = *file.opened;
  return MakeHostReadChannel(std::move(file.opened), opened, std::string(name), console);
}

OpenResult<TextChannel> DosPlatform::OpenTextWrite(std::string_view name) {
  return OpenWrite(name, false);
}

OpenResult<TextChannel> DosPlatform::OpenTextReplace(std::string_view name) {
  return OpenWrite(name, true);
}

OpenResult<TextChannel> DosPlatform::OpenWrite(std::string_view name, bool replace) {
  Console& console = impl_->console;
  if (HoldsNulByte(name)) return OpenResult<TextChannel>::Failed(dos_error::kPathNotFound);
  if (name.empty()) {
    return MakeHostWriteChannel(nullptr, impl_->host.StandardOutput(), WriteBuffering::kEachWrite,
                                std::string(kStandardOutputName), console);
  }
  switch (DeviceOf(name)) {
    case DosDevice::kConsole:
      return MakeScreenChannel(console);
    case DosDevice::kNull:
      return MakeNullChannel();
    case DosDevice::kPrinter: {
      OpenResult<PrintJob> job = impl_->host.SystemPrinter().Open(DeviceBaseName(name));
      if (!job) return OpenResult<TextChannel>::Failed(job.error);
      return MakePrinterChannel(std::move(job.opened), std::string(name), console);
    }
    case DosDevice::kSerial:
      return OpenResult<TextChannel>::Failed(dos_error::kDriveNotReady);
    case DosDevice::kNone:
      break;
  }
  const ResolvedPath path = impl_->paths.Resolve(name, PathFor::kCreating);
  if (path.error != 0) return OpenResult<TextChannel>::Failed(path.error);
  OpenResult<HostFile> file =
      replace ? impl_->host.OpenReplace(path.host_path) : impl_->host.OpenCreate(path.host_path);
  if (file.error == kHostBreak) console.StopForBreak();
  if (!file) return OpenResult<TextChannel>::Failed(file.error);
  HostFile& opened = *file.opened;
  return MakeHostWriteChannel(std::move(file.opened), opened, WriteBuffering::kDiskBuffer,
                              std::string(name), console);
}

void DosPlatform::ReportDestinationKnown(std::string_view report_name) {
  const bool on_standard_output = report_name.empty();
  impl_->console.ReportDestinationKnown(!on_standard_output &&
                                        DeviceOf(report_name) == DosDevice::kConsole);
  impl_->host.ReportDestinationKnown(on_standard_output);
}

bool DosPlatform::StandardOutputIsScreen() {
  return impl_->host.StandardOutputIsScreen();
}

std::string DosPlatform::EnvironmentVariable(std::string_view name) {
  return impl_->host.EnvironmentVariable(name);
}

const FoundFile* DosPlatform::LatestMatchOf(std::string_view path) const {
  // A match of the latest search, named as the search's folder part and the
  // match's name, is the host file that the search listed: its folder is
  // not looked up again for every match.
  const SearchState* search = impl_->paths.last_search.get();
  if (search == nullptr || !path.starts_with(search->dos_folder)) return nullptr;
  std::string_view name = path.substr(search->dos_folder.size());
  if (name.find_first_of("\\/") != std::string_view::npos) return nullptr;
  return search->MatchOf(name);
}

std::unique_ptr<BlockFileName> DosPlatform::LocateBlockFile(std::string_view path) {
  if (const FoundFile* match = LatestMatchOf(path)) {
    return std::make_unique<DosBlockFileName>(impl_->host, impl_->paths.last_search, *match, path);
  }
  // Always a file: a host file that happens to be called CON.TXT is read as
  // the file the search found, not as the keyboard.
  ResolvedPath resolved = impl_->paths.Resolve(path, PathFor::kExisting);
  if (resolved.error != 0) throw IoError{resolved.error, std::string(path)};
  return std::make_unique<DosBlockFileName>(impl_->host, std::move(resolved.host_path), path);
}

void DosPlatform::LocateBlockFileInto(std::string_view path, std::unique_ptr<BlockFileName>& name) {
  if (auto* again = dynamic_cast<DosBlockFileName*>(name.get())) {
    if (const FoundFile* match = LatestMatchOf(path)) {
      again->NameMatch(impl_->paths.last_search, *match, path);
      return;
    }
  }
  name = LocateBlockFile(path);
}

bool DosPlatform::BreakPending() {
  return impl_->host.BreakPending();
}

void DosPlatform::CheckBreak() {
  impl_->console.CheckBreak();
}

unsigned DosPlatform::ProcessorCount() {
  return impl_->host.ProcessorCount();
}

std::thread DosPlatform::StartWorker(std::function<void()> body) {
  return impl_->host.StartThread(std::move(body));
}

std::thread DosPlatform::StartHelper(std::function<void()> body) {
  return impl_->host.StartSharingThread(std::move(body));
}

bool DosPlatform::IsDiskFile(std::string_view name) {
  if (name.empty() || HoldsNulByte(name) || DeviceOf(name) != DosDevice::kNone) return false;
  const ResolvedPath path = impl_->paths.Resolve(name, PathFor::kExisting);
  if (path.error != 0) return false;
  std::optional<HostFileStatus> status = impl_->host.Stat(path.host_path, true);
  return status && status->type == HostFileType::kRegular;
}

std::optional<FileIdentity> DosPlatform::IdentifyFile(std::string_view name) {
  // The empty name reads the standard input: a file redirected into it is
  // as much a verification file as one named.
  if (name.empty()) return impl_->host.StandardInput().Identity();
  if (HoldsNulByte(name) || DeviceOf(name) != DosDevice::kNone) return std::nullopt;
  const ResolvedPath path = impl_->paths.Resolve(name, PathFor::kExisting);
  if (path.error != 0) return std::nullopt;
  std::optional<HostFileStatus> status = impl_->host.Stat(path.host_path, true);
  if (!status) return std::nullopt;
  return status->identity;
}

int DosPlatform::FlushScreen() noexcept {
  impl_->console.screen().Flush();
  return impl_->console.TakeEndFault();
}

void DosPlatform::ReportRuntimeError(int code, std::string_view location) noexcept {
  try {
    char number[16];
    std::snprintf(number, sizeof number, "%03d", code);
    std::string line = "Runtime error ";
    line += number;
    line += " at ";
    line += WithoutControlCharacters(location);
    line += ".\r\n";
    Screen& screen = impl_->console.screen();
    // The error stands on a row of its own, not behind a progress text.
    if (screen.CursorColumn() != 1) line.insert(0, "\r\n");
    screen.Write(line);
    screen.TakeWriteFault();
  } catch (...) {
    // On the way out there is nowhere left to report to.
  }
}

ResolvedPath DosPlatform::ResolvePath(std::string_view dos_path, PathFor use) {
  return impl_->paths.Resolve(dos_path, use);
}

}  // namespace velt
