// The screen on a POSIX host: the terminal, drawn as a DOS text screen, or
// a descriptor written as a teletype (teletype_screen.h) when standard
// output is no terminal; both gather what they write.
//
// Only POSIX code lives in this folder.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>
#include <utility>

#include "platform/posix/posix_host.h"
#include "platform/posix/posix_stream_writer.h"
#include "platform/posix/posix_thread.h"
#include "platform/screen.h"
#include "platform/screen_interpreter.h"
#include "platform/teletype_screen.h"

namespace velt {

namespace {

// What a screen sends gathers here and is written when 32 KiB have
// gathered, 50 ms after the oldest of it came, and whenever the screen asks
// (before a key read, at the end): a folder of many small files costs a few
// writes to the host, not one per progress text. The bytes are the same.
//
// The late writes are a thread's of its own. Where the host gives no thread,
// what is 50 ms old is written at the next screen operation instead.
//
// No write is made under the lock: a reader that takes nothing (a pager at
// its prompt) holds up the write, never the screen operations of the run,
// which only wait, when 32 KiB are waiting to be written, for the write
// before them. Once a Ctrl-C has come the run is ending: no write and no
// wait waits for the reader any more, and what the descriptor does not take
// at once is dropped.
//
// A descriptor that gives EIO or ENXIO is a terminal that went away: from
// then on nothing is written and nothing is a fault, so the run can finish
// its report. Any other refusal is kept for TakeFault.
class GatheredOutput : public ScreenSink {
 public:
  static constexpr std::size_t kLimit = 32 * 1024;
  static constexpr std::chrono::milliseconds kDelay{50};
  // How long, once a Ctrl-C has come, a write waits for the one before it.
  static constexpr std::chrono::milliseconds kBrokenWait{250};

  explicit GatheredOutput(int fd)
      : writer_fd_(fd),
        // A Ctrl-C that is still pending came before: it ends this run too.
        breaks_before_(BreakCount() - (BreakPending() ? 1 : 0)) {
    writer_.Start([this] { WriteLater(); });
  }
  ~GatheredOutput() override {
    if (writer_.Running()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
      }
      changed_.notify_all();
      writer_.Join();
    }
    Flush();
  }
  GatheredOutput(const GatheredOutput&) = delete;
  GatheredOutput& operator=(const GatheredOutput&) = delete;

  void Add(std::string_view bytes) override {
    if (bytes.empty()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    const bool alone = !writer_.Running();
    const auto now = alone || pending_.empty() ? std::chrono::steady_clock::now()
                                               : std::chrono::steady_clock::time_point{};
    if (pending_.empty()) {
      oldest_ = now;
      changed_.notify_all();
    }
    pending_ += bytes;
    if (pending_.size() >= kLimit || (alone && now - oldest_ >= kDelay)) WriteOut(lock);
  }
  void Flush() override {
    std::unique_lock<std::mutex> lock(mutex_);
    WriteOut(lock);
  }
  // Asked after every screen operation: a look without the lock first.
  int TakeFault() override {
    if (fault_.load(std::memory_order_relaxed) == 0) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    return fault_.exchange(0, std::memory_order_relaxed);
  }
  bool Gone() {
    std::lock_guard<std::mutex> lock(mutex_);
    return gone_;
  }

 private:
  // A Ctrl-C came since the output was made: the run is ending.
  bool Broken() const { return BreakCount() != breaks_before_; }

  // Writes what has gathered, on the calling thread, once the write of the
  // other thread before it is done. The lock is let go for the write.
  void WriteOut(std::unique_lock<std::mutex>& lock) {
    std::chrono::steady_clock::time_point broken_at{};
    while (writing_) {
      if (Broken()) {
        // The other write gives up within kDelay; one that the host holds
        // up all the same is not waited for.
        const auto now = std::chrono::steady_clock::now();
        if (broken_at == std::chrono::steady_clock::time_point{}) broken_at = now;
        if (now - broken_at >= kBrokenWait) return;
      }
      changed_.wait_for(lock, kDelay);
    }
    if (pending_.empty()) return;
    writing_ = true;
    sending_.swap(pending_);
    const bool gone = gone_;
    lock.unlock();
    const int error = gone ? 0 : writer_fd_.Write(sending_, [this] { return Broken(); });
    sending_.clear();
    lock.lock();
    writing_ = false;
    if (error == EIO || error == ENXIO) {
      gone_ = true;
    } else if (error > 0 && fault_.load(std::memory_order_relaxed) == 0) {
      fault_.store(DosErrorFromErrno(error), std::memory_order_relaxed);
    }
    changed_.notify_all();
  }

  void WriteLater() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      if (pending_.empty() || writing_) {
        changed_.wait(lock);
      } else if (changed_.wait_until(lock, oldest_ + kDelay) == std::cv_status::timeout) {
        WriteOut(lock);
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;  // something gathered, a write ended, or stop
  std::string pending_;
  std::string sending_;  // what the write under way sends; only its writer touches it
  std::chrono::steady_clock::time_point oldest_;
  // Never waits in the host, where only a signal, which the writer thread
  // does not take, would wake it.
  StreamWriter writer_fd_;
  const unsigned breaks_before_;
  // Set under the mutex; read without it only to see that it is 0. A fault
  // that the writer thread meets is thus seen by the next check after it.
  std::atomic<int> fault_ = 0;
  bool gone_ = false;
  bool writing_ = false;
  bool stop_ = false;
  HostThread writer_;  // last: it goes first, before what it uses
};

std::string Csi(int count, char final_byte) {
  return "\x1b[" + std::to_string(count) + final_byte;
}

// ---------------------------------------------------------------------------
// The terminal's modes, shared with the signal handlers
//
// While the program runs in the terminal's foreground, the terminal neither
// echoes nor edits lines: a DOS screen shows only what the program writes,
// so neither keys typed ahead nor the terminal's own "^C" land between the
// program's rows. A run in the background never changes the modes (that
// would stop it); it takes them on when it needs a key or comes to the
// foreground. They are put back on every way out: at the end, before a stop
// (SIGTSTP), and before any signal that ends the process; and only from the
// foreground, so that putting them back never stops the process again.
// Coming back to the foreground (SIGCONT) also asks for the screen to be
// drawn again, and a signal that ends the process ends the cursor's row.

volatile std::sig_atomic_t terminal_fd = -1;
volatile std::sig_atomic_t quiet_applied = 0;
struct termios shell_modes;  // as the run found them
struct termios quiet_modes;
// Set when the run comes back to the foreground (SIGCONT): the shell may
// have written over the screen, which the program's own thread then draws
// again at its next screen operation or while it waits for a key.
volatile std::sig_atomic_t draw_again = 0;
// Whether the cursor stands behind text on its row, kept by the screen at
// every operation: a signal that ends the process then ends the row first,
// as the run's own end does, so that the shell's word for the signal
// ("Terminated") starts a row of its own.
volatile std::sig_atomic_t row_begun = 0;
// The terminal, for that row end: a descriptor that never waits, since a
// terminal held by Ctrl-S must not keep the process from ending.
volatile std::sig_atomic_t row_end_fd = -1;

bool InForeground(int fd) {
  return ::tcgetpgrp(fd) == ::getpgrp();
}

void ApplyQuietModes() {
  int fd = terminal_fd;
  if (fd < 0 || quiet_applied || !InForeground(fd)) return;
  if (::tcsetattr(fd, TCSANOW, &quiet_modes) == 0) quiet_applied = 1;
}

void RestoreShellModes() {
  int fd = terminal_fd;
  if (fd < 0 || !quiet_applied) return;
  if (InForeground(fd)) ::tcsetattr(fd, TCSANOW, &shell_modes);
  quiet_applied = 0;
}

// Signals whose default action ends the process.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2,
                                  SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ};

void EndBegunRow() {
  int fd = row_end_fd;
  if (fd < 0 || !row_begun || !InForeground(fd)) return;
  if (::write(fd, "\r\n", 2) == 2) row_begun = 0;
}

extern "C" void RestoreAndEnd(int signal_number) {
  int saved_errno = errno;
  EndBegunRow();
  RestoreShellModes();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);  // delivered, by default, when the handler returns
  errno = saved_errno;
}

void Install(int signal_number, void (*handler)(int));

extern "C" void RestoreAndStop(int signal_number) {
  int saved_errno = errno;
  RestoreShellModes();
  ::signal(signal_number, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  ::raise(signal_number);  // stops here; SIGCONT goes on
  Install(signal_number, RestoreAndStop);
  errno = saved_errno;
}

extern "C" void QuietAgain(int) {
  int saved_errno = errno;
  int fd = terminal_fd;
  if (fd >= 0 && InForeground(fd)) draw_again = 1;
  ApplyQuietModes();
  errno = saved_errno;
}

// Installs a handler, unless the signal was ignored when the program
// started (nohup, the background jobs of a script): that stays ignored.
void Install(int signal_number, void (*handler)(int)) {
  struct sigaction current {};
  if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // a waiting read is interrupted, so the program looks again
  ::sigaction(signal_number, &action, nullptr);
}

// ---------------------------------------------------------------------------
// The terminal

// The terminal as an 80 x 25 DOS screen. The screen keeps its own cursor
// and moves the terminal's relative to where it is, so a terminal of
// another size still shows the rows where the program put them. It keeps
// what each cell holds too, so that it can draw the screen again when the
// run comes back to the foreground. Signals stay on, so Ctrl-C still
// reaches the break flag; Ctrl-Z is a key, as on DOS (the end of input
// typed at CON).
class TerminalScreen : public Screen, private ScreenDrawing {
 public:
  explicit TerminalScreen(int fd) : fd_(fd), output_(fd) {
    if (::tcgetattr(fd_, &shell_modes) != 0) return;
    quiet_modes = shell_modes;
    quiet_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    quiet_modes.c_cc[VMIN] = 1;
    quiet_modes.c_cc[VTIME] = 0;
    quiet_modes.c_cc[VSUSP] = _POSIX_VDISABLE;
    quiet_applied = 0;
    draw_again = 0;
    row_begun = 0;
    row_end_fd_ = OpenRowEnd(fd_);
    row_end_fd = row_end_fd_;
    terminal_fd = fd_;
    for (int signal_number : kEndingSignals) Install(signal_number, RestoreAndEnd);
    Install(SIGTSTP, RestoreAndStop);
    Install(SIGCONT, QuietAgain);
    ApplyQuietModes();
  }
  ~TerminalScreen() override {
    Restore();
    terminal_fd = -1;
    row_end_fd = -1;
    if (row_end_fd_ >= 0) ::close(row_end_fd_);
    ::close(fd_);
  }

  void Write(std::string_view bytes) override {
    DrawAgainIfBack();
    out_.clear();
    screen_.Write(bytes, *this);
    Send();
  }

  void Clear() override {
    out_.clear();
    screen_.Clear(*this);
    Send();
  }

  int CursorRow() const override { return screen_.Row(); }
  int CursorColumn() const override { return screen_.Column(); }

  void MoveCursor(int column, int row) override {
    DrawAgainIfBack();
    out_.clear();
    screen_.MoveCursor(column, row, *this);
    Send();
  }

  void ClearToEndOfRow() override {
    DrawAgainIfBack();
    out_.clear();
    screen_.ClearToEndOfRow(*this);
    Send();
  }

  // One key; the terminal does not echo it (see above).
  bool ReadKey(char& key) override {
    DrawAgainIfBack();
    output_.Flush();
    ApplyQuietModes();  // a run started in the background may be in front now
    if (typed_.empty()) {
      char bytes[64];
      ssize_t count = -1;
      while (!output_.Gone()) {
        count = ::read(fd_, bytes, sizeof bytes);
        if (count >= 0 || errno != EINTR) break;
        if (BreakPending()) return false;
        ApplyQuietModes();
        // Back from a stop: the screen as it stood, before the wait goes on.
        if (DrawAgainIfBack()) output_.Flush();
      }
      if (count <= 0) {
        // The terminal went away (or gives nothing): as if Enter was pressed.
        typed_.push_back(kCarriageReturn);
      } else if (bytes[0] == kEscape) {
        // A key that sends a sequence (an arrow, a function key) arrives in
        // one piece and counts as one key.
        typed_.push_back(kEscape);
      } else {
        // Keys typed ahead or pasted arrive together; each is one key.
        TakeTyped(std::string_view(bytes, static_cast<std::size_t>(count)));
        if (typed_.empty()) return false;
      }
    }
    key = typed_.front();
    typed_.erase(0, 1);
    if (key == kLineFeed) key = kCarriageReturn;  // Enter, as DOS reports it
    if (key == 127) key = kBackspace;
    return true;
  }

  void Flush() override { output_.Flush(); }

  void Restore() override {
    output_.Flush();
    RestoreShellModes();
  }

  int TakeWriteFault() override { return output_.TakeFault(); }

 private:
  // A descriptor of the terminal for the row end that a signal writes: a
  // description of its own, so that it can be kept from waiting without
  // changing the one the shell shares. None when the terminal has no name
  // or no descriptor is left; the row is then left as it is.
  static int OpenRowEnd(int fd) {
    char name[256];
    if (::ttyname_r(fd, name, sizeof name) != 0) return -1;
    return ::open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }

  // Keys read from the terminal. A Ctrl-C among them is the break, as the
  // terminal's own interrupt is, when the terminal hands it over as a key
  // (its signals off): the keys before it are still keys, and the break is
  // pending before the first of them is taken; what follows it is dropped.
  void TakeTyped(std::string_view bytes) {
    const std::size_t break_at = bytes.find(kCtrlC);
    typed_.append(bytes.substr(0, break_at));
    if (break_at != std::string_view::npos) ::raise(SIGINT);
  }

  // The terminal's side of the screen, in escape sequences gathered in out_.
  void PutText(int, int, std::string_view bytes) override {
    for (char c : bytes) AppendGlyph(out_, c);
  }
  void Ring() override { out_ += kBell; }
  void BackUp(int, int) override { out_ += kBackspace; }
  void ReturnToColumnOne(int) override { out_ += kCarriageReturn; }
  // The terminal may go back to its first column on a line feed, so the
  // column is set again.
  void FeedLine(int column, int) override {
    out_ += kLineFeed;
    if (column != 1) out_ += Csi(column, 'G');
  }
  void Wrap(int) override { out_ += "\r\n"; }
  void ClearScreen() override { out_ += "\x1b[H\x1b[2J"; }
  void PlaceCursor(int, int from_row, int column, int row) override {
    if (row < from_row) out_ += Csi(from_row - row, 'A');
    if (row > from_row) out_ += Csi(row - from_row, 'B');
    out_ += Csi(column, 'G');
  }
  void ClearRowFrom(int, int) override { out_ += "\x1b[K"; }

  // Sends what the last operation drew, and notes for the signals whether
  // the cursor now stands behind text on its row.
  void Send() {
    output_.Add(out_);
    row_begun = screen_.Column() != 1;
  }

  // Draws the screen again when the run has come back to the foreground
  // since it last looked: the terminal cleared, the rows as they stand, the
  // cursor where it was. Returns whether it drew.
  bool DrawAgainIfBack() {
    if (!draw_again) return false;
    draw_again = 0;
    std::string out = "\x1b[H\x1b[2J";
    const int cursor_row = screen_.Row();
    // Down to the last row that holds text or the cursor's row, whichever
    // comes later: a shorter terminal then scrolls no more than it must.
    int last_row = cursor_row;
    for (int row = kScreenRows; row > cursor_row; --row) {
      if (screen_.Cells(row).find_first_not_of(' ') != std::string_view::npos) {
        last_row = row;
        break;
      }
    }
    for (int row = 1; row <= last_row; ++row) {
      if (row > 1) out += "\r\n";
      std::string_view cells = screen_.Cells(row);
      std::size_t end = cells.find_last_not_of(' ');
      if (end == std::string_view::npos) continue;
      for (char c : cells.substr(0, end + 1)) AppendGlyph(out, c);
    }
    if (last_row > cursor_row) out += Csi(last_row - cursor_row, 'A');
    out += Csi(screen_.Column(), 'G');
    output_.Add(out);
    return true;
  }

  int fd_;
  int row_end_fd_ = -1;
  ScreenInterpreter screen_;
  GatheredOutput output_;
  std::string out_;    // what one operation sends, kept to save an allocation per write
  std::string typed_;  // keys read from the terminal and not yet taken
};

// Whether two descriptors are the same terminal.
bool SameTerminal(int a, int b) {
  struct stat first, second;
  return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_rdev == second.st_rdev &&
         S_ISCHR(first.st_mode) && S_ISCHR(second.st_mode);
}

}  // namespace

std::unique_ptr<Screen> OpenTerminalScreen(int stdout_fd) {
  if (!::isatty(stdout_fd)) return nullptr;
  // Keys come from the same terminal: its controlling device when that is
  // the one standard output shows, else standard output itself.
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0 && !SameTerminal(fd, stdout_fd)) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) fd = ::fcntl(stdout_fd, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return nullptr;
  return std::make_unique<TerminalScreen>(fd);
}

std::unique_ptr<Screen> MakeTeletypeScreen(int fd, bool held) {
  return std::make_unique<TeletypeScreen>(std::make_unique<GatheredOutput>(fd), held);
}

void ReleaseTeletypeScreen(Screen& teletype, int fd) {
  static_cast<TeletypeScreen&>(teletype).Release(fd >= 0 ? std::make_unique<GatheredOutput>(fd)
                                                         : nullptr);
}

}  // namespace velt
