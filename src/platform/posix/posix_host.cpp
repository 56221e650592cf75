// The POSIX host: folders, paths, files and standard streams, the working
// directory, the break flag, and the choice of screen and printer.
//
// Only POSIX code lives in this folder.
#include "platform/posix/posix_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/posix/posix_block_file.h"
#include "platform/posix/posix_printer.h"
#include "platform/posix/posix_replacement.h"
#include "platform/posix/posix_screen.h"
#include "platform/posix/posix_stream_writer.h"

namespace velt {

// ---------------------------------------------------------------------------
// Ctrl-Break and the errors of the host

namespace {

// Set by the SIGINT handler; the only state shared with a signal handler.
// Atomic rather than a volatile sig_atomic_t, since the threads that read
// files ask for it too; lock-free, so the handler may set it.
std::atomic<int> break_flag = 0;
std::atomic<unsigned> break_count = 0;
static_assert(std::atomic<int>::is_always_lock_free, "a lock-free break flag");
static_assert(std::atomic<unsigned>::is_always_lock_free, "a lock-free break count");

void OnInterrupt(int) {
  break_count.fetch_add(1);
  break_flag = 1;
}

// Whether SIGPIPE had its default action, and was not blocked, when the
// program started: a closed pipe then ends it as it ends any filter.
bool pipe_ends_quietly = false;

}  // namespace

void InstallSignalHandlers() {
  struct sigaction pipe_action = {};
  sigset_t blocked;
  pipe_ends_quietly =
      sigaction(SIGPIPE, nullptr, &pipe_action) == 0 && pipe_action.sa_handler == SIG_DFL &&
      pthread_sigmask(SIG_BLOCK, nullptr, &blocked) == 0 && sigismember(&blocked, SIGPIPE) == 0;
  // A Ctrl-C that was ignored when the program started (the background
  // jobs of a script) stays ignored.
  struct sigaction current = {};
  if (sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking read is interrupted, so a Ctrl-C while the
    // program waits for input ends the wait.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
  }
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

bool ReaderGoneEndsQuietly() {
  return pipe_ends_quietly;
}

int EndForGoneReader() {
  if (pipe_ends_quietly) {
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
    ::raise(SIGPIPE);
  }
  return dos_error::kDiskWriteError;
}

void ReserveStandardNumbers() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // Opened for the other way: reading a closed standard input or writing
    // a closed standard output then fails, as it did.
    const int reserved = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
    if (reserved < 0 || reserved == fd) continue;
    ::dup2(reserved, fd);
    ::close(reserved);
  }
}

bool BreakPending() {
  return break_flag != 0;
}

bool TakeBreak() {
  return break_flag.exchange(0) != 0;
}

unsigned BreakCount() {
  return break_count.load();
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
    case EBADF:
      // A stream that the program was started without (ReserveStandardNumbers).
      return dos_error::kInvalidHandle;
    case ENOMEM:
      // The kernel had no memory for the call: the program's own stop for
      // memory that ran out, not a fault of the disk.
      return dos_error::kHeapOverflow;
    default:
      return dos_error::kHardwareFailure;
  }
}

FileIdentity IdentityOf(const struct stat& info) {
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

namespace {

// ---------------------------------------------------------------------------
// Folders

// One entry of a folder's listing; "." and ".." are none.
void VisitEntry(const char* entry_name, unsigned char d_type, const FolderVisit& visit) {
  std::string_view name = entry_name;
  if (name == "." || name == "..") return;
  HostFileType type = d_type == DT_REG                           ? HostFileType::kRegular
                      : d_type == DT_DIR                         ? HostFileType::kFolder
                      : d_type == DT_LNK || d_type == DT_UNKNOWN ? HostFileType::kUnknown
                                                                 : HostFileType::kOther;
  visit(name, type);
}

#ifdef __linux__
// The kernel's records are read as they come, many names a call: readdir
// takes and gives back a lock for every name, which in a big folder costs
// a tenth of the listing. The same flags as opendir's.
int ListFolderOf(const std::string& folder, const FolderVisit& visit) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? dos_error::kPathNotFound : DosErrorFromErrno(errno);
  struct CloseFolder {
    int fd;
    ~CloseFolder() { ::close(fd); }
  } close_folder{fd};
  constexpr std::size_t kRecordBytes = 32 * 1024;
  std::unique_ptr<std::uint64_t[]> records(new std::uint64_t[kRecordBytes / 8]);
  char* const bytes = reinterpret_cast<char*>(records.get());
  for (;;) {
    const ssize_t got = ::getdents64(fd, bytes, kRecordBytes);
    // A folder removed while it is listed ends its listing, as readdir has
    // it.
    if (got < 0) return errno == ENOENT ? 0 : DosErrorFromErrno(errno);
    if (got == 0) return 0;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(bytes + at);
      at += entry->d_reclen;
      VisitEntry(entry->d_name, entry->d_type, visit);
    }
  }
}
#else
int ListFolderOf(const std::string& folder, const FolderVisit& visit) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    // Nothing of that name: the folder, not a file, is missing.
    return errno == ENOENT ? dos_error::kPathNotFound : DosErrorFromErrno(errno);
  }
  struct CloseDir {
    DIR* dir;
    ~CloseDir() { ::closedir(dir); }
  } close_dir{dir};
  for (;;) {
    // readdir tells its end from its failure only by errno.
    errno = 0;
    struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) return errno == 0 ? 0 : DosErrorFromErrno(errno);
    VisitEntry(entry->d_name, entry->d_type, visit);
  }
}
#endif

// ---------------------------------------------------------------------------
// Files and streams

HostFileType TypeOf(mode_t mode) {
  if (S_ISREG(mode)) return HostFileType::kRegular;
  if (S_ISDIR(mode)) return HostFileType::kFolder;
  return HostFileType::kOther;
}

// What a descriptor is to the host: a file that it opened, closed at
// Close; a standard stream that it opened from a name given in its options,
// closed at the end; or a standard stream that the program was given, never
// closed.
enum class DescriptorKind { kFile, kNamedStream, kGivenStream };

DescriptorKind StreamKind(const std::string& name) {
  return name.empty() ? DescriptorKind::kGivenStream : DescriptorKind::kNamedStream;
}

// An open file, or a standard stream: a stream stays open at Close, and is
// closed at the end only when the host opened it itself.
class DescriptorFile : public HostFile {
 public:
  DescriptorFile(int fd, DescriptorKind kind)
      : fd_(fd),
        owned_(kind != DescriptorKind::kGivenStream),
        stream_(kind != DescriptorKind::kFile),
        terminal_lines_(stream_ && ::isatty(fd) == 1) {}
  ~DescriptorFile() override {
    if (owned_ && fd_ >= 0) ::close(fd_);
  }

  HostTransfer Read(char* buffer, std::size_t size) override {
    if (!terminal_lines_ || size == 0) return ReadRaw(buffer, size);
    // A terminal ends each typed line with a line feed alone; a DOS text
    // line ends with a carriage return before it.
    if (pending_line_feed_) {
      pending_line_feed_ = false;
      buffer[0] = '\n';
      return {1, 0};
    }
    HostTransfer got = ReadRaw(buffer, std::max<std::size_t>(1, size / 2));
    if (got.error != 0 || got.count == 0) return got;
    const std::size_t feeds =
        static_cast<std::size_t>(std::count(buffer, buffer + got.count, '\n'));
    std::size_t total = got.count + feeds;
    if (total > size) {
      // One byte of room, and it was a line feed: its carriage return now.
      buffer[0] = '\r';
      pending_line_feed_ = true;
      return {1, 0};
    }
    for (std::size_t from = got.count, to = total; from > 0;) {
      const char c = buffer[--from];
      buffer[--to] = c;
      if (c == '\n') buffer[--to] = '\r';
    }
    return {total, 0};
  }

  HostTransfer Write(std::string_view bytes) override {
    if (!writer_) writer_.emplace(fd_);
    int error = writer_->Write(bytes, [] { return BreakPending(); });
    if (error == 0) return {bytes.size(), 0};
    if (error == kHostBreak) return {0, kHostBreak};
    // The reader of a standard stream that has gone: for the DOS view to
    // decide; a named pipe's is a write error like any other.
    if (error == EPIPE && stream_) return {0, kHostReaderGone};
    return {0, DosErrorFromErrno(error)};
  }

  int Close() override {
    if (stream_ || !owned_ || fd_ < 0) return 0;
    writer_.reset();
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) return DosErrorFromErrno(errno);
    return 0;
  }

  std::optional<FileIdentity> Identity() override {
    struct stat info;
    if (fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return IdentityOf(info);
  }

 private:
  HostTransfer ReadRaw(char* buffer, std::size_t size) {
    for (;;) {
      ssize_t count = ::read(fd_, buffer, size);
      if (count >= 0) return {static_cast<std::size_t>(count), 0};
      if (errno != EINTR) return {0, DosErrorFromErrno(errno)};
      if (BreakPending()) return {0, kHostBreak};
    }
  }

  int fd_;
  bool owned_;
  bool stream_;
  bool terminal_lines_;  // a standard stream that is a terminal
  bool pending_line_feed_ = false;
  std::optional<StreamWriter> writer_;  // made at the first write
};

bool DumbTerminal() {
  const char* term = std::getenv("TERM");
  return term != nullptr && std::string_view(term) == "dumb";
}

// Whether two descriptors are the same terminal.
bool SameTerminal(int a, int b) {
  struct stat first, second;
  return ::isatty(a) == 1 && ::isatty(b) == 1 && ::fstat(a, &first) == 0 &&
         ::fstat(b, &second) == 0 && first.st_rdev == second.st_rdev;
}

int OpenStream(const std::string& path, int flags, int fallback) {
  if (path.empty()) return fallback;
  return ::open(path.c_str(), flags | O_CLOEXEC, 0644);
}

// How long a wait for the other end of a FIFO sleeps between looks: a
// Ctrl-C ends the sleep at once, and one that came just before it is seen
// at the next look.
constexpr int kFifoLookMs = 20;

// Sleeps a moment; whether a Ctrl-C is pending.
bool PauseForBreak() {
  if (BreakPending()) return true;
  ::poll(nullptr, 0, kFifoLookMs);
  return BreakPending();
}

// Waits until a FIFO opened to read without waiting has a writer: 0, or
// kHostBreak. Before the first writer has come, the FIFO does not report
// its end.
int AwaitWriter(int fd) {
  for (;;) {
    if (BreakPending()) return kHostBreak;
    pollfd wanted{fd, POLLIN, 0};
    const int ready = ::poll(&wanted, 1, kFifoLookMs);
    if (ready > 0) return 0;
    if (ready < 0 && errno != EINTR) return DosErrorFromErrno(errno);
  }
}

class PosixHost : public Host {
 public:
  explicit PosixHost(HostOptions options)
      : options_(std::move(options)),
        standard_input_(OpenStream(options_.standard_input, O_RDONLY, 0),
                        StreamKind(options_.standard_input)),
        standard_output_fd_(OpenStream(options_.standard_output, O_WRONLY | O_CREAT | O_APPEND, 1)),
        standard_output_(standard_output_fd_, StreamKind(options_.standard_output)),
        own_tables_(ThreadsMayHaveOwnTables()) {
    if (options_.screen == nullptr) {
      // The screen follows standard output: the terminal it shows, drawn as
      // a DOS screen, else (no terminal, or one that cannot draw) a
      // teletype written to it.
      const int out = standard_output_fd_;
      if (!DumbTerminal()) own_screen_ = OpenTerminalScreen(out);
      if (own_screen_) {
        screen_stream_ = MakeScreenStream(*own_screen_);
      } else {
        // A teletype on a standard output that may yet carry the report
        // holds what it is given until the command line has said where the
        // report goes (ReportDestinationKnown).
        teletype_on_output_ = !::isatty(out);
        own_screen_ = MakeTeletypeScreen(
            out, teletype_on_output_ ? TeletypeStart::kHeld : TeletypeStart::kWriting);
      }
      options_.screen = own_screen_.get();
    }
    if (options_.printer == nullptr) {
      own_printer_ = MakeSpoolerPrinter();
      options_.printer = own_printer_.get();
    }
  }

  std::string CommandTail() override {
    std::string tail;
    for (std::size_t i = 0; i < options_.arguments.size(); ++i) {
      if (i > 0) tail += ' ';
      tail += options_.arguments[i];
    }
    return tail;
  }

  // Drive C: is the whole file system, its current directory the working
  // directory.
  HostDrives Drives() override { return HostDrives{{Drive{'C', "/", ""}}, 'C'}; }

  std::string WorkingDirectory() override {
    std::string buffer(4096, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
      if (errno != ERANGE) return {};
      buffer.resize(buffer.size() * 2);
    }
    buffer.resize(buffer.find('\0'));
    std::replace(buffer.begin(), buffer.end(), '/', '\\');
    return buffer;
  }

  int ListFolder(const std::string& folder, const FolderVisit& visit) override {
    return ListFolderOf(folder, visit);
  }

  std::optional<HostFileStatus> Stat(const std::string& path, bool follow_links) override {
    struct stat info;
    int result = follow_links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (result != 0) return std::nullopt;
    return HostFileStatus{
        TypeOf(info.st_mode), IdentityOf(info),
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
  }

  OpenResult<HostFile> OpenRead(const std::string& path) override {
    // Opened without waiting, so that the wait of a FIFO for its writer
    // is one that a Ctrl-C ends; reads block again afterwards.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return OpenResult<HostFile>::Failed(DosErrorFromErrno(errno));
    struct stat info;
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
      ::close(fd);
      return OpenResult<HostFile>::Failed(dos_error::kAccessDenied);
    }
    if (S_ISFIFO(info.st_mode)) {
      if (const int waited = AwaitWriter(fd); waited != 0) {
        ::close(fd);
        return OpenResult<HostFile>::Failed(waited);
      }
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::unique_ptr<HostFile>(std::make_unique<DescriptorFile>(fd, DescriptorKind::kFile));
  }

  OpenResult<HostFile> OpenCreate(const std::string& path) override {
    for (;;) {
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
      if (fd >= 0) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return std::unique_ptr<HostFile>(
            std::make_unique<DescriptorFile>(fd, DescriptorKind::kFile));
      }
      const int error = errno;
      // A FIFO without a reader: it is waited for, as any program that
      // writes to a named file waits, until a Ctrl-C.
      struct stat info;
      if (error != ENXIO || ::stat(path.c_str(), &info) != 0 || !S_ISFIFO(info.st_mode)) {
        return OpenResult<HostFile>::Failed(DosErrorFromErrno(error));
      }
      if (PauseForBreak()) return OpenResult<HostFile>::Failed(kHostBreak);
    }
  }

  OpenResult<HostFile> OpenReplace(const std::string& path) override {
    if (std::optional<OpenResult<HostFile>> replacement = OpenReplacement(path)) {
      return std::move(*replacement);
    }
    return OpenCreate(path);
  }

  HostFile& StandardInput() override { return standard_input_; }
  bool StandardInputIsKeyboard() override {
    // The terminal screen reads its keys from the terminal that standard
    // output shows.
    return screen_stream_ != nullptr && options_.standard_input.empty() &&
           SameTerminal(0, standard_output_fd_);
  }
  HostFile& StandardOutput() override {
    if (screen_stream_) return *screen_stream_;
    return standard_output_;
  }
  // A teletype on a terminal shows the report among its lines too.
  bool StandardOutputIsScreen() override {
    return screen_stream_ != nullptr || ::isatty(standard_output_fd_) == 1;
  }
  void ReportDestinationKnown(bool on_standard_output) override {
    if (!teletype_on_output_) return;
    teletype_on_output_ = false;
    ReleaseTeletypeScreen(*own_screen_, on_standard_output ? 2 : -1);
  }

  std::string EnvironmentVariable(std::string_view name) override {
    const char* value = std::getenv(std::string(name).c_str());
    return value != nullptr ? value : "";
  }

  OpenResult<HostBlockFile> OpenBlockFile(const std::string& path) override {
    return OpenPosixBlockFile(path, own_tables_);
  }

  bool ReaderGoneEndsQuietly() override { return velt::ReaderGoneEndsQuietly(); }
  int EndForGoneReader() override { return velt::EndForGoneReader(); }

  bool BreakPending() override { return velt::BreakPending(); }
  bool TakeBreak() override { return velt::TakeBreak(); }

  unsigned ProcessorCount() override {
    // The processors this process may run on (taskset, a container's
    // share), not all that the machine has.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
      return static_cast<unsigned>(CPU_COUNT(&set));
    }
    return std::max(1u, std::thread::hardware_concurrency());
  }

  std::thread StartThread(std::function<void()> body) override {
    return StartMasked(std::move(body), own_tables_);
  }

  std::thread StartSharingThread(std::function<void()> body) override {
    return StartMasked(std::move(body), false);
  }

  Screen& ConsoleScreen() override { return *options_.screen; }
  Printer& SystemPrinter() override { return *options_.printer; }

 private:
  static std::thread StartMasked(std::function<void()> body, bool own_table) {
    // The new thread inherits the signal mask of the one that starts it:
    // every signal is blocked around its start, so that the kernel hands
    // SIGINT (and whatever else arrives) to the program's own thread, whose
    // waits it interrupts.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    struct RestoreMask {
      const sigset_t& mask;
      ~RestoreMask() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } restore{before};
    return std::thread([own_table, body = std::move(body)] {
      // A table of open files of its own, holding only the standard
      // streams: the opens and closes of the threads then do not wait for
      // each other at the table's lock (with 8 threads on many small files,
      // a tenth of the run), and no descriptor of the program's other files
      // stays open here once the program closes it. Only where a file opened
      // here can be duplicated for another thread (ThreadsMayHaveOwnTables);
      // elsewhere, and where the kernel cannot unshare (before Linux 5.9),
      // the thread shares the program's table.
      if (own_table) (void)::close_range(3, ~0u, CLOSE_RANGE_UNSHARE);
      body();
    });
  }

  HostOptions options_;
  DescriptorFile standard_input_;
  int standard_output_fd_;
  DescriptorFile standard_output_;
  bool own_tables_;  // threads may have tables of descriptors of their own
  std::unique_ptr<Screen> own_screen_;
  std::unique_ptr<HostFile> screen_stream_;  // standard output when it is the screen's terminal
  bool teletype_on_output_ = false;          // the own screen is a teletype on standard output
  std::unique_ptr<Printer> own_printer_;
};

}  // namespace

std::unique_ptr<Host> MakeHost(HostOptions options) {
  return std::make_unique<PosixHost>(std::move(options));
}

std::unique_ptr<Host> MakeProcessHost(int argc, char** argv) {
  ReserveStandardNumbers();
  InstallSignalHandlers();
  HostOptions options;
  if (argc > 1) options.arguments.assign(argv + 1, argv + argc);
  return MakeHost(std::move(options));
}

}  // namespace velt
