// The terminal on a POSIX host, drawn as a DOS text screen.
//
// Only POSIX code lives in this folder.
#ifndef VELT_PLATFORM_POSIX_POSIX_TERMINAL_SCREEN_H_
#define VELT_PLATFORM_POSIX_POSIX_TERMINAL_SCREEN_H_

#include <string>
#include <string_view>

#include "platform/posix/posix_gathered_output.h"
#include "platform/screen.h"
#include "platform/screen_interpreter.h"

namespace velt {

// The terminal as an 80 x 25 DOS screen. The screen keeps its own cursor
// and moves the terminal's relative to where it is, so a terminal of
// another size still shows the rows where the program put them. It keeps
// what each cell holds too, so that it can draw the screen again when the
// run comes back to the foreground. Signals stay on, so Ctrl-C still
// reaches the break flag; Ctrl-Z is a key, as on DOS (the end of input
// typed at CON).
class TerminalScreen : public Screen, private ScreenDrawing {
 public:
  explicit TerminalScreen(int fd);
  ~TerminalScreen() override;

  void Write(std::string_view bytes) override;
  void Clear() override;
  int CursorRow() const override { return screen_.Row(); }
  int CursorColumn() const override { return screen_.Column(); }
  void MoveCursor(int column, int row) override;
  void ClearToEndOfRow() override;
  // One key; the terminal does not echo it (posix_terminal_modes.h).
  bool ReadKey(char& key) override;
  void Flush() override;
  void Restore() override;
  int TakeWriteFault() override;

 private:
  // Keys read from the terminal. A Ctrl-C among them is the break, as the
  // terminal's own interrupt is, when the terminal hands it over as a key
  // (its signals off): the keys before it are still keys, and the break is
  // pending before the first of them is taken; what follows it is dropped.
  void TakeTyped(std::string_view bytes);

  // The terminal's side of the screen, in escape sequences gathered in out_.
  void PutText(int, int, std::string_view bytes) override;
  void Ring() override;
  void BackUp(int, int) override;
  void ReturnToColumnOne(int) override;
  // The terminal may go back to its first column on a line feed, so the
  // column is set again.
  void FeedLine(int column, int) override;
  void Wrap(int) override;
  void ClearScreen() override;
  void PlaceCursor(int, int from_row, int column, int row) override;
  void ClearRowFrom(int, int) override;

  // Sends what the last operation drew, and notes for the signals whether
  // the cursor now stands behind text on its row.
  void Send();

  // Draws the screen again when the run has come back to the foreground
  // since it last looked: the terminal cleared, the rows as they stand, the
  // cursor where it was. Returns whether it drew.
  bool DrawAgainIfBack();

  int fd_;
  int row_end_fd_ = -1;
  ScreenInterpreter screen_;
  GatheredOutput output_;
  std::string out_;    // what one operation sends, kept to save an allocation per write
  std::string typed_;  // keys read from the terminal and not yet taken
};

}  // namespace velt

#endif  // VELT_PLATFORM_POSIX_POSIX_TERMINAL_SCREEN_H_
