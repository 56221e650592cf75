// Living with the shell: where the screen goes, job control, signals and a
// terminal that goes away, tried as a user meets them, in a real terminal
// (a private tmux server) and in real processes.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/test_platform.h"

namespace velt::e2e {
namespace {

namespace fs = std::filesystem;
using velt::testing::ReadHostFile;
using velt::testing::TempDir;

std::string Velt() {
  return ShellQuote(VELT_BINARY);
}

// A folder of 25 small files: a report of them on the screen waits at the
// "More -- " prompt after 20 rows.
void WriteFiles(const fs::path& folder, int count = 25) {
  for (int i = 1; i <= count; ++i) {
    WriteFile(folder / ("F" + std::to_string(100 + i) + ".TXT"), std::to_string(i));
  }
}

// A shell script run in a terminal of 80 x 25. The files it leaves (rc, the
// terminal's modes, a pid) go to a folder apart from the searched one.
class ShellRun {
 public:
  // script runs in the searched folder; $CONTROL names the control folder.
  ShellRun(const fs::path& cwd, const std::string& script) {
    std::string text = "export CONTROL=" + ShellQuote(control_.path().string()) + "\ncd " +
                       ShellQuote(cwd.string()) + " || exit 1\n" + script + "\nexec sleep 600\n";
    WriteFile(control_.path() / "run.sh", text);
    session_ = std::make_unique<TmuxSession>(control_.path() / "run.sh");
  }
  TmuxSession& session() { return *session_; }
  fs::path Control(const std::string& name) const { return control_.path() / name; }
  // The number the script wrote to a control file, once it is there.
  int Number(const std::string& name) {
    if (!WaitForFile(Control(name))) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // written whole
    return std::stoi(ReadHostFile(Control(name)));
  }
  // The terminal's modes right now (stty -a).
  std::string Modes() {
    std::string output;
    RunCommand({"stty", "-a", "-F", session_->Display("#{pane_tty}")}, &output);
    return output;
  }
  bool WaitForPrompt() {
    return session_->WaitForRows([](const std::vector<std::string>& rows) {
      for (const std::string& row : rows) {
        // The shell's own prompt may land behind it when the run drew first.
        if (row.rfind("More --", 0) == 0) return true;
      }
      return false;
    });
  }

 private:
  TempDir control_;
  std::unique_ptr<TmuxSession> session_;
};

bool Quiet(const std::string& modes) {
  return modes.find("-echo ") != std::string::npos && modes.find("-icanon") != std::string::npos;
}

// Polls until holds() is true, for up to ten seconds: a loaded machine may
// take its time, a fault takes forever.
template <typename Holds>
bool WaitFor(Holds&& holds) {
  for (int i = 0; i < 500; ++i) {
    if (holds()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return holds();
}

// The state letter of a process (R, S, T, Z...); 0 once it is reaped. Read
// with a plain read, which the process's going away only cuts short.
char ProcessState(pid_t pid) {
  std::string stat(512, '\0');
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  const ssize_t got = fd >= 0 ? ::read(fd, stat.data(), stat.size()) : -1;
  if (fd >= 0) ::close(fd);
  stat.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  std::size_t end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : 0;
}

// Whether the process has ended. One that its shell has not reaped yet is
// a zombie, and has ended all the same: an interactive shell may reap a
// job only when it next looks at its jobs, seconds later.
bool WaitUntilGone(pid_t pid) {
  return WaitFor([&] {
    const char state = ProcessState(pid);
    return state == 0 || state == 'Z';
  });
}

// Whether the process is stopped (by a signal or by the terminal).
bool Stopped(pid_t pid) {
  return ProcessState(pid) == 'T';
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  }
  TempDir folder_;
};

// An interactive shell with job control, its line editing off so that its
// own reading leaves the terminal's modes alone.
constexpr const char* kInteractiveShell = "PS1='$ ' exec bash --norc --noprofile --noediting -i";

// Standard output that is no terminal gets the screen as a teletype, and
// the terminal is not touched; TERM=dumb draws the teletype on the terminal.
TEST_F(ShellTest, ScreenFollowsStandardOutput) {
  WriteFiles(folder_.path(), 2);
  ShellRun run(folder_.path(),
               Velt() + " '*.TXT/F=OUT' > \"$CONTROL/shown\"; echo $? > \"$CONTROL/rc\"\n" +
                   "TERM=dumb " + Velt() + " '*.TXT/F=OUT2'; echo $? > \"$CONTROL/rc2\"");
  ASSERT_EQ(run.Number("rc"), 0);
  std::string shown = ReadHostFile(run.Control("shown"));
  EXPECT_NE(shown.find("1. F101.TXT\r\n2. F102.TXT"), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\x1b'), std::string::npos);
  ASSERT_EQ(run.Number("rc2"), 0);
  std::vector<std::string> rows = run.session().Rows();
  // Only the second run drew on the terminal, as a teletype: each progress
  // text on a row of its own.
  EXPECT_EQ(rows[0], "VELT - Fast file CRC calculator  v. 2.01") << ::testing::PrintToString(rows);
  EXPECT_EQ(rows[6], "1. F101.TXT") << ::testing::PrintToString(rows);
  EXPECT_EQ(rows[7], "2. F102.TXT") << ::testing::PrintToString(rows);
}

// A report on standard output that is the terminal goes through the same
// glyphs as the screen: its names cannot set the title or colour the pane
// (7 rings, as on the screen).
TEST_F(ShellTest, ReportOnTheTerminalIsDrawnAsGlyphs) {
  WriteFile(folder_.path() / "A.TXT", "abc");
  WriteFile(folder_.path() / "LIST.CHK",
            "  \x1b]2;OWN\x07.TXT  1234\r\n  \x1b[41mXYZ.\x1b[H  0003\r\n");
  ShellRun run(folder_.path(), Velt() + " '*.TXT/V=LIST.CHK/A/F='; echo $? > \"$CONTROL/rc\"");
  std::string title = run.session().Display("#{pane_title}");
  ASSERT_EQ(run.Number("rc"), 0);
  EXPECT_EQ(run.session().Display("#{pane_title}"), title);
  std::string attributes = run.session().RowsWithAttributes();
  EXPECT_EQ(attributes.find('\x1b'), std::string::npos) << ::testing::PrintToString(attributes);
  bool drawn = false;
  for (const std::string& row : run.session().Rows()) drawn |= row.find("←]2;OWN.TXT") == 2;
  EXPECT_TRUE(drawn) << ::testing::PrintToString(run.session().Rows());
}

// A run in the background of an interactive shell runs to its end: it does
// not touch the terminal's modes, which would stop it.
TEST_F(ShellTest, BackgroundRunRunsToItsEnd) {
  WriteFiles(folder_.path(), 3);
  ShellRun run(folder_.path(), kInteractiveShell);
  run.session().Type("(" + Velt() + " '*.TXT/F=OUT'; echo $? > \"$CONTROL/rc\") &");
  run.session().Press("Enter");
  ASSERT_EQ(run.Number("rc"), 0) << ::testing::PrintToString(run.session().Rows());
  EXPECT_NE(ReadHostFile(folder_.path() / "OUT").find("F103    .TXT"), std::string::npos);
  EXPECT_FALSE(Quiet(run.Modes()));
}

// A background run that needs a key stops, as terminal programs do; brought
// back with fg it takes the quiet modes and goes on. Stopped from outside
// (SIGTSTP) it puts the terminal back first, and takes the quiet modes
// again when it is continued. A stopped run ends on kill, and putting the
// terminal back never stops it again.
TEST_F(ShellTest, JobControlStopsContinuesAndKills) {
  WriteFiles(folder_.path());
  ShellRun run(folder_.path(), kInteractiveShell);
  run.session().Type(Velt() + " '*.TXT' & echo $! > \"$CONTROL/pid\"");
  run.session().Press("Enter");
  pid_t pid = run.Number("pid");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(run.WaitForPrompt()) << ::testing::PrintToString(run.session().Rows());
  ASSERT_TRUE(WaitFor([&] { return Stopped(pid); })) << "not stopped at the key read";
  EXPECT_FALSE(Quiet(run.Modes()));

  run.session().Type("fg");
  run.session().Press("Enter");
  EXPECT_TRUE(WaitFor([&] { return Quiet(run.Modes()); }));

  ASSERT_EQ(::kill(pid, SIGTSTP), 0);
  EXPECT_TRUE(WaitFor([&] { return !Quiet(run.Modes()); })) << "stopped with the terminal quiet";
  ASSERT_TRUE(WaitFor([&] { return Stopped(pid); }));
  run.session().Type("fg");
  run.session().Press("Enter");
  EXPECT_TRUE(WaitFor([&] { return Quiet(run.Modes()); })) << "continued with the terminal echoing";

  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  // Keys typed before the stop has taken the run would be the run's: its
  // waiting read takes what arrives before it notices the signal, and the
  // shell would get only the Enter.
  ASSERT_TRUE(WaitFor([&] { return Stopped(pid); }));
  run.session().Type("kill %1");  // the shell sends SIGTERM, then SIGCONT
  run.session().Press("Enter");
  EXPECT_TRUE(WaitUntilGone(pid)) << "state " << ProcessState(pid) << " "
                                  << ::testing::PrintToString(run.session().Rows());
}

// The first one or two processors that this process may run on, as a list
// for taskset.
std::string Processors(int count) {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::string list;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return "0";
  for (int cpu = 0; cpu < CPU_SETSIZE && count > 0; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    list += (list.empty() ? "" : ",") + std::to_string(cpu);
    --count;
  }
  return list;
}

// A run stopped in the background (at its key read) and killed as the
// shell kills a stopped job, SIGTERM and then SIGCONT, ends every time:
// putting the terminal back from the background never stops it again.
// Repeated, on one processor and on two, since the two signals' handlers
// may run in either order.
TEST_F(ShellTest, StoppedBackgroundRunEndsOnKillEveryTime) {
  if (!OnPath("taskset")) GTEST_SKIP() << "taskset is not installed";
  WriteFiles(folder_.path());
  constexpr int kRounds = 25;
  for (int processors : {1, 2}) {
    SCOPED_TRACE(processors);
    // An interactive shell: each run is a job of its own, in the
    // background, and stops when it reads its key. Its end is seen in its
    // state: ended (a zombie, or reaped) or still there after 5 s.
    ShellRun run(folder_.path(), kInteractiveShell);
    run.session().Type(
        "for i in $(seq " + std::to_string(kRounds) + "); do taskset -c " + Processors(processors) +
        " " + Velt() +
        " '*.TXT' & while s=$(cut -d ' ' -f 3 /proc/$!/stat 2>/dev/null) && [ \"$s\" != T ]; "
        "do sleep 0.01; done; [ \"$s\" = T ] || echo 'ended before it stopped' >> "
        "\"$CONTROL/ends\"; "
        // what `kill %1` sends to a stopped job
        "kill -TERM $!; kill -CONT $!; n=0; "
        "while s=$(cut -d ' ' -f 3 /proc/$!/stat 2>/dev/null) && [ \"$s\" != Z ] && "
        "[ $n -lt 500 ]; do sleep 0.01; n=$((n + 1)); done; "
        "case \"$s\" in Z|'') echo ended;; *) echo \"alive $s\";; esac >> \"$CONTROL/ends\"; "
        "wait $! 2>/dev/null; done; echo done > \"$CONTROL/done\"");
    run.session().Press("Enter");
    ASSERT_TRUE(WaitForFile(run.Control("done"), std::chrono::seconds(60)))
        << ReadHostFile(run.Control("ends")) << ::testing::PrintToString(run.session().Rows());
    std::string expected;
    for (int i = 0; i < kRounds; ++i) expected += "ended\n";
    EXPECT_EQ(ReadHostFile(run.Control("ends")), expected);
  }
}

// Every signal whose default action ends the process puts the terminal
// back first; a signal ignored when the run started stays ignored.
TEST_F(ShellTest, EndingSignalsPutTheTerminalBackAndIgnoredOnesStayIgnored) {
  WriteFiles(folder_.path());
  for (int signal_number : {SIGUSR1, SIGALRM, SIGXFSZ, SIGTERM}) {
    ShellRun run(folder_.path(), "stty -g > \"$CONTROL/before\"\n" + Velt() +
                                     " '*.TXT' & echo $! > \"$CONTROL/pid\"; wait $!; echo $? > "
                                     "\"$CONTROL/rc\"; stty -g > \"$CONTROL/after\"");
    pid_t pid = run.Number("pid");
    ASSERT_TRUE(run.WaitForPrompt());
    ASSERT_EQ(::kill(pid, signal_number), 0);
    EXPECT_EQ(run.Number("rc"), 128 + signal_number) << signal_number;
    EXPECT_EQ(ReadHostFile(run.Control("after")), ReadHostFile(run.Control("before")))
        << signal_number;
  }
  ShellRun run(folder_.path(), "trap '' TERM USR1\n" + Velt() +
                                   " '*.TXT' & echo $! > \"$CONTROL/pid\"; wait $!; echo $? > "
                                   "\"$CONTROL/rc\"");
  pid_t pid = run.Number("pid");
  ASSERT_TRUE(run.WaitForPrompt());
  ::kill(pid, SIGTERM);
  ::kill(pid, SIGUSR1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(::kill(pid, 0), 0) << "an ignored signal ended the run";
  run.session().Press("Enter");
  EXPECT_EQ(run.Number("rc"), 0);
}

// The terminal goes away while the run waits at a prompt, with SIGHUP
// ignored: the run carries on without a screen, finishes its report and
// ends as a complete run.
TEST_F(ShellTest, TerminalThatGoesAwayLeavesTheRunToFinish) {
  WriteFiles(folder_.path(), 45);
  auto run = std::make_unique<ShellRun>(
      folder_.path(), "trap '' HUP\n" + Velt() + " '*.TXT'; echo $? > \"$CONTROL/rc\"");
  ASSERT_TRUE(run->WaitForPrompt());
  fs::path rc = run->Control("rc");
  run->session().Tmux({"kill-server"});
  ASSERT_TRUE(WaitForFile(rc));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(std::stoi(ReadHostFile(rc)), 0);
}

// Without a terminal. When the report itself goes to standard output, the
// screen goes to the standard error, so that standard output carries the
// report and nothing else.
TEST(StandardOutputTest, ReportOnStandardOutputIsTheReportAlone) {
  TempDir folder;
  WriteFile(folder.path() / "NOTE.TXT", "123456789");
  WriteFile(folder.path() / "SUMS", "  NOTE    .TXT  31C3\r\n");
  testing::BinaryRun run = testing::RunVeltBinary({"*.TXT/V=SUMS/F="}, {.cwd = folder.path()});
  ASSERT_EQ(run.exit_code, 0) << run.error;
  std::string directory = "C:" + folder.path().string();
  std::replace(directory.begin(), directory.end(), '/', '\\');
  EXPECT_EQ(run.output, "\r\nIn directory " + directory +
                            "\r\n"
                            "  File Name     CRC   Chek  Result\r\n"
                            "  ------------  ----  ----  ---------------\r\n"
                            "  NOTE    .TXT  31C3  31C3  Comparison OK\r\n");
  EXPECT_EQ(run.error.find("VELT - Fast file CRC calculator"), 0u) << run.error;
  EXPECT_NE(run.error.find("1. NOTE.TXT"), std::string::npos) << run.error;
}

// Names are held whole: a cut name is another name. Each case failed while
// names were cut at 64 characters and the command tail at 127.
TEST(WholeNamesTest, LongNamesAreNeverCut) {
  TempDir folder;
  const std::string deep = "a-folder-whose-name-is-long/and-another-one-as-long-as-that";
  std::string dos_deep = deep;
  std::replace(dos_deep.begin(), dos_deep.end(), '/', '\\');
  WriteFile(folder.path() / deep / "NOTE.TXT", "123456789");
  const fs::path deep_folder = folder.path() / deep;
  const std::string long_name = std::string(68, 'R');
  struct Case {
    std::string label;
    fs::path cwd;
    std::vector<std::string> arguments;
    fs::path report;  // where the listing must be
  };
  const Case cases[] = {
      {"a report name of 68 characters",
       deep_folder,
       {"*.TXT/F=" + long_name},
       deep_folder / long_name},
      {"a file specification over 64 characters",
       folder.path(),
       {dos_deep + "\\*.TXT", "/F=" + dos_deep + "\\LIST"},
       deep_folder / "LIST"},
      {"a drive's current directory over 64 characters",
       deep_folder,
       {"c:*.TXT/F=LIST2"},
       deep_folder / "LIST2"},
  };
  for (const Case& c : cases) {
    testing::BinaryRun run = testing::RunVeltBinary(c.arguments, {.cwd = c.cwd});
    EXPECT_EQ(run.exit_code, 0) << c.label << run.output;
    EXPECT_NE(ReadHostFile(c.report).find("  NOTE    .TXT  31C3"), std::string::npos)
        << c.label << run.output;
  }
  // Nothing was written under a cut name.
  EXPECT_FALSE(fs::exists(deep_folder / std::string(64, 'R')));
}

// A folder name with a line end and a Ctrl-Z cannot forge or cut a listing
// written in it: the directory line shows "?" for them, and reading the
// listing back finds exactly its own rows.
TEST(WholeNamesTest, ControlCharactersOfFolderNamesAreShownAsQuestionMarks) {
  TempDir folder;
  const fs::path odd = folder.path() / "x\r\n  FORGED  .TXT  1234\r\n\x1ay";
  WriteFile(odd / "NOTE.TXT", "123456789");
  testing::BinaryRun listed = testing::RunVeltBinary({"*.TXT/F=LIST"}, {.cwd = odd});
  ASSERT_EQ(listed.exit_code, 0) << listed.output;
  std::string listing = ReadHostFile(odd / "LIST");
  EXPECT_NE(listing.find("x??  FORGED  .TXT  1234???y\r\n"), std::string::npos) << listing;
  testing::BinaryRun checked = testing::RunVeltBinary({"*.TXT/V=LIST/A/F=CHECK"}, {.cwd = odd});
  ASSERT_EQ(checked.exit_code, 0) << checked.output;
  std::string report = ReadHostFile(odd / "CHECK");
  EXPECT_EQ(report.find("FORGED  .TXT  ****"), std::string::npos) << report;
  EXPECT_NE(report.find("  NOTE    .TXT  31C3  31C3  Comparison OK"), std::string::npos) << report;
}

// Ctrl-C while the spooler finishes the print job ends the run with 255,
// never 0: here the spooler itself sends it, once it has read the job.
TEST(SpoolerTest, CtrlCWhileTheSpoolerFinishesEndsWith255) {
  TempDir folder;
  WriteFile(folder.path() / "NOTE.TXT", "123456789");
  WriteFile(folder.path() / "bin/lp",
            "#!/bin/sh\ncat > \"$(dirname \"$0\")/printed\"\nkill -INT $PPID\nsleep 0.3\nexit 0\n",
            fs::perms::owner_all);
  testing::BinaryRun run = testing::RunVeltBinary(
      {"*.TXT/F=LST:"},
      {.cwd = folder.path(), .extra_env = {"PATH=" + (folder.path() / "bin").string() + ":/bin"}});
  EXPECT_EQ(run.exit_code, 255) << run.output << run.error;
  EXPECT_NE(ReadHostFile(folder.path() / "bin/printed").find("NOTE    .TXT  31C3"),
            std::string::npos);
}

// ---------------------------------------------------------------------------
// Ctrl-C while nobody reads what the run writes

// A run of velt whose standard output nobody reads, and whose standard error
// goes to a file: a pipe, as `velt | less` with less at its prompt, or a
// terminal of its own (a pseudo-terminal whose other side is never read).
class UnreadRun {
 public:
  // without_threads: as an unprivileged user with no process to spare.
  UnreadRun(const fs::path& cwd, const std::string& arguments, const fs::path& error_file,
            bool without_threads, bool on_terminal) {
    int fds[2] = {-1, -1};
    std::string terminal;
    if (on_terminal) {
      fds[0] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (fds[0] < 0 || ::grantpt(fds[0]) != 0 || ::unlockpt(fds[0]) != 0) return;
      terminal = ::ptsname(fds[0]);
      if (without_threads) ::chmod(terminal.c_str(), 0666);
    } else if (::pipe2(fds, O_CLOEXEC) != 0) {
      return;
    }
    read_end_ = fds[0];
    const int error_fd = ::open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    std::vector<std::string> words = {VELT_BINARY, arguments};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
    // A sanitized build's settings (its suppressions) reach velt too.
    if (const char* tsan = std::getenv("TSAN_OPTIONS"))
      env.push_back(std::string("TSAN_OPTIONS=") + tsan);
    // The sanitizers' leak check at the end needs a thread of its own.
    if (without_threads) env.push_back("ASAN_OPTIONS=detect_leaks=0");
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const bool drop_rights = without_threads && ::geteuid() == 0;
    pid_ = ::fork();
    if (pid_ == 0) {
      // A session of its own: no controlling terminal but the one it opens.
      ::setsid();
      if (on_terminal) fds[1] = ::open(terminal.c_str(), O_RDWR);
      int null_fd = ::open("/dev/null", O_RDONLY);
      ::dup2(on_terminal ? fds[1] : null_fd, 0);
      ::dup2(fds[1], 1);
      ::dup2(error_fd, 2);
      ::signal(SIGINT, SIG_DFL);
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      if (drop_rights &&
          (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        ::_exit(126);
      }
      if (without_threads) {
        const rlimit one{1, 1};
        if (::setrlimit(RLIMIT_NPROC, &one) != 0) ::_exit(125);
      }
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    if (fds[1] >= 0) ::close(fds[1]);
    if (error_fd >= 0) ::close(error_fd);
  }
  ~UnreadRun() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (read_end_ >= 0) ::close(read_end_);
  }
  UnreadRun(const UnreadRun&) = delete;
  UnreadRun& operator=(const UnreadRun&) = delete;

  pid_t pid() const { return pid_; }
  // Polls until the run waits for the pipe to be read: it holds bytes, and
  // no more for 300 ms. False after the timeout.
  bool WaitUntilStalled(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int last = 0;
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
      int queued = 0;
      if (::ioctl(read_end_, FIONREAD, &queued) != 0) return false;
      const auto now = std::chrono::steady_clock::now();
      if (queued != last) {
        last = queued;
        since = now;
      } else if (queued > 0 && now - since >= std::chrono::milliseconds(300)) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The exit code once the run ends (-1: killed by a signal); nothing after
  // the timeout.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_ && std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int read_end_ = -1;
  std::optional<int> status_;
};

// Files enough that the screen (6,000 progress texts) and the report (6,000
// rows) fill a pipe, readable by the unprivileged user.
void WriteManyFiles(const fs::path& folder) {
  fs::permissions(folder, fs::perms::all);
  for (int i = 0; i < 6000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d.TXT", i);
    WriteFile(folder / name, "x",
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  }
  // A verification list for the report on the standard output.
  WriteFile(folder / "SUMS", "  F0000   .TXT  0000\r\n",
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
}

// Ctrl-C ends the run at once with 255 while its standard output takes
// nothing: with the screen there (written by a thread of its own, or by the
// run's thread where the host gives no thread), on a pipe or a terminal, and
// with the report there (the screen then on the standard error, which shows
// the "^C").
TEST(UnreadOutputTest, CtrlCEndsTheRunWhileNobodyReadsStandardOutput) {
  TempDir folder;
  WriteManyFiles(folder.path());
  struct Case {
    const char* what;
    const char* arguments;
    bool without_threads;
    bool on_terminal;
    bool caret_on_error;
  };
  const Case cases[] = {
      {"screen", "*.TXT/F=REPORT.LST", false, false, false},
      {"screen without threads", "*.TXT/F=REPORT.LST", true, false, false},
      {"terminal", "*.TXT/F=REPORT.LST", false, true, false},
      {"terminal without threads", "*.TXT/F=REPORT.LST", true, true, false},
      {"report", "*.TXT/V=SUMS/A/F=", false, false, true},
      {"report without threads", "*.TXT/V=SUMS/A/F=", true, false, true},
  };
  bool left_out = false;
  for (const Case& c : cases) {
    // The emulator needs a thread of its own to start.
    if (c.without_threads && !kEmulator.empty()) {
      left_out = true;
      continue;
    }
    SCOPED_TRACE(c.what);
    fs::remove(folder.path() / "REPORT.LST");  // the unprivileged user makes it anew
    TempDir control;
    const fs::path error_file = control.path() / "error";
    UnreadRun run(folder.path(), c.arguments, error_file, c.without_threads, c.on_terminal);
    ASSERT_GT(run.pid(), 0);
    ASSERT_TRUE(run.WaitUntilStalled()) << ReadHostFile(error_file);
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(run.pid(), SIGINT), 0);
    const std::optional<int> code = run.WaitForExit(std::chrono::seconds(5));
    const auto stopped_after = std::chrono::steady_clock::now() - signalled;
    ASSERT_TRUE(code.has_value()) << "still running 5 s after Ctrl-C";
    EXPECT_EQ(*code, 255) << ReadHostFile(error_file);
    EXPECT_LT(stopped_after, std::chrono::seconds(1));
    if (c.caret_on_error) {
      const std::string error = ReadHostFile(error_file);
      EXPECT_NE(error.find("^C\r\n"), std::string::npos) << error;
    }
  }
  if (left_out) {
    GTEST_SKIP() << "the runs without threads: " << kEmulator
                 << " stops with SIGABRT before velt starts where it has no thread for itself";
  }
}

// Ctrl-C ends the run at once with 255 while the spooler takes nothing of
// the print job, and the spooler that does not end is not waited for.
TEST(UnreadOutputTest, CtrlCEndsTheRunWhileTheSpoolerReadsNothing) {
  TempDir folder;
  WriteManyFiles(folder.path());
  TempDir spooler;
  const fs::path pid_file = spooler.path() / "pid";
  WriteFile(
      spooler.path() / "lp",
      "#!/bin/sh\necho $$ > " + ShellQuote(pid_file.string()) + "\nexec sleep 600 2>/dev/null\n",
      fs::perms::owner_all);
  testing::BinaryRunOptions options;
  options.cwd = folder.path();
  options.extra_env = {"PATH=" + spooler.path().string() + ":/usr/bin:/bin"};
  options.timeout_seconds = 20;
  std::chrono::steady_clock::time_point signalled{};
  options.on_output = [&](pid_t child, const std::string& output) {
    // The report goes to the spooler once the last file is shown.
    if (signalled == std::chrono::steady_clock::time_point{} &&
        output.find("6000. F5999.TXT") != std::string::npos) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      signalled = std::chrono::steady_clock::now();
      ::kill(child, SIGINT);
    }
  };
  testing::BinaryRun run = testing::RunVeltBinary({"*.TXT/F=LST:"}, options);
  const auto stopped_after = std::chrono::steady_clock::now() - signalled;
  if (WaitForFile(pid_file, std::chrono::seconds(1))) {
    ::kill(std::stoi(ReadHostFile(pid_file)), SIGKILL);
  }
  ASSERT_NE(signalled, std::chrono::steady_clock::time_point{}) << run.output << run.error;
  EXPECT_EQ(run.exit_code, 255) << run.output << run.error;
  EXPECT_NE(run.output.find("^C\r\n"), std::string::npos) << run.output;
  EXPECT_LT(stopped_after, std::chrono::seconds(5));
}

// Ctrl-C while the run waits for a listing on a standard input whose writer
// says nothing and stays ends the wait: "^C", and 255.
TEST(SilentInputTest, CtrlCWhileWaitingForAListingOnStandardInputEndsWith255) {
  TempDir folder;
  WriteFile(folder.path() / "A.DAT", "abc");
  testing::BinaryRunOptions options;
  options.cwd = folder.path();
  options.keep_input_open = true;
  options.timeout_seconds = 20;
  bool signalled = false;
  options.on_output = [&](pid_t child, const std::string& output) {
    // The banner comes once the command line is read; the wait for the
    // listing starts right after it.
    if (!signalled && output.find("VELT - Fast file CRC calculator") != std::string::npos) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      signalled = true;
      ::kill(child, SIGINT);
    }
  };
  testing::BinaryRun run = testing::RunVeltBinary({"*.DAT/V="}, options);
  ASSERT_TRUE(signalled) << run.output << run.error;
  EXPECT_EQ(run.exit_code, 255) << run.output << run.error;
  EXPECT_NE(run.output.find("^C\r\n"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Verifying..."), std::string::npos) << run.output;
}

}  // namespace
}  // namespace velt::e2e
