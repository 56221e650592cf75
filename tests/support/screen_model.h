// An 80 x 25 DOS text screen in memory, for tests: rows, cursor, the keys
// read and what the screen showed at each key read.
#ifndef VELT_TESTS_SUPPORT_SCREEN_MODEL_H_
#define VELT_TESTS_SUPPORT_SCREEN_MODEL_H_

#include <deque>
#include <string>
#include <vector>

#include "platform/screen.h"
#include "platform/screen_interpreter.h"

namespace velt::testing {

// The screen follows the DOS screen's own rule (screen_interpreter.h).
class ScreenModel : public Screen, private ScreenDrawing {
 public:
  void Write(std::string_view bytes) override;
  void Clear() override;
  int CursorRow() const override { return screen_.Row(); }
  int CursorColumn() const override { return screen_.Column(); }
  void MoveCursor(int column, int row) override;
  void ClearToEndOfRow() override;
  bool ReadKey(char& key) override;
  int TakeWriteFault() override;

  // Row r (1 to 25) without its trailing blanks.
  std::string Row(int r) const;
  // All rows, trailing blanks and trailing empty rows dropped.
  std::vector<std::string> Rows() const;

  // Keys that ReadKey returns, in order; when none are left it returns 'x'.
  // A '\x03' makes ReadKey report a Ctrl-C.
  std::deque<char> keys;
  // What the screen showed (Rows()) at each key read, in order.
  std::vector<std::vector<std::string>> shown_at_key;
  int clears = 0;
  int bells = 0;
  // Every byte written, in order, for byte-exact checks.
  std::string written;
  // When set, every write, clearing and cursor move from now on is refused
  // with this DOS error code, as a host whose screen went away refuses it.
  int refuse_writes_with = 0;

 private:
  // Only the bell leaves a trace besides the cells and the cursor.
  void PutText(int, int, std::string_view) override {}
  void Ring() override { ++bells; }
  void BackUp(int, int) override {}
  void ReturnToColumnOne(int) override {}
  void FeedLine(int, int) override {}
  void Wrap(int) override {}
  void ClearScreen() override {}
  void PlaceCursor(int, int, int, int) override {}
  void ClearRowFrom(int, int) override {}

  bool Refused();  // records the refusal of an operation
  ScreenInterpreter screen_;
  int fault_ = 0;
};

}  // namespace velt::testing

#endif  // VELT_TESTS_SUPPORT_SCREEN_MODEL_H_
