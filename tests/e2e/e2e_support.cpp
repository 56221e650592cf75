/*
 * Runs programs from the outside, either as child processes whose output is collected through a
 * pipe or inside a detached tmux session whose pane is read back as text. Both process runners
 * take the same course: pipe, fork and exec, read until the end or a deadline, kill a late child,
 * then reap it. The tmux methods go through the simpler runner, and the session's socket name ties
 * them to one server. Waiting is done by looking again every 50 milliseconds. On Windows only the
 * CRC, file and quoting helpers remain.
 */
#include "e2e/e2e_support.h"

// Processes and terminals are POSIX only; the rest serves every host.
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace velt::e2e {
#ifndef _WIN32
namespace {

// The pointers lead into the strings of argv, which must stay alive and unchanged until the exec.
// The null at the end is how exec finds the end of the list.
std::vector<char*> ArgvPointers(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Reads the descriptor to its end, or until the deadline passes.
std::string ReadAll(int fd, std::chrono::steady_clock::time_point deadline, bool* timed_out) {
  std::string text;
  char buffer[4096];
  *timed_out = false;
  for (;;) {
    // Worked out anew on each pass, so output that trickles in cannot push the deadline back. Less
    // than a whole millisecond left rounds down to 0 and counts as timed out.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      *timed_out = true;
      break;
    }
    pollfd entry{fd, POLLIN, 0};
    int ready = poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A poll that ran out of time goes round again, and the check at the top then reports the
    // timeout.
    if (ready <= 0) continue;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero means that every write end of the pipe is closed. A read error ends the loop too,
    // keeping the text so far.
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace
#endif

// Four upper-case hexadecimal digits with leading zeros: 0x2A becomes "002A". The buffer holds
// these and the terminating null.
std::string CrcDigits(std::string_view bytes) {
  char digits[5];
  std::snprintf(digits, sizeof digits, "%04X", BitwiseCrc(0, bytes));
  return digits;
}

#ifndef _WIN32
// Returns the exit code, 127 if the program could not be started, or -1 if there was no pipe or a
// signal ended the child, as after the 30-second limit. The output may be null.
int RunCommand(const std::vector<std::string>& argv, std::string* output) {
  int pipe_fds[2];
  // The flag closes both pipe descriptors at the exec; the copy that dup2 puts on descriptor 1
  // does not inherit it and stays open.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 1);
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 2);
    std::vector<char*> pointers = ArgvPointers(argv);
    execvp(pointers[0], pointers.data());
    // The child is a copy of the test process, so it must leave without running that process's
    // exit handlers or flushing its buffers a second time.
    _exit(127);
  }
  // While the parent held this end open, ReadAll would never see the end of the output.
  close(pipe_fds[1]);
  bool timed_out = false;
  std::string text =
      ReadAll(pipe_fds[0], std::chrono::steady_clock::now() + std::chrono::seconds(30), &timed_out);
  close(pipe_fds[0]);
  // Without the kill, the wait below would last as long as the late child does.
  if (timed_out) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// "command -v" is built into the shell, hence the run through sh.
bool OnPath(const std::string& program) {
  return RunCommand({"sh", "-c", "command -v " + ShellQuote(program)}) == 0;
}

#endif

void WriteFile(const std::filesystem::path& path, std::string_view contents,
               std::filesystem::perms perms) {
  std::filesystem::create_directories(path.parent_path());
  {
    // The block closes the stream before the permissions change, so the contents are written out
    // first and a script is no longer open for writing when it is run.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  }
  std::filesystem::permissions(path, perms);
}

// A single quote cannot stand inside single quotes, so the word is closed, an escaped quote added
// and the word reopened: it's becomes 'it'\''s'.
std::string ShellQuote(std::string_view word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

#ifndef _WIN32
// Unlike RunCommand this collects the error output as well and does not search PATH, so argv[0]
// must be a path, a relative one counting from cwd. Exit codes 125, 126 and 127 can mean that the
// limit, the folder or the exec failed.
LimitedRun RunWithAddressLimit(const std::vector<std::string>& argv,
                               const std::filesystem::path& cwd, std::uint64_t address_limit,
                               std::chrono::seconds timeout) {
  LimitedRun run;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return run;
  pid_t pid = fork();
  if (pid == 0) {
    // A session of its own: no controlling terminal, so the screen is the
    // standard output.
    setsid();
    dup2(pipe_fds[1], 1);
    dup2(pipe_fds[1], 2);
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    // Set in the child alone, and kept across the exec. The hard limit equals the soft one, so an
    // unprivileged program cannot raise it again.
    rlimit limit{address_limit, address_limit};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
    std::vector<char*> pointers = ArgvPointers(argv);
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  bool timed_out = false;
  run.output = ReadAll(pipe_fds[0], std::chrono::steady_clock::now() + timeout, &timed_out);
  close(pipe_fds[0]);
  if (timed_out) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A run killed at its timeout has no exit code and shows SIGKILL as its signal.
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.term_signal = WTERMSIG(status);
  return run;
}

bool TmuxSession::Available() {
  return OnPath("tmux");
}

// Starts a detached session of 80 by 25 cells that runs the script under sh. The empty
// configuration file keeps the user's own tmux settings out.
TmuxSession::TmuxSession(const std::filesystem::path& script) {
  // A name of its own per session: the process and the moment it started.
  socket_ = "velt-e2e-" + std::to_string(getpid()) + "-" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  // -u: the pane is UTF-8 whatever the locale of the test run.
  RunCommand({"tmux", "-u", "-L", socket_, "-f", "/dev/null", "new-session", "-d", "-x", "80", "-y",
              "25", "-s", "velt", "sh " + ShellQuote(script.string())});
}

// Ends only the server behind this socket, with the session in it.
TmuxSession::~TmuxSession() {
  RunCommand({"tmux", "-L", socket_, "kill-server"});
}

std::string TmuxSession::Tmux(std::vector<std::string> arguments) {
  std::vector<std::string> argv = {"tmux", "-u", "-L", socket_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::string output;
  RunCommand(argv, &output);
  return output;
}

std::vector<std::string> TmuxSession::Rows() {
  std::istringstream text(Tmux({"capture-pane", "-p", "-t", "velt"}));
  std::vector<std::string> rows;
  std::string row;
  while (std::getline(text, row)) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
  }
  // Callers can index rows 0 to 24 even when tmux returned fewer lines or none.
  rows.resize(25);
  return rows;
}

// With -e the capture keeps colours and attributes as escape sequences; the text is returned as
// tmux printed it.
std::string TmuxSession::RowsWithAttributes() {
  return Tmux({"capture-pane", "-p", "-e", "-t", "velt"});
}

std::string TmuxSession::Display(const std::string& format) {
  std::string value = Tmux({"display-message", "-p", "-t", "velt", format});
  if (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

// With -l the text is typed letter by letter: "Enter" gives five characters here, but one key in
// Press.
void TmuxSession::Type(std::string_view text) {
  Tmux({"send-keys", "-t", "velt", "-l", std::string(text)});
}

void TmuxSession::Press(const std::string& key) {
  Tmux({"send-keys", "-t", "velt", key});
}

bool TmuxSession::WaitForRows(const std::function<bool(const std::vector<std::string>&)>& done,
                              std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The rows are looked at before the clock, so even a timeout of zero gets one look.
    if (done(Rows())) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

#endif

// Tells only that the path exists; its writer may not have finished with the contents.
bool WaitForFile(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace velt::e2e
