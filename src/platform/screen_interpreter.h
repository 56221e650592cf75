// The DOS text screen's rule for what is written to it, in one place for
// every host's screen: the cursor's column and row, the bytes 7, 8, 10 and
// 13, the move to the next row after column 80, the scroll below row 25,
// and what each of the 25 x 80 cells holds. How the screen is drawn on the
// host is the business of a ScreenDrawing, which the interpreter tells what
// happened, in order.
//
// The rule: 7 rings and moves nothing; 8 moves one column back, and does
// nothing in column 1; 10 moves down a row in the same column; 13 moves to
// column 1; every other byte is drawn in the cursor's cell and the cursor
// moves one column on, from column 80 to column 1 of the next row. Moving
// down from row 25 scrolls the screen up by a row, with an empty row at the
// bottom.
#ifndef VELT_PLATFORM_SCREEN_INTERPRETER_H_
#define VELT_PLATFORM_SCREEN_INTERPRETER_H_

#include <string>
#include <string_view>

namespace velt {

// What a host does to show the screen. Columns and rows count from 1; each
// call gives the cursor as it is after the change.
class ScreenDrawing {
 public:
  virtual ~ScreenDrawing() = default;
  // Bytes drawn as their glyphs in the cells of one row, the first of them
  // at first_column; the cursor stands behind the last.
  virtual void PutText(int first_column, int row, std::string_view bytes) = 0;
  virtual void Ring() = 0;
  // One column back (byte 8), never from column 1.
  virtual void BackUp(int column, int row) = 0;
  // To column 1 of the same row (byte 13).
  virtual void ReturnToColumnOne(int row) = 0;
  // Down a row in the same column (byte 10); at row 25 the screen scrolled.
  virtual void FeedLine(int column, int row) = 0;
  // Past column 80, to column 1 of the next row; at row 25 the screen
  // scrolled.
  virtual void Wrap(int row) = 0;
  // Every cell blank, the cursor at column 1 of row 1.
  virtual void ClearScreen() = 0;
  virtual void PlaceCursor(int from_column, int from_row, int column, int row) = 0;
  // The cursor's cell and those right of it on its row blank.
  virtual void ClearRowFrom(int column, int row) = 0;
};

// The screen's state, a value; each operation tells drawing what it did.
class ScreenInterpreter {
 public:
  ScreenInterpreter();

  void Write(std::string_view bytes, ScreenDrawing& drawing);
  void Clear(ScreenDrawing& drawing);
  // To a column and row, each brought into the screen.
  void MoveCursor(int column, int row, ScreenDrawing& drawing);
  void ClearToEndOfRow(ScreenDrawing& drawing);

  int Column() const { return column_; }
  int Row() const { return row_; }
  // The 80 bytes that row holds (1 to 25).
  std::string_view Cells(int row) const;

 private:
  void NextRow();

  int column_ = 1;
  int row_ = 1;
  std::string cells_;  // row by row, the DOS bytes
};

}  // namespace velt

#endif  // VELT_PLATFORM_SCREEN_INTERPRETER_H_
