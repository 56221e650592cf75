// The screen on a POSIX host: the terminal, drawn as a DOS text screen, or
// standard output as a teletype when there is no terminal.
//
// Only POSIX code lives in this folder.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <utility>

#include "platform/posix/posix_host.h"
#include "platform/screen.h"

namespace velt {

namespace {

constexpr char kBell = 7;
constexpr char kBackspace = 8;
constexpr char kLineFeed = 10;
constexpr char kCarriageReturn = 13;
constexpr char kEscape = 27;

// Writes all of bytes; the first refusal of the host is kept in *fault.
void Emit(int fd, std::string_view bytes, int* fault) {
  int error = WriteFully(fd, bytes, false);
  if (error != 0 && *fault == 0) *fault = DosErrorFromErrno(error);
}

// What the screens write goes out with the cursor moves that came before
// it: a move and the text that follows it reach the host in one write, so a
// progress line costs one system call. Moves are never held back past the
// next text, key read, clearing or the end of the run.
void SendWithPending(int fd, std::string& pending, std::string_view bytes, int* fault) {
  if (pending.empty()) {
    if (!bytes.empty()) Emit(fd, bytes, fault);
    return;
  }
  pending += bytes;
  Emit(fd, pending, fault);
  pending.clear();
}

std::string Csi(int count, char final_byte) {
  return "\x1b[" + std::to_string(count) + final_byte;
}

// The terminal's settings as they were before the program changed them,
// for a signal that ends the process before the screen can put them back.
// Signal handlers can only reach them here.
volatile std::sig_atomic_t terminal_to_restore = -1;
struct termios terminal_settings_to_restore;

void RestoreTerminalAndDie(int signal_number) {
  int fd = terminal_to_restore;
  if (fd >= 0) ::tcsetattr(fd, TCSANOW, &terminal_settings_to_restore);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// The terminal as an 80 x 25 DOS screen. The screen keeps its own cursor
// and moves the terminal's relative to where it is, so a terminal of
// another size still shows the rows where the program put them.
//
// While the program runs, the terminal neither echoes nor edits lines: a
// DOS screen shows only what the program writes, so neither keys typed
// ahead nor the terminal's own "^C" land between the program's rows.
// Signals stay on, so Ctrl-C still reaches the break flag. The settings are
// put back by Restore, by the destructor, and by a signal that ends the
// process (SIGTERM, SIGHUP, SIGQUIT).
class TerminalScreen : public Screen {
 public:
  explicit TerminalScreen(int fd) : fd_(fd) {
    if (::tcgetattr(fd_, &saved_) != 0) return;
    struct termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    quiet.c_cc[VMIN] = 1;
    quiet.c_cc[VTIME] = 0;
    // Ctrl-Z is a key, as on DOS (the end of input typed at CON), rather
    // than a stop that would leave the terminal quiet under the shell.
    quiet.c_cc[VSUSP] = _POSIX_VDISABLE;
    terminal_settings_to_restore = saved_;
    terminal_to_restore = fd_;
    struct sigaction action = {};
    action.sa_handler = RestoreTerminalAndDie;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGTERM, SIGHUP, SIGQUIT}) {
      ::sigaction(signal_number, &action, nullptr);
    }
    changed_ = ::tcsetattr(fd_, TCSANOW, &quiet) == 0;
  }
  ~TerminalScreen() override {
    Restore();
    ::close(fd_);
  }

  void Write(std::string_view bytes) override {
    std::string& out = out_;
    out.clear();
    for (char c : bytes) {
      switch (c) {
        case kBell:
          out += c;
          break;
        case kBackspace:
          if (column_ > 1) {
            --column_;
            out += c;
          }
          break;
        case kLineFeed:
          // Down a row in the same column; the terminal may go back to its
          // first column on a line feed, so the column is set again.
          out += c;
          if (row_ < kScreenRows) ++row_;
          if (column_ != 1) out += Csi(column_, 'G');
          break;
        case kCarriageReturn:
          out += c;
          column_ = 1;
          break;
        default:
          AppendGlyph(out, c);
          if (++column_ > kScreenColumns) {
            out += "\r\n";
            column_ = 1;
            if (row_ < kScreenRows) ++row_;
          }
      }
    }
    Send(out);
  }

  void Clear() override {
    Send("\x1b[H\x1b[2J");
    column_ = 1;
    row_ = 1;
  }

  int CursorRow() const override { return row_; }
  int CursorColumn() const override { return column_; }

  void MoveCursor(int column, int row) override {
    column = std::clamp(column, 1, kScreenColumns);
    row = std::clamp(row, 1, kScreenRows);
    std::string out;
    if (row < row_) out += Csi(row_ - row, 'A');
    if (row > row_) out += Csi(row - row_, 'B');
    out += Csi(column, 'G');
    pending_ += out;
    column_ = column;
    row_ = row;
  }

  void ClearToEndOfRow() override { pending_ += "\x1b[K"; }

  // One key; the terminal does not echo it (see above).
  bool ReadKey(char& key) override {
    Send({});
    if (typed_.empty()) {
      char bytes[64];
      ssize_t count;
      for (;;) {
        count = ::read(fd_, bytes, sizeof bytes);
        if (count >= 0 || errno != EINTR) break;
        if (BreakPending()) return false;
      }
      if (count <= 0) {
        typed_.push_back(kCarriageReturn);
      } else if (bytes[0] == kEscape) {
        // A key that sends a sequence (an arrow, a function key) arrives in
        // one piece and counts as one key.
        typed_.push_back(kEscape);
      } else {
        // Keys typed ahead or pasted arrive together; each is one key.
        typed_.append(bytes, static_cast<std::size_t>(count));
      }
    }
    key = typed_.front();
    typed_.erase(0, 1);
    if (key == kLineFeed) key = kCarriageReturn;  // Enter, as DOS reports it
    if (key == 127) key = kBackspace;
    return true;
  }

  void Restore() override {
    Send({});
    if (!changed_) return;
    ::tcsetattr(fd_, TCSANOW, &saved_);
    changed_ = false;
    terminal_to_restore = -1;
  }

  int TakeWriteFault() override { return std::exchange(fault_, 0); }

 private:
  int fd_;
  int column_ = 1;
  int row_ = 1;
  int fault_ = 0;
  bool changed_ = false;
  struct termios saved_ = {};
  void Send(std::string_view bytes) { SendWithPending(fd_, pending_, bytes, &fault_); }
  std::string pending_;
  std::string out_;    // what one Write sends, kept to save an allocation per write
  std::string typed_;  // keys read from the terminal and not yet taken
};

// A descriptor with no terminal behind it, written as a teletype: text goes
// out as written, with glyphs for control bytes; what a teletype cannot do
// (clear, move the cursor) becomes at most a line end.
class TeletypeScreen : public Screen {
 public:
  explicit TeletypeScreen(int fd) : fd_(fd) {}

  void Write(std::string_view bytes) override {
    std::string& out = out_;
    out.clear();
    for (char c : bytes) {
      switch (c) {
        case kBell:
          out += c;
          break;
        case kBackspace:
          out += c;
          if (column_ > 1) --column_;
          break;
        case kLineFeed:
          out += c;
          column_ = 1;
          if (row_ < kScreenRows) ++row_;
          break;
        case kCarriageReturn:
          out += c;
          column_ = 1;
          break;
        default:
          AppendGlyph(out, c);
          ++column_;
      }
    }
    Send(out);
  }

  void Clear() override {
    EndLine();
    row_ = 1;
  }

  int CursorRow() const override { return row_; }
  int CursorColumn() const override { return std::min(column_, kScreenColumns); }

  void MoveCursor(int column, int row) override {
    if (column == 1 && row == row_) EndLine();
  }

  void ClearToEndOfRow() override {}

  bool ReadKey(char& key) override {
    Send({});
    // No keyboard: as if a key was pressed. Ctrl-Z, so that reading the
    // console as a file finds its end at once.
    key = 26;
    return true;
  }

  void Restore() override { Send({}); }

  int TakeWriteFault() override { return std::exchange(fault_, 0); }

 private:
  void EndLine() {
    if (column_ == 1) return;
    pending_ += "\r\n";
    column_ = 1;
    if (row_ < kScreenRows) ++row_;
  }

  int fd_;
  int column_ = 1;
  int row_ = 1;
  int fault_ = 0;
  void Send(std::string_view bytes) { SendWithPending(fd_, pending_, bytes, &fault_); }
  std::string pending_;
  std::string out_;  // what one Write sends, kept to save an allocation per write
};

}  // namespace

std::unique_ptr<Screen> OpenTerminalScreen() {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (!::isatty(fd)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<TerminalScreen>(fd);
}

std::unique_ptr<Screen> MakeTeletypeScreen(int fd) {
  return std::make_unique<TeletypeScreen>(fd);
}

}  // namespace velt
