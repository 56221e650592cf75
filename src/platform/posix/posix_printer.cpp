// The printer on a POSIX host: the host's spooler, each job piped to `lp`.
//
// Only POSIX code lives in this folder.
#include "platform/posix/posix_printer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "platform/posix/posix_host.h"
#include "platform/posix/posix_stream_writer.h"
#include "platform/printer.h"

extern char** environ;

namespace velt {

namespace {

// The spooler program, found on the PATH; empty when there is none.
std::string FindSpooler() {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
  while (true) {
    std::size_t colon = folders.find(':');
    std::string folder(folders.substr(0, colon));
    if (folder.empty()) folder.assign(1, '.');
    std::string candidate = folder + "/lp";
    struct stat info;
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) return {};
    folders.remove_prefix(colon + 1);
  }
}

class SpoolerJob : public PrintJob {
 public:
  SpoolerJob(pid_t child, int pipe_fd)
      : child_(child), pipe_fd_(pipe_fd), writer_(pipe_fd), breaks_before_(BreakCount()) {}
  ~SpoolerJob() override { Finish(); }

  // A spooler that takes nothing more waits for a Ctrl-C at most (kHostBreak).
  int Write(std::string_view bytes) override {
    if (pipe_fd_ < 0) return dos_error::kDeviceFault;
    const int error = writer_.Write(bytes, [] { return BreakPending(); });
    if (error == kHostBreak) return kHostBreak;
    // A spooler that went away or a broken pipe is a fault of the device.
    return error == 0 ? 0 : dos_error::kDeviceFault;
  }

  int Close() override { return Finish() ? 0 : dos_error::kDeviceFault; }

 private:
  // Ends the input of the spooler and waits for it; true when it succeeded.
  // Once a Ctrl-C has come (the run is ending), a spooler that has not ended
  // is not waited for: it goes on by itself with what it was given.
  bool Finish() {
    if (child_ <= 0) return false;
    if (pipe_fd_ >= 0) ::close(pipe_fd_);
    pipe_fd_ = -1;
    int status = 0;
    pid_t waited = 0;
    // Looked at in growing steps, so that a spooler that ends at once is
    // not waited for long and one that never ends costs little.
    std::chrono::milliseconds step{1};
    for (;;) {
      waited = ::waitpid(child_, &status, WNOHANG);
      if (waited != 0 && !(waited < 0 && errno == EINTR)) break;
      if (BreakCount() != breaks_before_) break;
      std::this_thread::sleep_for(step);
      step = std::min(step * 2, std::chrono::milliseconds{50});
    }
    child_ = -1;
    return waited > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  pid_t child_;
  int pipe_fd_;
  StreamWriter writer_;
  const unsigned breaks_before_;
};

class SpoolerPrinter : public Printer {
 public:
  // One spooler serves every printer device.
  OpenResult<PrintJob> Open(std::string_view) override {
    std::string spooler = FindSpooler();
    if (spooler.empty()) return OpenResult<PrintJob>::Failed(dos_error::kDeviceFault);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return OpenResult<PrintJob>::Failed(DosErrorFromErrno(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    // The spooler's own chatter ("request id is ...") stays off our screen.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Fixed arguments: no text of the user ever reaches the spooler's
    // command line.
    char program[] = "lp";
    char* argv[] = {program, nullptr};
    pid_t child = -1;
    int spawned = posix_spawn(&child, spooler.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (spawned != 0) {
      ::close(fds[1]);
      return OpenResult<PrintJob>::Failed(dos_error::kDeviceFault);
    }
    // The writing end is the job's alone: it never waits in the host.
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    return std::unique_ptr<PrintJob>(std::make_unique<SpoolerJob>(child, fds[1]));
  }
};

}  // namespace

std::unique_ptr<Printer> MakeSpoolerPrinter() {
  return std::make_unique<SpoolerPrinter>();
}

}  // namespace velt
