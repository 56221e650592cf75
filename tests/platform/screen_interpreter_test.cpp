/*
 * Drives a ScreenInterpreter with bytes and cursor calls, then compares its cells, its cursor and,
 * where a case asks for it, the order of its drawing calls. Each case gets a fresh interpreter and
 * a fresh recorder, so it starts at column 1, row 1 and depends on no case before it. The steps
 * run first; RowsOf then trims the cells to the short form that the table uses, and the recorder's
 * log shows what a host would have been told to draw. Columns and rows count from 1 throughout.
 */
#include "platform/screen_interpreter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/screen.h"

namespace velt {
namespace {

// Writes down what the interpreter tells the host, one entry per call.
class RecordingDrawing : public ScreenDrawing {
 public:
  std::string log;

  // The limit counts the last column used: two bytes from column 79 end at 79 + 2 - 1 = 80 and
  // pass, three would fail. The bytes are copied into the log at once, so the view need not
  // outlive the call.
  void PutText(int first_column, int row, std::string_view bytes) override {
    // A host draws each piece on one row, from the cursor.
    EXPECT_LE(first_column + static_cast<int>(bytes.size()) - 1, kScreenColumns);
    Note("text " + At(first_column, row) + " " + std::string(bytes));
  }
  void Ring() override { Note("ring"); }
  void BackUp(int column, int row) override { Note("back " + At(column, row)); }
  void ReturnToColumnOne(int row) override { Note("cr " + std::to_string(row)); }
  void FeedLine(int column, int row) override { Note("lf " + At(column, row)); }
  void Wrap(int row) override { Note("wrap " + std::to_string(row)); }
  void ClearScreen() override { Note("clear"); }
  void PlaceCursor(int from_column, int from_row, int column, int row) override {
    Note("move " + At(from_column, from_row) + ">" + At(column, row));
  }
  void ClearRowFrom(int column, int row) override { Note("clear row " + At(column, row)); }

 private:
  static std::string At(int column, int row) {
    return std::to_string(column) + "," + std::to_string(row);
  }
  // The separator goes in front of the second and later entries, so the log has none at its ends
  // and can be compared whole with a string such as "text 1,1 A; ring".
  void Note(const std::string& entry) { log += (log.empty() ? "" : "; ") + entry; }
};

struct ScreenCase {
  const char* what;
  std::function<void(ScreenInterpreter&, ScreenDrawing&)> steps;
  std::vector<std::string> rows;  // from row 1, trailing blanks and empty rows left off
  int column;
  int row;
  std::string drawn;  // the log of the drawing; empty: not checked
};

// The rows of the screen as the cases give them.
std::vector<std::string> RowsOf(const ScreenInterpreter& screen) {
  std::vector<std::string> rows;
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string_view cells = screen.Cells(row);
    // On a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the row becomes
    // an empty string.
    rows.emplace_back(cells.substr(0, cells.find_last_not_of(' ') + 1));
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

auto Writes(std::string bytes) {
  // The bytes are captured by value because the closure runs in the loop below, long after the
  // argument is gone.
  return [bytes](ScreenInterpreter& s, ScreenDrawing& d) { s.Write(bytes, d); };
}

TEST(ScreenInterpreterTest, BytesMoveTheCursorAndFillTheCellsAsOnDos) {
  // Exactly one full row. The wrap comes with the 80th byte and does not wait for the 81st, so a
  // line end after it leaves row 2 empty and the cursor on row 3.
  const std::string xs(80, 'x');
  std::string to_the_bottom = "top\r\n";
  // The first line end leads to row 2 and these 23 lead on to row 25, so the next byte 10 has to
  // scroll.
  for (int i = 0; i < 23; ++i) to_the_bottom += "\r\n";
  const ScreenCase cases[] = {
      {"text from the cursor", Writes("AB"), {"AB"}, 3, 1, "text 1,1 AB"},
      {"7 rings and moves nothing", Writes("A\aB"), {"AB"}, 3, 1, "text 1,1 A; ring; text 2,1 B"},
      {"8 backs up, and the next byte overwrites",
       Writes("AB\bC"),
       {"AC"},
       3,
       1,
       "text 1,1 AB; back 2,1; text 2,1 C"},
      {"8 in column 1 does nothing",
       Writes("\b\bA\r\bB"),
       {"B"},
       2,
       1,
       "text 1,1 A; cr 1; text 1,1 B"},
      {"10 goes down in the same column",
       Writes("AB\nC"),
       {"AB", "  C"},
       4,
       2,
       "text 1,1 AB; lf 3,2; text 3,2 C"},
      {"13 goes to column 1", Writes("AB\rC"), {"CB"}, 2, 1, "text 1,1 AB; cr 1; text 1,1 C"},
      {"13 and 10 start the next row", Writes("AB\r\nC"), {"AB", "C"}, 2, 2, ""},
      {"backing up then going down", Writes("ABC\b\b\nX"), {"ABC", " X"}, 3, 2, ""},
      {"control and high bytes fill cells",
       Writes("\x1b[\x01\xb0\x7f"),
       {"\x1b[\x01\xb0\x7f"},
       6,
       1,
       ""},
      {"past column 80 the next row",
       Writes(xs + "y"),
       {xs, "y"},
       2,
       2,
       "text 1,1 " + xs + "; wrap 2; text 1,2 y"},
      {"a full row and a line end leave an empty row",
       Writes(xs + "\r\n"),
       {xs},
       1,
       3,
       "text 1,1 " + xs + "; wrap 2; cr 2; lf 1,3"},
      {"a text across the end of a row",
       [](ScreenInterpreter& s, ScreenDrawing& d) {
         s.MoveCursor(79, 1, d);
         s.Write("ABCD", d);
       },
       {std::string(78, ' ') + "AB", "CD"},
       3,
       2,
       "move 1,1>79,1; text 79,1 AB; wrap 2; text 1,2 CD"},
      {"10 on row 25 scrolls", Writes(to_the_bottom + "bottom\n"),
       [] {
         // The scroll drops "top" from row 1 and lifts "bottom" from row 25 to row 24, below 23
         // empty rows. The cursor keeps its column 7.
         std::vector<std::string> rows(23);
         rows.push_back("bottom");
         return rows;
       }(),
       7, 25, ""},
      {"the wrap on row 25 scrolls",
       [](ScreenInterpreter& s, ScreenDrawing& d) {
         // This text is there to be lost: the scroll at the end pushes it off row 1.
         s.Write("first", d);
         s.MoveCursor(80, 25, d);
         s.Write("AB", d);
       },
       [] {
         std::vector<std::string> rows(24);
         // "A" filled column 80 of row 25 before the scroll and now ends row 24. The log says
         // "wrap 25" because the row number after the scroll is still 25.
         rows.back() = std::string(79, ' ') + "A";
         rows.push_back("B");
         return rows;
       }(),
       2, 25, "text 1,1 first; move 6,1>80,25; text 80,25 A; wrap 25; text 1,25 B"},
      {"clear empties every row",
       [](ScreenInterpreter& s, ScreenDrawing& d) {
         s.Write("AB\r\nCD", d);
         s.Clear(d);
         // "E" lands at column 1, row 1, which shows that clearing also brings the cursor home
         // from row 2.
         s.Write("E", d);
       },
       {"E"},
       2,
       1,
       ""},
      {"moves stay on the screen",
       [](ScreenInterpreter& s, ScreenDrawing& d) {
         // Each coordinate is limited by itself: 0 becomes 1 and 99 becomes 25, then 200 becomes
         // 80 and -3 becomes 1.
         s.MoveCursor(0, 99, d);
         s.MoveCursor(200, -3, d);
       },
       {},
       80,
       1,
       "move 1,1>1,25; move 1,25>80,1"},
      {"clearing to the end of the row",
       [](ScreenInterpreter& s, ScreenDrawing& d) {
         s.Write("ABCDEF\r\nGH", d);
         s.MoveCursor(3, 1, d);
         // The cell under the cursor is cleared too, so "AB" is left of "ABCDEF". The cursor stays
         // where it was and row 2 is untouched.
         s.ClearToEndOfRow(d);
       },
       {"AB", "GH"},
       3,
       1,
       ""},
  };
  for (const ScreenCase& c : cases) {
    ScreenInterpreter screen;
    RecordingDrawing drawing;
    c.steps(screen, drawing);
    EXPECT_EQ(RowsOf(screen), c.rows) << c.what;
    EXPECT_EQ(screen.Column(), c.column) << c.what;
    EXPECT_EQ(screen.Row(), c.row) << c.what;
    if (!c.drawn.empty()) {
      EXPECT_EQ(drawing.log, c.drawn) << c.what;
    }
  }
}

}  // namespace
}  // namespace velt
