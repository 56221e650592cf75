/*
 * Gives tests a DOS platform on temporary folders and, on POSIX, whole runs of a real binary.
 * TestPlatform keeps its drives and its two standard stream files below one TempDir, and Build
 * joins them with the screen model and the captured printer into a host and a platform. A new
 * standard input builds both again, so a reference taken from platform() or host() before it no
 * longer holds. RunVeltBinary shares none of this: it forks a child, feeds and drains its pipes in
 * one poll loop, then reaps it and turns its status into a BinaryRun.
 */
#include "support/test_platform.h"

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#ifndef _WIN32
// POSIX leaves it to the program to declare this variable.
extern char** environ;
#endif

namespace velt::testing {

void WriteHostFile(const std::filesystem::path& path, std::string_view contents) {
  // A bare name has an empty parent path, which create_directories would take as an error.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// alike here.
std::string ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// TempDir

TempDir::TempDir() {
#ifdef _WIN32
  // A new folder of a random name: there is no mkdtemp.
  std::random_device random;
  for (;;) {
    char name[32];
    std::snprintf(name, sizeof name, "velt-test-%08x", static_cast<unsigned>(random()));
    path_ = fs::temp_directory_path() / name;
    // create_directory returns false for a folder that already exists, so a name in use leads to
    // another draw; other failures throw.
    if (fs::create_directory(path_)) return;
  }
#else
  // mkdtemp writes the name it chose over the six X in place, so the pattern is a string of its
  // own and names the new folder afterwards.
  std::string pattern = (fs::temp_directory_path() / "velt-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  path_ = pattern;
  // Open to everyone, so that a run as an unprivileged user can enter it.
  fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
#endif
}

// Errors are collected and dropped, since a destructor must not throw.
TempDir::~TempDir() {
  std::error_code ignored;
  // Whatever a test made unreadable is made readable again, so it can go.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // The iterator opens a folder only when it moves on, so rights added here come in time for the
    // descent. is_directory follows links: without the second test, a link would change the rights
    // of a folder outside the tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

// Replaces what the file held and returns its host path.
fs::path TempDir::Write(const std::string& relative, std::string_view contents) const {
  fs::path file = path_ / relative;
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  return file;
}

std::string TempDir::Read(const std::string& relative) const {
  std::ifstream in(path_ / relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---------------------------------------------------------------------------
// CapturedPrinter

namespace {

// The job keeps its bytes in the printer, not in itself, so the printer must outlive it and only
// one job can be under way at a time.
class CapturedJob : public PrintJob {
 public:
  explicit CapturedJob(CapturedPrinter& printer) : printer_(printer) {}
  int Write(std::string_view bytes) override {
    printer_.current += bytes;
    return 0;
  }
  int Close() override {
    // A failed close adds no job and leaves the bytes in current, where a test can still look at
    // them until the next Open.
    if (printer_.fail_close) return dos_error::kDeviceFault;
    printer_.jobs.push_back(std::move(printer_.current));
    // A moved-from string has no promised contents, so it is emptied explicitly.
    printer_.current.clear();
    return 0;
  }

 private:
  CapturedPrinter& printer_;
};

}  // namespace

// A refused open changes neither device nor current; a granted one drops what an unclosed job had
// left.
OpenResult<PrintJob> CapturedPrinter::Open(std::string_view device_name) {
  if (fail_open) return OpenResult<PrintJob>::Failed(dos_error::kDeviceFault);
  device = device_name;
  current.clear();
  return std::make_unique<CapturedJob>(*this);
}

// ---------------------------------------------------------------------------
// TestPlatform

namespace {

struct DriveLayout {
  char letter;
  const char* current;  // below the drive's root
};
// The empty entry puts D: at its root: its current directory becomes a lone backslash, where C:
// gets \WORK.
constexpr DriveLayout kDrives[] = {{'A', "LETTERS"}, {'B', "FOO"}, {'C', "WORK"}, {'D', ""}};

}  // namespace

TestPlatform::TestPlatform(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {
  // Making the current folder also makes the drive's root above it. Folders and stream files are
  // in place before Build hands their paths to the host.
  for (const DriveLayout& layout : kDrives) fs::create_directories(CurrentFolder(layout.letter));
  fs::create_directories(root_.path() / "streams");
  root_.Write("streams/stdin", "");
  root_.Write("streams/stdout", "");
  Build();
}

TestPlatform::~TestPlatform() = default;

void TestPlatform::Build() {
  // The old platform was made on *host_, so it goes before the assignment below destroys that
  // host.
  platform_.reset();
  HostOptions host_options;
  host_options.arguments = arguments_;
  host_options.screen = &screen_;
  host_options.printer = &printer_;
  host_options.standard_input = (root_.path() / "streams/stdin").string();
  host_options.standard_output = (root_.path() / "streams/stdout").string();
  host_ = MakeHost(std::move(host_options));
  DosPlatformOptions options;
  for (const DriveLayout& layout : kDrives) {
    options.drives.push_back(Drive{layout.letter, DriveRoot(layout.letter).string(),
                                   std::string("\\") + layout.current});
  }
  options.default_drive = 'C';
  platform_ = std::make_unique<DosPlatform>(*host_, std::move(options));
}

fs::path TestPlatform::DriveRoot(char letter) const {
  return root_.path() / (std::string("drive_") + letter);
}

fs::path TestPlatform::CurrentFolder(char letter) const {
  for (const DriveLayout& layout : kDrives) {
    if (layout.letter == letter) return DriveRoot(letter) / layout.current;
  }
  // A letter outside the table gets the path of a root that the constructor did not make. Letters
  // are compared as they are: 'c' is not 'C'.
  return DriveRoot(letter);
}

std::string TestPlatform::StandardOutput() const {
  return root_.Read("streams/stdout");
}

void TestPlatform::SetStandardInput(std::string_view contents) {
  root_.Write("streams/stdin", contents);
  Build();  // the standard input reads from its start
}

#ifndef _WIN32  // support/win32/run_binary.cpp runs it on Windows

// ---------------------------------------------------------------------------
// RunVeltBinary

namespace {

// "PATH=/bin" gives "PATH"; an entry without "=" is returned whole.
std::string EnvName(const std::string& entry) {
  return entry.substr(0, entry.find('='));
}

// A blocking write of a large input could wait for a child that itself waits for its output to be
// read. Only the parent's ends are set so; the child's ends still block.
void SetNonBlocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

// Throws when the input file, a pipe or the fork fails. Failures in the child after the fork come
// back as exit codes instead: 125 for a limit, 126 for the folder or the rights, 127 for a program
// that could not be executed.
BinaryRun RunVeltBinary(const std::vector<std::string>& arguments,
                        const BinaryRunOptions& options) {
  // Everything the child needs is made before the fork.
  std::vector<std::string> argv_text = {options.program.empty() ? std::string(VELT_BINARY)
                                                                : options.program.string()};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into argv_text, which must not change from here until the exec; env_text and
  // envp follow the same rule.
  for (std::string& word : argv_text) argv.push_back(word.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_text;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    bool replaced = false;
    // An inherited entry gives way to an extra one of its name, so that the child does not find
    // the name twice.
    for (const std::string& extra : options.extra_env) replaced |= EnvName(extra) == EnvName(text);
    if (!replaced) env_text.push_back(text);
  }
  env_text.insert(env_text.end(), options.extra_env.begin(), options.extra_env.end());
  std::vector<char*> envp;
  for (std::string& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::string cwd = options.cwd.empty() ? fs::current_path().string() : options.cwd.string();
  // A folder deeper than the longest path that the host takes is entered a
  // piece at a time, each piece relative to the one before.
  std::vector<std::string> cwd_steps;
  for (std::string_view rest = cwd; !rest.empty();) {
    std::size_t take = rest.size();
    // PATH_MAX counts the closing null, so a piece has at most PATH_MAX - 1 characters. With 4096,
    // a path of 5000 whose last usable slash is at 4090 gives steps of 4090 and 909 characters,
    // the slash between them dropped so that the second stays relative.
    if (take >= PATH_MAX) take = rest.rfind('/', PATH_MAX - 1);
    // Without a slash to cut at, the rest goes as one piece and the child's chdir decides.
    if (take == 0 || take == std::string_view::npos) take = rest.size();
    cwd_steps.emplace_back(rest.substr(0, take));
    rest.remove_prefix(take);
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  }
  int input_file = -1;
  if (!options.standard_input_file.empty()) {
    input_file = ::open(options.standard_input_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (input_file < 0) throw std::system_error(errno, std::generic_category(), "open");
  }
  bool drop_rights = options.as_unprivileged_user && ::geteuid() == 0;

  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 ||
      ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe2");
  }

  // A reader that closes at once has gone before the child starts.
  for (auto [limit, read_end] : {std::pair{options.close_output_after, &out_pipe[0]},
                                 std::pair{options.close_error_after, &err_pipe[0]}}) {
    // An unset limit also differs from 0, so only a limit set to 0 closes the pipe here.
    if (limit != 0u) continue;
    ::close(*read_end);
    *read_end = -1;
  }

  pid_t child = ::fork();
  if (child < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (child == 0) {
    // A session of its own has no controlling terminal: /dev/tty cannot be
    // opened, so the screen is standard output.
    ::setsid();
    ::dup2(input_file >= 0 ? input_file : in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    // This follows the dup2 calls, which would open these descriptors again.
    for (int fd : options.closed_streams) ::close(fd);
    ::signal(SIGPIPE, options.sigpipe_ignored ? SIG_IGN : SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    // The folder is entered before the rights are dropped, since the unprivileged user may be
    // unable to pass the folders on the way.
    for (const std::string& step : cwd_steps) {
      if (::chdir(step.c_str()) != 0) ::_exit(126);
    }
    // Groups go first: after setuid the process may no longer change them.
    if (drop_rights &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(126);
    }
    // Only the standard streams stay open, whatever the test's runner left
    // open to the test.
    ::close_range(3, ~0u, 0);
    // The limits come last, so that a tight one does not hinder the steps above.
    for (const auto& [resource, value] : options.limits) {
      const rlimit limit{value, value};
      if (::setrlimit(resource, &limit) != 0) ::_exit(125);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // The parent gives up the child's ends; a write end kept here would hold off the end of file on
  // the output pipes.
  if (input_file >= 0) ::close(input_file);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // A run that ends without reading all of its standard input closes the
  // pipe under the write below: an error for the write, not a signal that
  // ends the test.
  ::signal(SIGPIPE, SIG_IGN);
  SetNonBlocking(in_pipe[1]);
  if (out_pipe[0] >= 0) SetNonBlocking(out_pipe[0]);
  if (err_pipe[0] >= 0) SetNonBlocking(err_pipe[0]);

  BinaryRun run;
  std::string_view input = options.standard_input;
  int in_fd = in_pipe[1];
  if (input.empty() && !options.keep_input_open) {
    ::close(in_fd);
    in_fd = -1;
  }
  int out_fd = out_pipe[0];
  int err_fd = err_pipe[0];
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(static_cast<long>(options.timeout_seconds * 1000));
  bool timed_out = false;
  while (out_fd >= 0 || err_fd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd fds[3];
    int count = 0;
    // Once the input is used up, a pipe kept open is not polled: it would be writable at once, and
    // the loop would spin.
    if (in_fd >= 0 && !input.empty()) fds[count++] = {in_fd, POLLOUT, 0};
    if (out_fd >= 0) fds[count++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[count++] = {err_fd, POLLIN, 0};
    if (::poll(fds, count, static_cast<int>(std::min<long>(left.count(), 1000))) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < count; ++i) {
      // A hangup or an error also counts as an event, and the read or write below then finds out
      // what happened.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        ssize_t written = ::write(in_fd, input.data(), input.size());
        // A pipe may take only part: after 65536 of 100000 bytes, 34464 wait for the next round.
        if (written > 0) input.remove_prefix(static_cast<std::size_t>(written));
        if (written < 0 && errno == EAGAIN) continue;
        // A write that fails for good means that nobody reads any more, and the rest of the input
        // is dropped.
        if ((input.empty() && !options.keep_input_open) || written < 0) {
          ::close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      // A reference, so that the -1 set below ends the outer loop's interest in this stream.
      int& fd = fds[i].fd == out_fd ? out_fd : err_fd;
      std::string& sink = fds[i].fd == out_fd ? run.output : run.error;
      const std::optional<std::size_t>& limit =
          &sink == &run.output ? options.close_output_after : options.close_error_after;
      // A reader of that many bytes reads no more: what velt may still
      // put into the pipe before the close is then at most as much again.
      char buffer[65536];
      // With a limit of 10 and 4 bytes read, 6 are wanted. The inner min keeps the unsigned
      // difference from wrapping.
      const std::size_t wanted =
          limit ? std::min(sizeof buffer, *limit - std::min(*limit, sink.size())) : sizeof buffer;
      ssize_t got = ::read(fd, buffer, wanted);
      if (got > 0) {
        sink.append(buffer, static_cast<std::size_t>(got));
        // The child is not reaped yet, so its process id cannot have passed to another process.
        if (options.on_output && &sink == &run.output) options.on_output(child, run.output);
      }
      if (got > 0 && limit && sink.size() >= *limit) {
        sink.resize(*limit);  // what a reader of that many bytes took
        ::close(fd);
        fd = -1;
      } else if (got == 0 || (got < 0 && errno != EAGAIN)) {
        ::close(fd);
        fd = -1;
      }
    }
  }
  // Closing before the wait gives a child that still reads its input an end of file.
  for (int fd : {in_fd, out_fd, err_fd}) {
    if (fd >= 0) ::close(fd);
  }
  if (timed_out) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Tested before the status, which would otherwise report the SIGKILL sent above as 137.
  if (timed_out) {
    run.exit_code = -1;
    run.error += "\n[velt did not end in time and was killed]\n";
  } else if (WIFEXITED(status)) {
    run.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.term_signal = WTERMSIG(status);
    // The number a shell would show: SIGTERM, 15, gives 143.
    run.exit_code = 128 + run.term_signal;
  }
  return run;
}

#endif  // _WIN32

}  // namespace velt::testing
