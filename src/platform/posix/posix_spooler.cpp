// The printer as the host's spooler: each job is piped to `lp`.
//
// Only POSIX code lives in this folder.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/posix/posix_host.h"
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
  SpoolerJob(pid_t child, int pipe_fd) : child_(child), pipe_fd_(pipe_fd) {}
  ~SpoolerJob() override { Finish(); }

  int Write(std::string_view bytes) override {
    if (pipe_fd_ < 0) return dos_error::kDeviceFault;
    // A spooler that went away or a broken pipe is a fault of the device.
    return WriteFully(pipe_fd_, bytes, false) == 0 ? 0 : dos_error::kDeviceFault;
  }

  int Close() override { return Finish() ? 0 : dos_error::kDeviceFault; }

 private:
  // Ends the input of the spooler and waits for it; true when it succeeded.
  bool Finish() {
    if (child_ <= 0) return false;
    if (pipe_fd_ >= 0) ::close(pipe_fd_);
    pipe_fd_ = -1;
    int status = 0;
    pid_t waited;
    do {
      waited = ::waitpid(child_, &status, 0);
    } while (waited < 0 && errno == EINTR);
    child_ = -1;
    return waited > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  pid_t child_;
  int pipe_fd_;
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
    return std::unique_ptr<PrintJob>(std::make_unique<SpoolerJob>(child, fds[1]));
  }
};

}  // namespace

std::unique_ptr<Printer> MakeSpoolerPrinter() {
  return std::make_unique<SpoolerPrinter>();
}

}  // namespace velt
