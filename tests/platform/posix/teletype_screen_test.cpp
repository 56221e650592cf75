// The screens of a POSIX host: the teletype that stands in for a missing
// terminal, and the code page 437 glyphs that both draw.
#include "platform/teletype_screen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/text.h"
#include "platform/host.h"
#include "platform/posix/posix_screen.h"
#include "platform/screen.h"
#include "support/test_platform.h"

namespace velt {
namespace {

using testing::TempDir;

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
    TempDir dir;
    std::string path = (dir.path() / "out").string();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    {
      std::unique_ptr<Screen> screen = MakeTeletypeScreen(fd);
      c.steps(*screen);
      EXPECT_EQ(screen->TakeWriteFault(), 0);
    }
    ::close(fd);
    EXPECT_EQ(dir.Read("out"), c.output) << c.what;
  }
}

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

// The line end before a progress text goes out with the text, one piece for
// the stream's gathering (a lock and a look at the clock) instead of two.
TEST(TeletypeScreenTest, ProgressTextGoesOutWithTheLineEndBeforeIt) {
  std::vector<std::string> pieces;
  TeletypeScreen screen(std::make_unique<PieceSink>(pieces), false);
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
    bool held;
    std::function<void(TeletypeScreen&, std::vector<std::string>& other)> then;
    std::string first;   // what the first stream got
    std::string second;  // what the stream it was released to got
  };
  const Case cases[] = {
      {"flushed", false, [](TeletypeScreen& s, auto&) { s.Flush(); }, "AB\r\n", ""},
      {"a key read", false,
       [](TeletypeScreen& s, auto&) {
         char key;
         s.ReadKey(key);
       },
       "AB\r\n", ""},
      {"the screen's end", false, [](TeletypeScreen&, auto&) {}, "AB\r\n", ""},
      {"released", false,
       [](TeletypeScreen& s, auto& other) {
         s.Release(std::make_unique<PieceSink>(other));
         s.Write("C");
       },
       "AB\r\n", "C"},
      {"released from a hold", true,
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
      TeletypeScreen screen(std::make_unique<PieceSink>(first), c.held);
      screen.Write("AB");
      screen.MoveCursor(1, screen.CursorRow());
      c.then(screen, second);
    }
    auto joined = [](const std::vector<std::string>& pieces) {
      std::string all;
      for (const std::string& piece : pieces) all += piece;
      return all;
    };
    EXPECT_EQ(joined(first), c.first) << c.what;
    EXPECT_EQ(joined(second), c.second) << c.what;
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
  const int fd = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(fd, 0);
  for (const CursorCase& c : cases) {
    std::unique_ptr<Screen> screen = MakeTeletypeScreen(fd);
    screen->Write(c.bytes);
    EXPECT_EQ(screen->CursorColumn(), c.column) << c.bytes;
    EXPECT_EQ(screen->CursorRow(), c.row) << c.bytes;
  }
  ::close(fd);
}

TEST(TeletypeScreenTest, KeyReadReturnsAtOnce) {
  std::unique_ptr<Screen> screen = MakeTeletypeScreen(-1);
  char key = 0;
  EXPECT_TRUE(screen->ReadKey(key));
}

// A full disk is a write error; a pipe whose reader has gone says so, once,
// and is not written again.
TEST(TeletypeScreenTest, RefusedWriteIsReportedOnce) {
  ::signal(SIGPIPE, SIG_IGN);  // as the program runs: a closed pipe is a failed write
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  for (auto [fd, fault] : {std::pair{fds[1], kHostReaderGone}, std::pair{full, 101}}) {
    if (fd < 0) continue;  // no /dev/full
    std::unique_ptr<Screen> screen = MakeTeletypeScreen(fd);
    for (int round = 0; round < 2; ++round) {
      screen->Write("lost");
      screen->Flush();
      EXPECT_EQ(screen->TakeWriteFault(), round == 0 || fd == full ? fault : 0) << fault;
      EXPECT_EQ(screen->TakeWriteFault(), 0);
    }
    ::close(fd);
  }
}

// What the teletype writes gathers: written at once on Flush, when 32 KiB
// have gathered, and by itself within 50 ms of the oldest byte.
TEST(TeletypeScreenTest, WritesGatherForAtMostFiftyMilliseconds) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  auto drain = [&] {
    std::string got;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
    return got;
  };
  std::unique_ptr<Screen> screen = MakeTeletypeScreen(fds[1]);
  screen->Write("1. A.TXT");
  screen->MoveCursor(1, screen->CursorRow());
  screen->Write("2. B.TXT");
  screen->Flush();
  EXPECT_EQ(drain(), "1. A.TXT\r\n2. B.TXT");
  screen->Write(std::string(40000, 'x'));  // more than 32 KiB: written at once
  EXPECT_EQ(drain().size(), 40000u);
  screen->Write("late");
  std::string late;
  for (int i = 0; i < 100 && late.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    late = drain();
  }
  EXPECT_EQ(late, "late");
  screen.reset();
  ::close(fds[0]);
  ::close(fds[1]);
}

// The whole run of the worked example, without a terminal: every line the
// program wrote, each progress text on its own line, no escape sequence.
TEST(TeletypeScreenTest, WorkedExampleWithoutATerminal) {
  TempDir dir;
  dir.Write("NOTE.TXT", "123456789");
  dir.Write("EMPTY.TXT", "");
  testing::BinaryRun run = testing::RunVeltBinary({"*.TXT/F=LIST"}, {.cwd = dir.path()});
  EXPECT_EQ(run.exit_code, 0) << run.error;
  std::string directory = "C:" + dir.path().string();
  std::replace(directory.begin(), directory.end(), '/', '\\');
  const std::string banner = "VELT - Fast file CRC calculator  v. 2.01\r\n";
  ASSERT_EQ(run.output.substr(0, banner.size()), banner);
  std::size_t attribution_end = run.output.find("\n\r\n", banner.size());
  ASSERT_NE(attribution_end, std::string::npos) << run.output;
  EXPECT_EQ(run.output.substr(attribution_end + 3), "Calculating...\r\n\r\nIn directory " +
                                                        std::string(Text<64>(directory).View()) +
                                                        "\r\n1. EMPTY.TXT\r\n2. NOTE.TXT\r\n");
  EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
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
