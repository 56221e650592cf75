// A file that takes the place of another only once it is whole.
//
// The new file is made in the folder of the file it replaces, so that the
// rename at Commit replaces the old one in one step: any reader sees the
// old file or the new one, never a part. Until then a stop of any kind
// leaves the old file as it was: an exception destroys the new file, and a
// signal that ends the process removes it in its handler. Only a kill that
// no handler sees (SIGKILL, a power cut) leaves it behind; its name starts
// with a dot, which no DOS name does, so that no later search lists it.
//
// Only POSIX code lives in this folder.
#include "platform/posix/posix_replacement.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/posix/posix_ending_signals.h"
#include "platform/posix/posix_host.h"
#include "platform/replacement_name.h"

namespace velt {

namespace {

// ---------------------------------------------------------------------------
// The files that a signal that ends the process removes

// A new file not yet committed: its folder's descriptor and its name there.
// The handler reads only these, with calls that are safe in a handler.
struct PendingFile {
  std::atomic<int> folder_fd{-1};  // -1: a free slot
  char name[NAME_MAX + 1] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "a lock-free slot");

// A run replaces one file; tests open a few at a time.
std::array<PendingFile, 8> pending_files;

constexpr int kSignalLimit = 65;
// What each ending signal did before the handler took it over: the handler
// does it after its own work (the screen puts the terminal back).
struct sigaction earlier_actions[kSignalLimit];

void RemovePendingFiles() {
  for (PendingFile& file : pending_files) {
    const int folder_fd = file.folder_fd.load();
    if (folder_fd >= 0) ::unlinkat(folder_fd, file.name, 0);
  }
}

extern "C" void RemoveAndGoOn(int signal_number, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  RemovePendingFiles();
  const struct sigaction& earlier = earlier_actions[signal_number];
  if ((earlier.sa_flags & SA_SIGINFO) != 0 && earlier.sa_sigaction != nullptr) {
    earlier.sa_sigaction(signal_number, info, context);
  } else if (earlier.sa_handler != SIG_DFL && earlier.sa_handler != SIG_IGN) {
    earlier.sa_handler(signal_number);
  } else {
    // Delivered, by its default action, when the handler returns.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
  }
  errno = saved_errno;
}

bool IsOurs(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == RemoveAndGoOn;
}

// Puts the handler in front of what each ending signal does now, unless it
// is there already or the signal is ignored (nohup): that one stays
// ignored. Asked at every new file, since a screen made later puts its own
// handler in.
void InstallRemovalHandlers() {
  for (int signal_number : kEndingSignals) {
    struct sigaction current {};
    if (signal_number >= kSignalLimit || ::sigaction(signal_number, nullptr, &current) != 0 ||
        current.sa_handler == SIG_IGN || IsOurs(current)) {
      continue;
    }
    earlier_actions[signal_number] = current;
    struct sigaction action {};
    action.sa_sigaction = RemoveAndGoOn;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;  // no SA_RESTART, as the handlers it goes on to
    ::sigaction(signal_number, &action, nullptr);
  }
}

// The ending signals held back while a new file is made and noted, so that
// none comes between the two and leaves it behind.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal_number : kEndingSignals) sigaddset(&held, signal_number);
    ::pthread_sigmask(SIG_BLOCK, &held, &before_);
  }
  ~EndingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// A slot for the new file; null when all are taken: the file is then
// written as before, only without its removal by a signal.
PendingFile* NotePending(int folder_fd, const std::string& name) {
  for (PendingFile& file : pending_files) {
    if (file.folder_fd.load() >= 0) continue;
    std::memcpy(file.name, name.c_str(), name.size() + 1);
    file.folder_fd.store(folder_fd);
    return &file;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// The new file

// What this process knows of the moment, for a new file's name.
std::uint64_t NameSeed() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(::getpid()) << 20);
}

class ReplacementFile : public HostFile {
 public:
  ReplacementFile(int fd, int folder_fd, std::string new_name, std::string target_name,
                  PendingFile* pending)
      : fd_(fd),
        folder_fd_(folder_fd),
        new_name_(std::move(new_name)),
        target_name_(std::move(target_name)),
        pending_(pending) {}
  ~ReplacementFile() override {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlinkat(folder_fd_, new_name_.c_str(), 0);
    if (pending_ != nullptr) pending_->folder_fd.store(-1);
    ::close(folder_fd_);
  }

  HostTransfer Read(char*, std::size_t) override { return {0, dos_error::kAccessDenied}; }

  HostTransfer Write(std::string_view bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t written = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return {done, DosErrorFromErrno(errno)};
      if (written == 0) return {done, DosErrorFromErrno(EIO)};
      done += static_cast<std::size_t>(written);
    }
    return {done, 0};
  }

  // The data is on the disk before the name says it is there, so that a
  // power cut after the rename finds the new file whole.
  int Close() override {
    if (fd_ < 0) return 0;
    const int fd = std::exchange(fd_, -1);
    int error = ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && errno != EINTR && error == 0) error = errno;
    // A file system that cannot sync (a pipe-like FUSE, some network file
    // systems) has still taken the data.
    if (error == EINVAL || error == ENOTSUP) error = 0;
    closed_whole_ = error == 0;
    return error == 0 ? 0 : DosErrorFromErrno(error);
  }

  int Commit() override {
    if (committed_) return 0;
    if (fd_ >= 0) {
      if (const int code = Close(); code != 0) return code;
    }
    if (!closed_whole_) return dos_error::kDiskWriteError;
    if (::renameat(folder_fd_, new_name_.c_str(), folder_fd_, target_name_.c_str()) != 0) {
      return DosErrorFromErrno(errno);
    }
    committed_ = true;
    if (pending_ != nullptr) std::exchange(pending_, nullptr)->folder_fd.store(-1);
    return 0;
  }

  std::optional<FileIdentity> Identity() override {
    struct stat info;
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) return std::nullopt;
    return IdentityOf(info);
  }

 private:
  int fd_;
  int folder_fd_;
  std::string new_name_;
  std::string target_name_;
  PendingFile* pending_;
  bool closed_whole_ = false;
  bool committed_ = false;
};

// The folder and the name of the file that path names; through links, the
// file that they lead to.
bool SplitTarget(const std::string& path, bool is_link, std::string& folder, std::string& name) {
  std::string target = path;
  if (is_link) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return false;
    target = real;
    std::free(real);
  }
  const std::size_t slash = target.find_last_of('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  name = slash == std::string::npos ? target : target.substr(slash + 1);
  return !name.empty() && name != "." && name != "..";
}

}  // namespace

std::optional<OpenResult<HostFile>> OpenReplacement(const std::string& path) {
  struct stat link_info;
  struct stat info;
  const bool exists = ::stat(path.c_str(), &info) == 0;
  if (!exists) {
    // A link that leads nowhere, or a folder on the way that cannot be
    // looked at: the open in place does as it did.
    if (errno != ENOENT || ::lstat(path.c_str(), &link_info) == 0) return std::nullopt;
  } else {
    if (!S_ISREG(info.st_mode) || info.st_nlink > 1) return std::nullopt;
    // A file that may not be written stays refused, whatever its folder
    // allows: the open in place refuses it with the reason.
    const int probe = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (probe < 0) return std::nullopt;
    ::close(probe);
  }
  const bool is_link = ::lstat(path.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode);
  std::string folder;
  std::string target_name;
  if (!SplitTarget(path, exists && is_link, folder, target_name)) return std::nullopt;

#ifdef O_PATH
  const int folder_fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
  if (folder_fd < 0) return std::nullopt;

  EndingSignalsHeld held;
  InstallRemovalHandlers();
  std::string new_name;
  int fd = -1;
  for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    new_name = ReplacementNameStart(NameSeed(), attempt);
    new_name += target_name.substr(0, NAME_MAX - new_name.size());
    // The mode of a new file, as the open in place would give it.
    fd = ::openat(folder_fd, new_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
                  0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    ::close(folder_fd);
    return std::nullopt;
  }
  if (exists) {
    // The old file's mode and owner, which a file written in place keeps.
    struct stat made;
    bool kept = ::fchmod(fd, info.st_mode & 07777) == 0 && ::fstat(fd, &made) == 0;
    if (kept && (made.st_uid != info.st_uid || made.st_gid != info.st_gid)) {
      kept = ::fchown(fd, info.st_uid, info.st_gid) == 0 &&
             ::fchmod(fd, info.st_mode & 07777) == 0;  // fchown may clear the set-id bits
    }
    if (!kept) {
      ::close(fd);
      ::unlinkat(folder_fd, new_name.c_str(), 0);
      ::close(folder_fd);
      return std::nullopt;
    }
  }
  PendingFile* pending = NotePending(folder_fd, new_name);
  return OpenResult<HostFile>(std::unique_ptr<HostFile>(std::make_unique<ReplacementFile>(
      fd, folder_fd, std::move(new_name), std::move(target_name), pending)));
}

}  // namespace velt
