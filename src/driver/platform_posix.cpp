// The DOS view of a POSIX host: drives rooted in host folders, DOS paths
// resolved one component at a time without regard to case, directory
// searches that show only what a DOS program could see, devices by name,
// text channels with DOS buffering, and Ctrl-Break.
#include "driver/platform_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <map>
#include <unordered_map>
#include <utility>

#include "driver/block_file_posix.h"
#include "driver/dos_names.h"
#include "driver/text_reader.h"

namespace velt {

// ---------------------------------------------------------------------------
// Ctrl-Break and the errors of the host

namespace {

// Set by the SIGINT handler; the only state shared with a signal handler.
volatile std::sig_atomic_t break_flag = 0;

void OnInterrupt(int) {
  break_flag = 1;
}

}  // namespace

void InstallSignalHandlers() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking read is interrupted, so a Ctrl-C while the
  // program waits for input ends the wait.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

bool BreakPending() {
  return break_flag != 0;
}

bool TakeBreak() {
  bool pending = break_flag != 0;
  break_flag = 0;
  return pending;
}

void RaiseBreak() {
  break_flag = 1;
}

int DosErrorFromErrno(int host_errno) {
  switch (host_errno) {
    case ENOENT:
      return dos_error::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos_error::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return dos_error::kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EPIPE:
      return dos_error::kDiskWriteError;
    default:
      return dos_error::kHardwareFailure;
  }
}

namespace {

constexpr int kNoMoreFiles = 18;
constexpr std::size_t kDiskBufferSize = 128;
constexpr std::string_view kStandardInputName = "standard input";
constexpr std::string_view kStandardOutputName = "standard output";
constexpr std::string_view kConsoleName = "CON";

// ---------------------------------------------------------------------------
// The screen, as every part of the platform writes to it

// Every screen write goes through here: a pending Ctrl-Break is shown and
// stops the run first, and a write the host refused stops it after.
class Console {
 public:
  explicit Console(Screen& screen) : screen_(screen) {}
  Screen& screen() { return screen_; }

  void CheckBreak() {
    if (BreakPending()) StopForBreak();
  }
  [[noreturn]] void StopForBreak() {
    TakeBreak();
    screen_.Write("^C\r\n");
    screen_.TakeWriteFault();
    throw RunStop{exit_code::kBreak};
  }
  void CheckFault() {
    if (int code = screen_.TakeWriteFault()) throw IoError{code, std::string(kConsoleName)};
  }
  void Write(std::string_view bytes) {
    CheckBreak();
    screen_.Write(bytes);
    CheckFault();
  }
  char ReadKey() {
    CheckBreak();
    char key = 0;
    if (!screen_.ReadKey(key) || BreakPending()) StopForBreak();
    return key;
  }

 private:
  Screen& screen_;
};

// ---------------------------------------------------------------------------
// Host input and output, checked

void WriteAll(int fd, std::string_view bytes, const std::string& location, Console& console) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) {
      console.CheckBreak();
      continue;
    }
    if (written < 0) throw IoError{DosErrorFromErrno(errno), location};
    if (written == 0) throw IoError{dos_error::kDiskWriteError, location};
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// A host file descriptor as the source of a reading channel. A Ctrl-C that
// interrupts a blocking read stops the run, so nothing waits forever.
class DescriptorSource : public ByteSource {
 public:
  DescriptorSource(int fd, std::string location, Console& console)
      : fd_(fd), location_(std::move(location)), console_(console) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    for (;;) {
      ssize_t count = ::read(fd_, buffer, size);
      if (count >= 0) return static_cast<std::size_t>(count);
      if (errno != EINTR) throw IoError{DosErrorFromErrno(errno), location_};
      console_.CheckBreak();
    }
  }

 private:
  int fd_;
  std::string location_;
  Console& console_;
};

// The keyboard read as a text file: each key is echoed, Enter ends a line
// with a carriage return and a line feed, Ctrl-Z ends the input.
class KeyboardSource : public ByteSource {
 public:
  explicit KeyboardSource(Console& console) : console_(console) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    if (size < 2) return 0;
    char key = console_.ReadKey();
    if (key == 26) return 0;
    if (key == '\r' || key == '\n') {
      console_.Write("\r\n");
      buffer[0] = '\r';
      buffer[1] = '\n';
      return 2;
    }
    console_.Write(std::string_view(&key, 1));
    buffer[0] = key;
    return 1;
  }

 private:
  Console& console_;
};

// ---------------------------------------------------------------------------
// Text channels

// A channel that writes only.
class WritingChannel : public TextChannel {
 public:
  bool Eof() override { return true; }
  void ReadLn(std::string& line, std::size_t) override { line.clear(); }
};

// A channel that reads only; writes to it are refused.
class ReadingChannel : public TextChannel {
 public:
  ReadingChannel(std::unique_ptr<ByteSource> source, std::string location)
      : source_(std::move(source)), reader_(*source_), location_(std::move(location)) {}
  void Write(std::string_view) override { throw IoError{dos_error::kAccessDenied, location_}; }
  bool Eof() override { return reader_.Eof(); }
  void ReadLn(std::string& line, std::size_t limit) override { reader_.ReadLn(line, limit); }
  void Close() override {}

 protected:
  const std::string& location() const { return location_; }

 private:
  std::unique_ptr<ByteSource> source_;
  TextReader reader_;
  std::string location_;
};

class ScreenChannel : public WritingChannel {
 public:
  explicit ScreenChannel(Console& console) : console_(console) {}
  void Write(std::string_view text) override { console_.Write(text); }
  void Close() override {}

 private:
  Console& console_;
};

class NullChannel : public TextChannel {
 public:
  void Write(std::string_view) override {}
  bool Eof() override { return true; }
  void ReadLn(std::string& line, std::size_t) override { line.clear(); }
  void Close() override {}
};

class PrinterChannel : public WritingChannel {
 public:
  PrinterChannel(std::unique_ptr<PrintJob> job, std::string location)
      : job_(std::move(job)), location_(std::move(location)) {}
  void Write(std::string_view text) override {
    if (!job_) throw IoError{dos_error::kFileNotOpen, location_};
    if (int code = job_->Write(text)) throw IoError{code, location_};
  }
  void Close() override {
    if (!job_) return;
    std::unique_ptr<PrintJob> job = std::move(job_);
    if (int code = job->Close()) throw IoError{code, location_};
  }

 private:
  std::unique_ptr<PrintJob> job_;
  std::string location_;
};

// A host descriptor written as text. A disk file collects 128 characters
// before it writes them; a device (a standard stream) gets each write at
// once. Destroyed without Close, whatever is still collected is lost.
class DescriptorWriteChannel : public WritingChannel {
 public:
  DescriptorWriteChannel(int fd, bool owned, bool buffered, std::string location, Console& console)
      : fd_(fd),
        owned_(owned),
        buffered_(buffered),
        location_(std::move(location)),
        console_(console) {}
  ~DescriptorWriteChannel() override {
    if (owned_ && fd_ >= 0) ::close(fd_);
  }
  void Write(std::string_view text) override {
    if (fd_ < 0) throw IoError{dos_error::kFileNotOpen, location_};
    if (!buffered_) {
      console_.CheckBreak();
      WriteAll(fd_, text, location_, console_);
      return;
    }
    while (!text.empty()) {
      std::size_t take = std::min(kDiskBufferSize - buffer_.size(), text.size());
      buffer_.append(text.substr(0, take));
      text.remove_prefix(take);
      if (buffer_.size() == kDiskBufferSize) Flush();
    }
  }
  void Close() override {
    if (fd_ < 0) return;
    Flush();
    int fd = std::exchange(fd_, -1);
    if (owned_ && ::close(fd) != 0 && errno != EINTR) {
      throw IoError{DosErrorFromErrno(errno), location_};
    }
  }

 private:
  void Flush() {
    std::string bytes = std::move(buffer_);
    buffer_.clear();
    WriteAll(fd_, bytes, location_, console_);
  }

  int fd_;
  bool owned_;
  bool buffered_;
  std::string location_;
  Console& console_;
  std::string buffer_;
};

class DescriptorReadChannel : public ReadingChannel {
 public:
  DescriptorReadChannel(int fd, bool owned, std::string location, Console& console)
      : ReadingChannel(std::make_unique<DescriptorSource>(fd, location, console), location),
        fd_(fd),
        owned_(owned) {}
  ~DescriptorReadChannel() override {
    if (owned_ && fd_ >= 0) ::close(fd_);
  }
  void Close() override {
    int fd = std::exchange(fd_, -1);
    if (owned_ && fd >= 0) ::close(fd);
  }

 private:
  int fd_;
  bool owned_;
};

// ---------------------------------------------------------------------------
// Host folders seen by DOS name

std::string JoinHost(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// What a folder holds, by the upper-case form of each name: the first host
// name in byte order of each form. Kept per folder, so that opening every
// match of a search in a big folder does not read the folder each time.
struct FolderListing {
  struct timespec modified = {};
  dev_t device = 0;
  ino_t inode = 0;
  std::unordered_map<std::string, std::string> by_upper_name;
};

bool SameFolderState(const FolderListing& listing, const struct stat& info) {
  return listing.device == info.st_dev && listing.inode == info.st_ino &&
         listing.modified.tv_sec == info.st_mtim.tv_sec &&
         listing.modified.tv_nsec == info.st_mtim.tv_nsec;
}

// The host names in a folder, in byte order; false when it cannot be read.
// The names in a folder and, when types is given, the type of each as the
// folder tells it (DT_REG, DT_DIR, DT_LNK, DT_UNKNOWN...).
bool ReadFolder(const std::string& folder, std::vector<std::string>& names,
                std::vector<unsigned char>* types = nullptr) {
  names.clear();
  if (types != nullptr) types->clear();
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
    if (types != nullptr) types->push_back(entry->d_type);
  }
  ::closedir(dir);
  return true;
}

struct DriveState {
  Drive drive;
  std::vector<std::string> current;  // DOS components of the current directory
};

std::vector<std::string> SplitComponents(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '\\' || path[i] == '/') {
      if (i > start) parts.emplace_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// DOS packed date and time of a host time, local time, 1980 to 2107.
std::uint32_t DosTime(std::time_t when) {
  struct tm local = {};
  constexpr std::uint32_t kFirstDay = (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
  if (::localtime_r(&when, &local) == nullptr) return kFirstDay;
  int year = local.tm_year + 1900;
  if (year < 1980) return kFirstDay;
  if (year > 2107) {
    year = 2107;
    local.tm_mon = 11;
    local.tm_mday = 31;
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 58;
  }
  std::uint32_t date = (static_cast<std::uint32_t>(year - 1980) << 9) |
                       (static_cast<std::uint32_t>(local.tm_mon + 1) << 5) |
                       static_cast<std::uint32_t>(local.tm_mday);
  std::uint32_t time = (static_cast<std::uint32_t>(local.tm_hour) << 11) |
                       (static_cast<std::uint32_t>(local.tm_min) << 5) |
                       static_cast<std::uint32_t>(std::min(local.tm_sec, 59) / 2);
  return (date << 16) | time;
}

struct FoundFile {
  Text<12> dos_name;
  std::string host_name;
  std::uint8_t attr = 0;  // kDirectory for a folder; the rest comes with the details
};

struct SearchState {
  std::string folder;             // the host folder searched
  std::vector<FoundFile> found;   // in ascending order of dos_name
  std::size_t next = 0;

  // The host name of a match of this search, or null. The match just
  // handed out is the one asked for most.
  const std::string* HostNameOf(std::string_view dos_name) const {
    if (next > 0 && found[next - 1].dos_name.View() == dos_name) return &found[next - 1].host_name;
    auto it = std::lower_bound(found.begin(), found.end(), dos_name,
                               [](const FoundFile& file, std::string_view name) {
                                 return file.dos_name.View() < name;
                               });
    if (it == found.end() || it->dos_name.View() != dos_name) return nullptr;
    return &it->host_name;
  }
};

int FillRecord(SearchRecord& record) {
  auto* state = static_cast<SearchState*>(record.state.get());
  if (state == nullptr || state->next >= state->found.size()) {
    record.state.reset();
    return kNoMoreFiles;
  }
  const FoundFile& file = state->found[state->next++];
  record.Attr = file.attr;
  record.Time = 0;
  record.Size = 0;
  record.Name = file.dos_name;
  return 0;
}

// The device a DOS name stands for, or kNone. The empty name is the
// standard stream, not a device.
DosDevice DeviceOf(std::string_view name) {
  return name.empty() ? DosDevice::kNone : DeviceOfName(name);
}

}  // namespace

// ---------------------------------------------------------------------------
// The platform

struct PosixPlatform::Impl {
  explicit Impl(PosixPlatformOptions given) : options(std::move(given)) {
    if (options.drives.empty()) options.drives.push_back(Drive{'C', "/", ""});
    if (options.screen == nullptr) {
      own_screen = MakeTeletypeScreen(options.standard_output);
      options.screen = own_screen.get();
    }
    if (options.printer == nullptr) {
      own_printer = MakeSpoolerPrinter();
      options.printer = own_printer.get();
    }
    console = std::make_unique<Console>(*options.screen);
    for (const Drive& drive : options.drives) {
      DriveState state{drive, SplitComponents(drive.current_dir)};
      state.drive.letter = UpperAscii(drive.letter);
      drives.push_back(std::move(state));
    }
  }

  DriveState* FindDrive(char letter) {
    for (DriveState& state : drives) {
      if (state.drive.letter == letter) return &state;
    }
    return nullptr;
  }

  // The listing of a folder, read again when the folder changed or when
  // force_read is set; null when it cannot be read. *was_read tells whether
  // it was read just now.
  const FolderListing* Listing(const std::string& folder, bool force_read, bool* was_read) {
    *was_read = false;
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return nullptr;
    auto cached = listings.find(folder);
    if (!force_read && cached != listings.end() && SameFolderState(cached->second, info)) {
      return &cached->second;
    }
    *was_read = true;
    std::vector<std::string> names;
    if (!ReadFolder(folder, names)) return nullptr;
    return &Store(folder, info, names);
  }

  const FolderListing& Store(const std::string& folder, const struct stat& info,
                             const std::vector<std::string>& names) {
    FolderListing listing;
    listing.modified = info.st_mtim;
    listing.device = info.st_dev;
    listing.inode = info.st_ino;
    for (const std::string& name : names) {
      // Of names that upper-case alike, the first in byte order stands.
      auto [it, added] = listing.by_upper_name.emplace(UpperAscii(name), name);
      if (!added && name < it->second) it->second = name;
    }
    return listings[folder] = std::move(listing);
  }

  enum class Lookup { kFound, kMissing, kNoFolder };

  // The host name in folder that a DOS component names: the exact name when
  // it exists, else the first name in byte order that upper-cases the same.
  Lookup LookUp(const std::string& folder, const std::string& component, std::string& host_name) {
    struct stat info;
    if (::lstat(JoinHost(folder, component).c_str(), &info) == 0) {
      host_name = component;
      return Lookup::kFound;
    }
    // A folder can change within the granularity of its modification time,
    // so a miss in a listing kept from before is checked once more afresh.
    std::string upper = UpperAscii(component);
    for (bool force : {false, true}) {
      bool was_read = false;
      const FolderListing* listing = Listing(folder, force, &was_read);
      if (listing == nullptr) return Lookup::kNoFolder;
      auto it = listing->by_upper_name.find(upper);
      if (it != listing->by_upper_name.end()) {
        host_name = it->second;
        return Lookup::kFound;
      }
      if (was_read) return Lookup::kMissing;
    }
    return Lookup::kMissing;
  }

  // The host folder of a drive's current directory, as host components
  // below its root; false when it does not exist. *relative tells that the
  // folder is the host's working directory itself: the components are then
  // relative to it (none at the start), so that the host resolves a bare
  // name in one step.
  bool CurrentHostComponents(DriveState& state, std::vector<std::string>& components,
                             bool* relative) {
    components.clear();
    *relative = false;
    if (state.drive.current_dir.empty()) {
      // The host's own working directory: its names are exact already.
      if (working_directory.empty()) return false;
      *relative = true;
      return true;
    }
    std::string folder = state.drive.host_root;
    for (const std::string& component : state.current) {
      if (component == ".") continue;
      if (component == "..") {
        if (!components.empty()) components.pop_back();
        folder = HostPath(state, components);
        continue;
      }
      std::string host_name;
      if (LookUp(folder, component, host_name) != Lookup::kFound) return false;
      components.push_back(host_name);
      folder = JoinHost(folder, host_name);
    }
    return true;
  }

  static std::string HostWorkingDirectory() {
    std::string buffer(4096, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
      if (errno != ERANGE) return {};
      buffer.resize(buffer.size() * 2);
    }
    buffer.resize(buffer.find('\0'));
    return buffer;
  }

  static std::string HostPath(const DriveState& state, const std::vector<std::string>& parts,
                              bool relative = false) {
    if (relative && parts.empty()) return ".";
    std::string path = relative ? "" : state.drive.host_root.empty() ? "/" : state.drive.host_root;
    for (const std::string& part : parts) path = JoinHost(path, part);
    return path;
  }

  std::string Resolve(std::string_view dos_path, bool for_create, int* code) {
    *code = 0;
    char letter = options.default_drive;
    if (dos_path.size() >= 2 && dos_path[1] == ':') {
      letter = UpperAscii(dos_path[0]);
      dos_path.remove_prefix(2);
    }
    DriveState* state = FindDrive(letter);
    if (state == nullptr) {
      *code = dos_error::kInvalidDrive;
      return {};
    }
    std::vector<std::string> components;
    bool relative = false;
    bool absolute = !dos_path.empty() && (dos_path[0] == '\\' || dos_path[0] == '/');
    if (!absolute && !CurrentHostComponents(*state, components, &relative)) {
      *code = dos_error::kPathNotFound;
      return {};
    }
    std::vector<std::string> given = SplitComponents(dos_path);
    bool names_folder = dos_path.empty() || dos_path.back() == '\\' || dos_path.back() == '/';
    for (std::size_t i = 0; i < given.size(); ++i) {
      const std::string& component = given[i];
      if (component == ".") continue;
      if (component == "..") {
        if (relative && components.empty()) {
          // Above the working directory: from here on the path is absolute.
          components = SplitComponents(working_directory);
          relative = false;
        }
        if (!components.empty()) components.pop_back();
        continue;
      }
      bool last = i + 1 == given.size() && !names_folder;
      std::string folder = HostPath(*state, components, relative);
      // A match of the last search is opened under the host name that the
      // search found, without looking it up again.
      if (last && !for_create && last_search && last_search->folder == folder) {
        if (const std::string* host_name = last_search->HostNameOf(component)) {
          components.push_back(*host_name);
          continue;
        }
      }
      std::string host_name;
      Lookup found = LookUp(folder, component, host_name);
      if (found == Lookup::kFound) {
        components.push_back(host_name);
      } else if (found == Lookup::kMissing && last && for_create) {
        components.push_back(component);  // a new file gets the name as given
      } else {
        *code =
            found == Lookup::kMissing && last ? dos_error::kFileNotFound : dos_error::kPathNotFound;
        return {};
      }
    }
    return HostPath(*state, components, relative);
  }

  int StartSearch(std::string_view pattern, std::uint8_t attributes, SearchRecord& record) {
    record.state.reset();
    std::size_t cut = pattern.find_last_of("\\/");
    if (cut == std::string_view::npos && pattern.size() >= 2 && pattern[1] == ':') cut = 1;
    std::string_view folder_part = cut == std::string_view::npos ? "" : pattern.substr(0, cut + 1);
    std::string_view mask = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
    if (mask.empty()) return kNoMoreFiles;
    int code = 0;
    std::string folder = Resolve(folder_part, false, &code);
    if (code != 0) return code;
    std::vector<std::string> names;
    std::vector<unsigned char> types;
    if (!ReadFolder(folder, names, &types)) return dos_error::kPathNotFound;

    // Host names that upper-case alike are found once, as the one that the
    // path lookup opens: the upper-case name itself, else the first in byte
    // order. Sorting puts, per DOS name, that one first.
    struct Candidate {
      Text<12> dos_name;
      const std::string* host_name;
      bool exact;
      // The DOS name's bytes high first, zeros after its end: comparing the
      // two words gives the byte order of the names (none holds a zero).
      std::uint64_t high = 0;
      std::uint32_t low = 0;
    };
    auto pack = [](Candidate& c) {
      for (std::size_t i = 0; i < 12; ++i) {
        std::uint64_t byte = i < c.dos_name.Length() ? static_cast<unsigned char>(c.dos_name[i]) : 0;
        if (i < 8) {
          c.high |= byte << (8 * (7 - i));
        } else {
          c.low |= static_cast<std::uint32_t>(byte << (8 * (11 - i)));
        }
      }
    };
    std::vector<Candidate> candidates;
    for (const std::string& name : names) {
      if (name.size() > 12) continue;
      Text<12> upper(name);
      for (std::size_t i = 0; i < upper.Length(); ++i) upper[i] = UpperAscii(upper[i]);
      if (!IsDosName(upper.View()) || !MatchesDosMask(mask, upper.View())) continue;
      candidates.push_back({upper, &name, upper.View() == name});
      pack(candidates.back());
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
      if (a.high != b.high) return a.high < b.high;
      if (a.low != b.low) return a.low < b.low;
      if (a.exact != b.exact) return a.exact;
      return *a.host_name < *b.host_name;
    });
    auto state = std::make_shared<SearchState>();
    state->found.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (i > 0 && candidates[i].dos_name == candidates[i - 1].dos_name) continue;
      const std::string& host_name = *candidates[i].host_name;
      // The folder tells most types; a link, or a folder that cannot tell,
      // is asked: a link to a regular file is found, a broken one is not.
      unsigned char type = types[static_cast<std::size_t>(candidates[i].host_name - names.data())];
      if (type == DT_LNK || type == DT_UNKNOWN) {
        struct stat info;
        if (::stat(JoinHost(folder, host_name).c_str(), &info) != 0) continue;
        type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_UNKNOWN;
      }
      FoundFile file;
      if (type == DT_REG) {
        file.attr = 0;
      } else if (type == DT_DIR && (attributes & attribute::kDirectory)) {
        file.attr = attribute::kDirectory;
      } else {
        continue;  // devices, FIFOs and sockets are never found
      }
      file.dos_name = candidates[i].dos_name;
      file.host_name = host_name;
      state->found.push_back(std::move(file));
    }
    state->folder = folder;
    last_search = state;
    record.state = state;
    return FillRecord(record);
  }

  PosixPlatformOptions options;
  std::unique_ptr<Screen> own_screen;
  std::unique_ptr<Printer> own_printer;
  std::unique_ptr<Console> console;
  std::vector<DriveState> drives;
  std::unordered_map<std::string, FolderListing> listings;
  // Whether the user may write the file, from its mode bits, without a
  // system call per file.
  bool WritableByUser(const struct stat& info) const {
    if (user == 0) return true;
    if (info.st_uid == user) return (info.st_mode & S_IWUSR) != 0;
    if (std::find(groups.begin(), groups.end(), info.st_gid) != groups.end()) {
      return (info.st_mode & S_IWGRP) != 0;
    }
    return (info.st_mode & S_IWOTH) != 0;
  }

  static std::vector<gid_t> UserGroups() {
    std::vector<gid_t> list(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    list.resize(static_cast<std::size_t>(
        std::max(::getgroups(static_cast<int>(list.size()), list.data()), 0)));
    list.push_back(::getegid());
    return list;
  }

  uid_t user = ::geteuid();
  std::vector<gid_t> groups = UserGroups();
  // The program never changes its working directory: it is read once.
  std::string working_directory = HostWorkingDirectory();
  // The latest directory search, whose matches are opened next.
  std::shared_ptr<const SearchState> last_search;
  // One read buffer for every file whose CRC is computed, made at the first.
  std::unique_ptr<BlockBuffer> block_buffer;
};

PosixPlatform::PosixPlatform(PosixPlatformOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

PosixPlatform::~PosixPlatform() = default;

Text<127> PosixPlatform::CommandTail() const {
  const std::vector<std::string>& words = impl_->options.arguments;
  std::string tail;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += words[i];
  }
  return Text<127>(tail);
}

Text<64> PosixPlatform::CurrentDirectory(std::uint8_t drive) {
  char letter = drive == 0 ? impl_->options.default_drive : static_cast<char>(drive + 64);
  DriveState* state = impl_->FindDrive(letter);
  std::string directory;
  if (state == nullptr) {
    // A drive the system lacks: its character, a colon and a backslash.
    directory = std::string(1, static_cast<char>((drive + 64) % 256)) + ":\\";
    return Text<64>(directory);
  }
  directory = std::string(1, state->drive.letter) + ":";
  std::string path = state->drive.current_dir;
  if (path.empty()) {
    path = impl_->working_directory;
    std::replace(path.begin(), path.end(), '/', '\\');
  }
  if (path.empty() || (path[0] != '\\' && path[0] != '/')) path.insert(path.begin(), '\\');
  std::replace(path.begin(), path.end(), '/', '\\');
  while (path.size() > 1 && path.back() == '\\') path.pop_back();
  return Text<64>(directory + path);
}

int PosixPlatform::FindFirst(std::string_view pattern, std::uint8_t attributes,
                             SearchRecord& record) {
  return impl_->StartSearch(pattern, attributes, record);
}

int PosixPlatform::FindNext(SearchRecord& record) {
  return FillRecord(record);
}

bool PosixPlatform::DescribeMatch(SearchRecord& record) {
  auto* state = static_cast<SearchState*>(record.state.get());
  if (state == nullptr || state->next == 0) return false;
  const FoundFile& file = state->found[state->next - 1];
  struct stat info;
  if (::stat(JoinHost(state->folder, file.host_name).c_str(), &info) != 0) return false;
  record.Attr = file.attr;
  if (!impl_->WritableByUser(info)) record.Attr |= attribute::kReadOnly;
  record.Time = DosTime(info.st_mtime);
  record.Size = static_cast<std::uint32_t>(static_cast<std::uint64_t>(info.st_size));
  return true;
}

void PosixPlatform::ClearScreen() {
  Console& console = *impl_->console;
  console.CheckBreak();
  console.screen().Clear();
  console.CheckFault();
}

int PosixPlatform::CursorRow() {
  return impl_->console->screen().CursorRow();
}

void PosixPlatform::GotoXY(int column, int row) {
  Console& console = *impl_->console;
  console.CheckBreak();
  console.screen().MoveCursor(column, row);
  console.CheckFault();
}

void PosixPlatform::ClearToEndOfLine() {
  Console& console = *impl_->console;
  console.CheckBreak();
  console.screen().ClearToEndOfRow();
  console.CheckFault();
}

char PosixPlatform::ReadKey() {
  return impl_->console->ReadKey();
}

std::unique_ptr<TextChannel> PosixPlatform::OpenScreen() {
  return std::make_unique<ScreenChannel>(*impl_->console);
}

std::unique_ptr<TextChannel> PosixPlatform::OpenTextRead(std::string_view name, int* code) {
  *code = 0;
  Console& console = *impl_->console;
  if (name.empty()) {
    return std::make_unique<DescriptorReadChannel>(impl_->options.standard_input, false,
                                                   std::string(kStandardInputName), console);
  }
  switch (DeviceOf(name)) {
    case DosDevice::kConsole:
      return std::make_unique<ReadingChannel>(std::make_unique<KeyboardSource>(console),
                                              std::string(name));
    case DosDevice::kNull:
      return std::make_unique<NullChannel>();
    case DosDevice::kPrinter:
      *code = dos_error::kAccessDenied;  // the printer cannot be read
      return nullptr;
    case DosDevice::kSerial:
      *code = dos_error::kDriveNotReady;
      return nullptr;
    case DosDevice::kNone:
      break;
  }
  std::string path = impl_->Resolve(name, false, code);
  if (*code != 0) return nullptr;
  // Opened without waiting, so that a FIFO without a writer cannot hang the
  // open; reads block again afterwards.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *code = DosErrorFromErrno(errno);
    return nullptr;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    *code = dos_error::kAccessDenied;
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::make_unique<DescriptorReadChannel>(fd, true, std::string(name), console);
}

std::unique_ptr<TextChannel> PosixPlatform::OpenTextWrite(std::string_view name, int* code) {
  *code = 0;
  Console& console = *impl_->console;
  if (name.empty()) {
    return std::make_unique<DescriptorWriteChannel>(impl_->options.standard_output, false, false,
                                                    std::string(kStandardOutputName), console);
  }
  switch (DeviceOf(name)) {
    case DosDevice::kConsole:
      return std::make_unique<ScreenChannel>(console);
    case DosDevice::kNull:
      return std::make_unique<NullChannel>();
    case DosDevice::kPrinter: {
      std::unique_ptr<PrintJob> job = impl_->options.printer->Open(code);
      if (!job) {
        if (*code == 0) *code = dos_error::kDeviceFault;
        return nullptr;
      }
      return std::make_unique<PrinterChannel>(std::move(job), std::string(name));
    }
    case DosDevice::kSerial:
      *code = dos_error::kDriveNotReady;
      return nullptr;
    case DosDevice::kNone:
      break;
  }
  std::string path = impl_->Resolve(name, true, code);
  if (*code != 0) return nullptr;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    *code = DosErrorFromErrno(errno);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::make_unique<DescriptorWriteChannel>(fd, true, true, std::string(name), console);
}

std::unique_ptr<BlockReader> PosixPlatform::OpenBlockFile(std::string_view path) {
  // Always a file: a host file that happens to be called CON.TXT is read as
  // the file the search found, not as the keyboard.
  int code = 0;
  std::string host_path = impl_->Resolve(path, false, &code);
  if (code != 0) throw IoError{code, std::string(path)};
  if (!impl_->block_buffer) impl_->block_buffer = std::make_unique<BlockBuffer>();
  return OpenPosixBlockFile(host_path, path, *impl_->block_buffer);
}

std::optional<FileIdentity> PosixPlatform::IdentifyFile(std::string_view name) {
  struct stat info;
  if (name.empty()) {
    // The empty name reads the standard input: a file redirected into it is
    // as much a verification file as one named.
    if (::fstat(impl_->options.standard_input, &info) != 0 || !S_ISREG(info.st_mode)) {
      return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
  }
  if (DeviceOf(name) != DosDevice::kNone) return std::nullopt;
  int code = 0;
  std::string path = impl_->Resolve(name, false, &code);
  if (code != 0 || ::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

void PosixPlatform::ReportRuntimeError(int code, std::string_view location) noexcept {
  try {
    char number[16];
    std::snprintf(number, sizeof number, "%03d", code);
    std::string line = "Runtime error ";
    line += number;
    line += " at ";
    line += location;
    line += ".\r\n";
    Screen& screen = impl_->console->screen();
    // The error stands on a row of its own, not behind a progress text.
    if (screen.CursorColumn() != 1) line.insert(0, "\r\n");
    screen.Write(line);
    screen.TakeWriteFault();
  } catch (...) {
    // On the way out there is nowhere left to report to.
  }
}

std::string PosixPlatform::ResolvePath(std::string_view dos_path, bool for_create, int* code) {
  return impl_->Resolve(dos_path, for_create, code);
}

}  // namespace velt
