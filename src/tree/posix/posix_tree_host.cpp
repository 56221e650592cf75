// The host seam of velt-tree on POSIX systems. Only POSIX code lives in
// this folder.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tree/tree_host.h"

extern char** environ;

namespace velt::tree {

namespace fs = std::filesystem;

ChildResult RunChild(const fs::path& program, const std::vector<std::string>& arguments,
                     const fs::path& folder, const ChildStreams& streams) {
  ChildResult result;
  std::vector<std::string> words = {program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // The pointers lead into the strings of words, which must not change or grow until the spawn is
  // over.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // The child opens its own streams, then enters the folder: the paths are
  // the caller's, resolved before the change of folder.
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, streams.input.c_str(), O_RDONLY, 0);
  // The output's mode is left to the umask, as ListOne keeps this file as the listing; the error
  // file is made for its owner alone.
  posix_spawn_file_actions_addopen(&actions, 1, streams.output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0666);
  posix_spawn_file_actions_addopen(&actions, 2, streams.error.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // velt meets the signals as a user's shell would give them to it.
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so SIGPIPE is set back by name. The handlers of
  // WatchForBreak need no entry: exec itself resets caught signals to their default.
  sigaddset(&defaults, SIGPIPE);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Without these flags the two signal sets above would have no effect.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t child = 0;
  // The error is the return value, not errno. No PATH search is done, and a relative program would
  // be looked up from the new folder, which is why FindOnPath gives an absolute path.
  int error = posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    result.failure = std::strerror(error);
    return result;
  }
  result.started = true;
  int status = 0;
  // A break interrupts the wait with EINTR. The child is then waited for again, so it is still
  // reaped and its streams are complete before the caller reads them.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      result.failure = std::strerror(errno);
      return result;
    }
  }
  // Just one of the two fields is set: a child ended by a signal keeps exit_code at -1, and one
  // that exits keeps signal at 0.
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

std::string ReadWholeFile(const fs::path& path) {
  std::string text;
  int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return text;
  char buffer[65536];
  while (true) {
    ssize_t got = ::read(file, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(file);
  return text;
}

fs::path NullDevice() {
  return "/dev/null";
}

std::string ProgramFileName(std::string_view program) {
  return std::string(program);
}

fs::path OwnFolder() {
  std::error_code error;
  // The link is the kernel's own record of the running program, so neither argv[0] nor the current
  // folder matters.
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return self.parent_path();
}

fs::path FindOnPath(std::string_view file_name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (true) {
    // With PATH "/a::/b" the folders tried are "/a", "." and "/b": an empty entry means the
    // current folder. At the last entry end is npos, so substr takes all that is left.
    std::size_t end = rest.find(':');
    std::string_view folder = rest.substr(0, end);
    fs::path candidate = fs::path(folder.empty() ? "." : std::string(folder)) / file_name;
    // X_OK also holds for a folder that may be entered, hence the second test.
    if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) {
      return fs::absolute(candidate);
    }
    if (end == std::string_view::npos) return {};
    rest.remove_prefix(end + 1);
  }
}

unsigned UsableProcessors() {
  cpu_set_t set;
  // The call fails when the kernel's mask is larger than cpu_set_t; the count of the standard
  // library then serves, which may be 0 when it is not known.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

namespace {

// Lock-free, so the handler may set it; atomic, as the workers read it.
std::atomic<int> break_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Just stores the number, as little else may be done in a handler. A later signal replaces an
// earlier one.
void NoteBreak(int signal) {
  break_signal = signal;
}

}  // namespace

void WatchForBreak() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
    action = {};
    action.sa_handler = NoteBreak;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait for a child is woken, and asks again.
    sigaction(signal, &action, nullptr);
  }
}

bool BreakRequested() {
  return break_signal != 0;
}

void EndByBreak() {
  int signal = break_signal != 0 ? break_signal.load() : SIGINT;
  // With the default action back, raise ends the process by the signal itself, and the parent sees
  // that. With NoteBreak still in place it would merely be noted again.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  // Reached if raise returns, as when the signal is blocked; SIGINT then gives 130, the shell's
  // number for it.
  std::_Exit(128 + signal);
}

bool StandardErrorIsTerminal() {
  return ::isatty(2) == 1;
}

void SetEnvironment(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  // With argc 0 there is no program name to skip, and the range is empty.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace velt::tree
