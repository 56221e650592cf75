#include "platform/posix/posix_terminal_screen.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "platform/posix/posix_host.h"
#include "platform/posix/posix_terminal_modes.h"

namespace velt {

namespace {

std::string Csi(int count, char final_byte) {
  return "\x1b[" + std::to_string(count) + final_byte;
}

}  // namespace

TerminalScreen::TerminalScreen(int fd) : fd_(fd), output_(fd) {
  row_end_fd_ = TakeOnTerminal(fd_);
}

TerminalScreen::~TerminalScreen() {
  Restore();
  LetGoOfTerminal();
  if (row_end_fd_ >= 0) ::close(row_end_fd_);
  ::close(fd_);
}

void TerminalScreen::Write(std::string_view bytes) {
  DrawAgainIfBack();
  out_.clear();
  screen_.Write(bytes, *this);
  Send();
}

void TerminalScreen::Clear() {
  out_.clear();
  screen_.Clear(*this);
  Send();
}

void TerminalScreen::MoveCursor(int column, int row) {
  DrawAgainIfBack();
  out_.clear();
  screen_.MoveCursor(column, row, *this);
  Send();
}

void TerminalScreen::ClearToEndOfRow() {
  DrawAgainIfBack();
  out_.clear();
  screen_.ClearToEndOfRow(*this);
  Send();
}

bool TerminalScreen::ReadKey(char& key) {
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

void TerminalScreen::Flush() {
  output_.Flush();
}

void TerminalScreen::Restore() {
  output_.Flush();
  RestoreShellModes();
}

int TerminalScreen::TakeWriteFault() {
  return output_.TakeFault();
}

void TerminalScreen::TakeTyped(std::string_view bytes) {
  const std::size_t break_at = bytes.find(kCtrlC);
  typed_.append(bytes.substr(0, break_at));
  if (break_at != std::string_view::npos) ::raise(SIGINT);
}

void TerminalScreen::PutText(int, int, std::string_view bytes) {
  for (char c : bytes) AppendGlyph(out_, c);
}

void TerminalScreen::Ring() {
  out_ += kBell;
}

void TerminalScreen::BackUp(int, int) {
  out_ += kBackspace;
}

void TerminalScreen::ReturnToColumnOne(int) {
  out_ += kCarriageReturn;
}

void TerminalScreen::FeedLine(int column, int) {
  out_ += kLineFeed;
  if (column != 1) out_ += Csi(column, 'G');
}

void TerminalScreen::Wrap(int) {
  out_ += "\r\n";
}

void TerminalScreen::ClearScreen() {
  out_ += "\x1b[H\x1b[2J";
}

void TerminalScreen::PlaceCursor(int, int from_row, int column, int row) {
  if (row < from_row) out_ += Csi(from_row - row, 'A');
  if (row > from_row) out_ += Csi(row - from_row, 'B');
  out_ += Csi(column, 'G');
}

void TerminalScreen::ClearRowFrom(int, int) {
  out_ += "\x1b[K";
}

void TerminalScreen::Send() {
  output_.Add(out_);
  NoteRowBegun(screen_.Column() != 1);
}

bool TerminalScreen::DrawAgainIfBack() {
  if (!TakeDrawAgain()) return false;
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

}  // namespace velt
