// The teletype that stands in for a missing terminal or console, and the
// code page 437 glyphs that the screens draw.
#include "platform/teletype_screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/screen.h"

namespace velt {
namespace {

// A sink that keeps each piece that the screen hands it, in a list of its
// own.
class PieceSink : public ScreenSink {
 public:
  explicit PieceSink(std::vector<std::string>& pieces) : pieces_(pieces) {}
  void Add(std::string_view bytes) override { pieces_.emplace_back(bytes); }
  void Flush() override {}
  int TakeFault() override { return 0; }

 private:
  std::vector<std::string>& pieces_;
};

std::string Joined(const std::vector<std::string>& pieces) {
  std::string all;
  for (const std::string& piece : pieces) all += piece;
  return all;
}

struct TeletypeCase {
  const char* what;
  std::function<void(Screen&)> steps;
  std::string output;
};

TEST(TeletypeScreenTest, WritesLineEndsInsteadOfCursorMoves) {
  const TeletypeCase cases[] = {
      {"clear ends a started line", [](Screen& s) { s.Write("AB"), s.Clear(), s.Write("C"); },
       "AB\r\nC"},
      {"clear at column 1 writes nothing", [](Screen& s) { s.Write("AB\r\n"), s.Clear(); },
       "AB\r\n"},
      {"progress texts each on their own line",
       [](Screen& s) {
         for (const char* text : {"1. NOTE.TXT", "2. EMPTY.TXT"}) {
           s.MoveCursor(1, s.CursorRow());
           s.ClearToEndOfRow();
           s.Write(text);
         }
       },
       "1. NOTE.TXT\r\n2. EMPTY.TXT"},
      {"other moves and clearing a row write nothing",
       [](Screen& s) {
         s.Write("AB"), s.MoveCursor(5, 3), s.MoveCursor(1, 7), s.ClearToEndOfRow();
       },
       "AB"},
      {"a line feed alone ends the line",
       [](Screen& s) { s.Write("AB\n"), s.MoveCursor(1, s.CursorRow()); }, "AB\n"},
      {"escape and other control bytes as glyphs", [](Screen& s) { s.Write("\x1b[2J\t\x01"); },
       "←[2J○☺"},
      {"bell, backspace, CR and LF raw", [](Screen& s) { s.Write("A\a\b\r\n"); }, "A\a\b\r\n"},
      // A backspace moves nothing in column 1 of the screen: in the stream
      // it would back over what a terminal showing it has in front.
      {"a backspace in column 1 writes nothing", [](Screen& s) { s.Write("\bA\r\b\nB\b"); },
       "A\r\nB\b"},
      {"a full row writes no line end, but a progress text after it starts one",
       [](Screen& s) {
         s.Write(std::string(80, 'x'));
         s.MoveCursor(1, s.CursorRow());
         s.Write("2. B.TXT");
       },
       std::string(80, 'x') + "\r\n2. B.TXT"},
      {"high bytes as glyphs", [](Screen& s) { s.Write("\xB3\xC4\xE1\x7F"); }, "│─ß⌂"},
  };
  for (const TeletypeCase& c : cases) {
    std::vector<std::string> pieces;
    {
      TeletypeScreen screen(std::make_unique<PieceSink>(pieces), TeletypeStart::kWriting);
      c.steps(screen);
      EXPECT_EQ(screen.TakeWriteFault(), 0);
    }
    EXPECT_EQ(Joined(pieces), c.output) << c.what;
  }
}

// The line end before a progress text goes out with the text, one piece for
// the stream's gathering (a lock and a look at the clock) instead of two.
TEST(TeletypeScreenTest, ProgressTextGoesOutWithTheLineEndBeforeIt) {
  std::vector<std::string> pieces;
  TeletypeScreen screen(std::make_unique<PieceSink>(pieces), TeletypeStart::kWriting);
  for (const char* text : {"1. A.TXT", "2. B.TXT", "3. C.TXT"}) {
    screen.MoveCursor(1, screen.CursorRow());
    screen.ClearToEndOfRow();
    screen.Write(text);
  }
  EXPECT_EQ(pieces, (std::vector<std::string>{"1. A.TXT", "\r\n2. B.TXT", "\r\n3. C.TXT"}));
}

// A line end that waits for the next text is never lost, nor sent out of its
// place: not when the screen is flushed, a key is read, the screen ends, or
// a held screen or one that is not is released to another stream.
TEST(TeletypeScreenTest, LineEndOfALastMoveReachesItsStream) {
  struct Case {
    const char* what;
    TeletypeStart start;
    std::function<void(TeletypeScreen&, std::vector<std::string>& other)> then;
    std::string first;   // what the first stream got
    std::string second;  // what the stream it was released to got
  };
  const Case cases[] = {
      {"flushed", TeletypeStart::kWriting, [](TeletypeScreen& s, auto&) { s.Flush(); }, "AB\r\n",
       ""},
      {"a key read", TeletypeStart::kWriting,
       [](TeletypeScreen& s, auto&) {
         char key;
         s.ReadKey(key);
       },
       "AB\r\n", ""},
      {"the screen's end", TeletypeStart::kWriting, [](TeletypeScreen&, auto&) {}, "AB\r\n", ""},
      {"released", TeletypeStart::kWriting,
       [](TeletypeScreen& s, auto& other) {
         s.Release(std::make_unique<PieceSink>(other));
         s.Write("C");
       },
       "AB\r\n", "C"},
      {"released from a hold", TeletypeStart::kHeld,
       [](TeletypeScreen& s, auto& other) {
         s.Release(std::make_unique<PieceSink>(other));
         s.Write("C");
       },
       "", "AB\r\nC"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> first;
    std::vector<std::string> second;
    {
      TeletypeScreen screen(std::make_unique<PieceSink>(first), c.start);
      screen.Write("AB");
      screen.MoveCursor(1, screen.CursorRow());
      c.then(screen, second);
    }
    EXPECT_EQ(Joined(first), c.first) << c.what;
    EXPECT_EQ(Joined(second), c.second) << c.what;
  }
}

// The cursor is the DOS screen's, whatever the stream holds: the driver
// and the run's end ask it where the next text goes.
TEST(TeletypeScreenTest, CursorIsWhereTheDosScreenHasIt) {
  struct CursorCase {
    std::string bytes;
    int column;
    int row;
  };
  const CursorCase cases[] = {
      {std::string(80, 'x') + "y", 2, 2},  // past column 80, the next row
      {"AB\n", 3, 2},                      // 10 keeps the column
      {"\bA\r\b", 1, 1},                   // 8 stops at column 1
  };
  for (const CursorCase& c : cases) {
    std::vector<std::string> pieces;
    TeletypeScreen screen(std::make_unique<PieceSink>(pieces), TeletypeStart::kWriting);
    screen.Write(c.bytes);
    EXPECT_EQ(screen.CursorColumn(), c.column) << c.bytes;
    EXPECT_EQ(screen.CursorRow(), c.row) << c.bytes;
  }
}

TEST(TeletypeScreenTest, KeyReadReturnsAtOnce) {
  std::vector<std::string> pieces;
  TeletypeScreen screen(std::make_unique<PieceSink>(pieces), TeletypeStart::kWriting);
  char key = 0;
  EXPECT_TRUE(screen.ReadKey(key));
}

TEST(Cp437GlyphTest, ControlAndHighBytesHaveTheirGlyphs) {
  const std::pair<unsigned char, std::string> cases[] = {
      {0x00, " "}, {0x01, "☺"}, {0x1A, "→"}, {0x1B, "←"}, {'A', "A"},  {'~', "~"},
      {0x7F, "⌂"}, {0x80, "Ç"}, {0xB0, "░"}, {0xC9, "╔"}, {0xE3, "π"}, {0xFF, "\u00a0"},
  };
  for (const auto& [byte, glyph] : cases) EXPECT_EQ(Cp437Glyph(byte), glyph) << int(byte);
}

}  // namespace
}  // namespace velt
