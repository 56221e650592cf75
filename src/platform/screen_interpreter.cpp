/*
 * Applies DOS bytes to a grid of cells and a cursor, and passes each effect on to a drawing. Write
 * splits its input into single control bytes and runs of drawn bytes that fit the current row.
 * Cells and cursor change before the drawing is told, and between calls the cursor stays inside
 * the screen, which the cell arithmetic relies on.
 */
#include "platform/screen_interpreter.h"

#include <algorithm>

#include "platform/screen.h"

namespace velt {

namespace {

constexpr std::size_t kCells = kScreenRows * kScreenColumns;

// Whether a byte is drawn in a cell, rather than acting on the cursor.
bool IsDrawn(char c) {
  return static_cast<unsigned char>(c) > kCarriageReturn ||
         (c != kBell && c != kBackspace && c != kLineFeed && c != kCarriageReturn);
}

std::size_t CellIndex(int column, int row) {
  // Column 1 of row 1 is cell 0; column 80 of row 25 is 24 * 80 + 79 = 1999, the last.
  return static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1);
}

}  // namespace

ScreenInterpreter::ScreenInterpreter() : cells_(kCells, ' ') {}

void ScreenInterpreter::Write(std::string_view bytes, ScreenDrawing& drawing) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    switch (bytes[i]) {
      case kBell:
        drawing.Ring();
        ++i;
        continue;
      case kBackspace:
        if (column_ > 1) {
          --column_;
          drawing.BackUp(column_, row_);
        }
        ++i;
        continue;
      case kLineFeed:
        NextRow();
        drawing.FeedLine(column_, row_);
        ++i;
        continue;
      case kCarriageReturn:
        column_ = 1;
        drawing.ReturnToColumnOne(row_);
        ++i;
        continue;
      default:
        break;
    }
    // The bytes drawn from here, as far as the row goes.
    const std::size_t room = static_cast<std::size_t>(kScreenColumns - column_ + 1);
    // The byte at i is known to be drawn, so a run is never empty. At column 78 room is 3, and
    // five letters become runs of 3 and 2.
    std::size_t end = i + 1;
    while (end < bytes.size() && end - i < room && IsDrawn(bytes[end])) ++end;
    const std::string_view run = bytes.substr(i, end - i);
    cells_.replace(CellIndex(column_, row_), run.size(), run);
    const int first_column = column_;
    column_ += static_cast<int>(run.size());
    drawing.PutText(first_column, row_, run);
    // A full row leaves the cursor at 81 only until here; filling row 25 scrolls at once, even
    // when no byte follows.
    if (column_ > kScreenColumns) {
      column_ = 1;
      NextRow();
      drawing.Wrap(row_);
    }
    i = end;
  }
}

void ScreenInterpreter::Clear(ScreenDrawing& drawing) {
  std::fill(cells_.begin(), cells_.end(), ' ');
  column_ = 1;
  row_ = 1;
  drawing.ClearScreen();
}

void ScreenInterpreter::MoveCursor(int column, int row, ScreenDrawing& drawing) {
  const int from_column = column_;
  const int from_row = row_;
  column_ = std::clamp(column, 1, kScreenColumns);
  row_ = std::clamp(row, 1, kScreenRows);
  drawing.PlaceCursor(from_column, from_row, column_, row_);
}

void ScreenInterpreter::ClearToEndOfRow(ScreenDrawing& drawing) {
  std::fill(cells_.begin() + static_cast<std::ptrdiff_t>(CellIndex(column_, row_)),
            cells_.begin() + static_cast<std::ptrdiff_t>(CellIndex(kScreenColumns, row_) + 1), ' ');
  drawing.ClearRowFrom(column_, row_);
}

std::string_view ScreenInterpreter::Cells(int row) const {
  // The view looks into cells_, so later changes show through it.
  return std::string_view(cells_).substr(CellIndex(1, row), kScreenColumns);
}

// Down a row; from the last one the screen scrolls up by one.
void ScreenInterpreter::NextRow() {
  if (row_ < kScreenRows) {
    ++row_;
    return;
  }
  // Copying forward is right for this overlap, since the target lies before the source.
  std::copy(cells_.begin() + kScreenColumns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kScreenColumns, cells_.end(), ' ');
}

}  // namespace velt
