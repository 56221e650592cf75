// The console: the screen drawn with the console API, keys read as input
// events, Ctrl-C through the console's control handler, and whole runs of
// velt.exe on the console. These tests need a console of 80 x 25; their
// runner gives them one (under wine, a terminal that wine's console draws
// on) and keeps their own output off it. What the console shows is read
// back from its buffer.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/win32_host.h"
#include "platform/win32/win32_process.h"
#include "platform/win32/windows_api.h"
#include "support/reference_crc.h"
#include "support/screen_model.h"
#include "support/test_platform.h"
#include "support/usage_pages.h"

namespace velt {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteHostFile;

std::string Utf8(std::wstring_view text) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                      nullptr, nullptr);
  return utf8;
}

// The rows a screen shows when it holds lines from its top and nothing else.
std::vector<std::string> ScreenOf(std::vector<std::string> lines) {
  lines.resize(kScreenRows);
  return lines;
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    output_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    input_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (output_ == INVALID_HANDLE_VALUE || input_ == INVALID_HANDLE_VALUE) {
      GTEST_SKIP() << "no console";
    }
    ASSERT_TRUE(GetConsoleScreenBufferInfo(output_, &saved_));
    // A DOS screen of its own: the window and the buffer 80 x 25.
    ASSERT_TRUE(UseBuffer(kScreenRows));
    FlushConsoleInputBuffer(input_);
    InstallBreakHandler();
    TakeBreak();
    breaks_at_start_ = BreakCount();
  }
  void TearDown() override {
    // For a while after a break, the break handler cuts short what this
    // thread does with the console: the next test starts once it is done.
    if (BreakCount() != breaks_at_start_) {
      for (int i = 0; i < 1000 && BreakHandlerBusy(); ++i) Sleep(10);
    }
    TakeBreak();
    if (output_ != INVALID_HANDLE_VALUE) {
      SetConsoleScreenBufferSize(output_, saved_.dwSize);
      SetConsoleWindowInfo(output_, TRUE, &saved_.srWindow);
      CloseHandle(output_);
    }
    if (input_ != INVALID_HANDLE_VALUE) CloseHandle(input_);
  }

  // A window of 25 rows at the top of a buffer of the given rows, emptied,
  // with the cursor at its top left.
  bool UseBuffer(SHORT rows) {
    SMALL_RECT window = {0, 0, kScreenColumns - 1, kScreenRows - 1};
    if (!SetConsoleWindowInfo(output_, TRUE, &window) ||
        !SetConsoleScreenBufferSize(output_, COORD{kScreenColumns, rows})) {
      return false;
    }
    DWORD done = 0;
    FillConsoleOutputCharacterW(output_, L' ', kScreenColumns * rows, COORD{0, 0}, &done);
    return SetConsoleCursorPosition(output_, COORD{0, 0});
  }

  // Row y of the buffer (from 0) in UTF-8, trailing blanks cut.
  std::string BufferRow(int y) {
    wchar_t cells[kScreenColumns];
    DWORD read = 0;
    ReadConsoleOutputCharacterW(output_, cells, kScreenColumns, COORD{0, static_cast<SHORT>(y)},
                                &read);
    std::wstring text(cells, read);
    while (!text.empty() && text.back() == L' ') text.pop_back();
    return Utf8(text);
  }

  // The 25 rows of the screen.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (int y = 0; y < kScreenRows; ++y) rows.push_back(BufferRow(y));
    return rows;
  }

  // The console's own cursor, as column and row of the buffer counted from 1.
  std::pair<int, int> Cursor() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    GetConsoleScreenBufferInfo(output_, &info);
    return {info.dwCursorPosition.X + 1, info.dwCursorPosition.Y + 1};
  }

  bool WaitForRows(const std::function<bool(const std::vector<std::string>&)>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done(Rows())) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  bool WaitForRow(int row, const std::string& text) {
    return WaitForRows([&](const std::vector<std::string>& rows) { return rows[row - 1] == text; });
  }

  // A key event as the console puts it in the input: the key going down,
  // unless released.
  void Key(wchar_t character, WORD virtual_key, WORD repeat = 1, bool down = true) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = repeat;
    record.Event.KeyEvent.wVirtualKeyCode = virtual_key;
    record.Event.KeyEvent.uChar.UnicodeChar = character;
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleInputW(input_, &record, 1, &written));
  }
  void Type(std::wstring_view text) {
    for (wchar_t c : text) Key(c, 0);
  }

  HANDLE output_ = INVALID_HANDLE_VALUE;
  HANDLE input_ = INVALID_HANDLE_VALUE;
  CONSOLE_SCREEN_BUFFER_INFO saved_{};
  unsigned breaks_at_start_ = 0;
};

// A Ctrl-C on the console after a pause, from a thread of its own.
std::thread CtrlCLater() {
  return std::thread([] {
    Sleep(300);
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  });
}

TEST_F(ConsoleTest, TextIsDrawnAsGlyphsAndControlBytesMoveTheCursor) {
  std::unique_ptr<Screen> screen = OpenConsoleScreen(output_, input_);
  ASSERT_NE(screen, nullptr);
  screen->Clear();
  // 10 goes down a row in the same column, 13 to column 1, 8 back one
  // column but never past column 1, 7 rings and draws nothing.
  screen->Write("\b\bAB\x01\x1b\xb0\x07\x82\nline two\r\x7fX\bY");
  screen->Write(
      "\r\n\x1b[2J\x9b"
      "31m");
  EXPECT_EQ(Rows(), ScreenOf({"AB☺←░é", "⌂Y    line two", "←[2J¢31m"}));
  EXPECT_EQ(screen->CursorColumn(), 9);
  EXPECT_EQ(screen->CursorRow(), 3);
  EXPECT_EQ(Cursor(), std::make_pair(9, 3));
}

TEST_F(ConsoleTest, EightyColumnsAndTwentyFiveRowsAsOnDos) {
  std::unique_ptr<Screen> screen = OpenConsoleScreen(output_, input_);
  screen->Clear();
  // The 81st character starts the next row, once.
  screen->Write(std::string(80, 'x') + "y\r\n");
  EXPECT_EQ(screen->CursorRow(), 3);
  // Past the 25th row the screen scrolls.
  for (int i = 1; i <= 30; ++i) screen->Write("row " + std::to_string(i) + "\r\n");
  std::vector<std::string> rows = Rows();
  EXPECT_EQ(rows[0], "row 7");
  EXPECT_EQ(rows[23], "row 30");
  EXPECT_EQ(rows[24], "");
  EXPECT_EQ(screen->CursorRow(), 25);
  EXPECT_EQ(Cursor(), std::make_pair(1, 25));
}

// A console whose buffer is longer than a screen, as on Windows, keeps
// going down the buffer; the program's rows are the 25 that end at the
// cursor.
TEST_F(ConsoleTest, OnALongerBufferTheScreenIsTheRowsThatEndAtTheCursor) {
  ASSERT_TRUE(UseBuffer(100));
  std::unique_ptr<Screen> screen = OpenConsoleScreen(output_, input_);
  for (int i = 1; i <= 40; ++i) screen->Write("row " + std::to_string(i) + "\r\n");
  EXPECT_EQ(screen->CursorRow(), 25);
  EXPECT_EQ(Cursor(), std::make_pair(1, 41));
  screen->MoveCursor(1, 24);
  screen->ClearToEndOfRow();
  screen->Write("again");
  EXPECT_EQ(BufferRow(38), "row 39");
  EXPECT_EQ(BufferRow(39), "again");
  EXPECT_EQ(BufferRow(40), "");
  screen->MoveCursor(80, 1);
  EXPECT_EQ(Cursor(), std::make_pair(80, 17));
}

TEST_F(ConsoleTest, CursorMovesAndRowsClearWhereTheProgramSays) {
  std::unique_ptr<Screen> screen = OpenConsoleScreen(output_, input_);
  screen->Clear();
  screen->Write("first row\r\nsecond row\r\nthird row");
  screen->MoveCursor(7, 2);
  screen->ClearToEndOfRow();
  EXPECT_EQ(Cursor(), std::make_pair(7, 2));
  screen->Write("ROW");
  screen->MoveCursor(1, 3);
  screen->ClearToEndOfRow();
  screen->Write("3.");
  EXPECT_EQ(Rows(), ScreenOf({"first row", "secondROW", "3."}));
  EXPECT_EQ(Cursor(), std::make_pair(3, 3));
  screen->Clear();
  EXPECT_EQ(Rows(), ScreenOf({}));
  EXPECT_EQ(Cursor(), std::make_pair(1, 1));
  EXPECT_EQ(screen->TakeWriteFault(), 0);
}

TEST_F(ConsoleTest, KeysAreReadOneByOneWithoutEcho) {
  std::unique_ptr<Screen> screen = OpenConsoleScreen(output_, input_);
  screen->Clear();
  screen->Write("More -- ");
  Key(L'a', 'A');
  Key(L'\r', VK_RETURN);
  Key(0, VK_ESCAPE);  // wine's Esc has no character
  Key(L'\x1b', VK_ESCAPE);
  Key(0, VK_SHIFT);  // a key that only changes others is none
  Key(0, VK_LEFT);   // an arrow is one key
  Key(0, VK_F1);
  Key(L'\u00e9', 0);  // in code page 437
  Key(L'\u20ac', 0);  // not in it
  Key(L'z', 'Z', 3);  // held down
  Key(L'\x1a', 'Z');  // Ctrl-Z
  Key(L'\n', VK_RETURN);
  Key(L'b', 'B', 1, false);           // a key going up is none
  Key(L'\u00bd', VK_MENU, 1, false);  // Alt and the number pad: on the release of Alt
  std::string keys;
  for (int i = 0; i < 14; ++i) {
    char key = 0;
    ASSERT_TRUE(screen->ReadKey(key));
    keys += key;
  }
  EXPECT_EQ(keys, "a\r\x1b\x1b\x1b\x1b\x82?zzz\x1a\r\xab");
  EXPECT_EQ(Rows(), ScreenOf({"More --"}));
  EXPECT_EQ(Cursor(), std::make_pair(9, 1));
}

// A Ctrl-C typed with keys before it is the break: the console makes it its
// control event (wine does so even for one put in the input) or hands it
// over as a key (its processed input off). Either way the break comes, and
// the key read gives the key before it or nothing.
TEST_F(ConsoleTest, CtrlCTypedWithAKeyIsTheBreak) {
  std::unique_ptr<Screen> screen = OpenConsoleScreen(output_, input_);
  // In one piece: once the break has come, the break handler cuts short
  // what this thread does with the console for a while.
  INPUT_RECORD records[3] = {};
  const wchar_t typed[3] = {L'a', L'\x03', L'z'};
  for (int i = 0; i < 3; ++i) {
    records[i].EventType = KEY_EVENT;
    records[i].Event.KeyEvent.bKeyDown = TRUE;
    records[i].Event.KeyEvent.wRepeatCount = 1;
    records[i].Event.KeyEvent.wVirtualKeyCode = static_cast<WORD>(i == 1 ? 'C' : 0);
    records[i].Event.KeyEvent.uChar.UnicodeChar = typed[i];
  }
  DWORD written = 0;
  // The Ctrl-C may become the control event while the write is under way,
  // and the break handler then cuts the write itself short: the break still
  // has to come.
  const bool wrote = WriteConsoleInputW(input_, records, 3, &written) != 0;
  char key = 0;
  if (wrote && screen->ReadKey(key)) {
    EXPECT_EQ(key, 'a');
  }
  // The console's control event comes on a thread of its own: a moment later.
  bool broken = false;
  for (int i = 0; i < 100 && !broken; ++i) {
    broken = TakeBreak();
    if (!broken) Sleep(20);
  }
  EXPECT_TRUE(broken);
}

TEST_F(ConsoleTest, CtrlCEndsTheWaitForAKey) {
  std::unique_ptr<Screen> screen = OpenConsoleScreen(output_, input_);
  std::thread ctrl_c = CtrlCLater();
  char key = 0;
  EXPECT_FALSE(screen->ReadKey(key));
  ctrl_c.join();
  EXPECT_TRUE(TakeBreak());
}

TEST_F(ConsoleTest, CtrlCEndsAReadOfStandardInputThatWaits) {
  HANDLE read_end, write_end;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
  SetStdHandle(STD_INPUT_HANDLE, read_end);
  testing::ScreenModel model;
  testing::CapturedPrinter printer;
  HostOptions options;
  options.screen = &model;
  options.printer = &printer;
  std::unique_ptr<Host> host = MakeHost(std::move(options));
  SetStdHandle(STD_INPUT_HANDLE, saved);

  std::thread ctrl_c = CtrlCLater();
  char buffer[16];
  HostTransfer read = host->StandardInput().Read(buffer, sizeof buffer);
  ctrl_c.join();
  EXPECT_EQ(read.error, kHostBreak);
  EXPECT_EQ(read.count, 0u);
  EXPECT_TRUE(TakeBreak());
  CloseHandle(read_end);
  CloseHandle(write_end);
}

// velt.exe on this console, in a folder of its own.
class ConsoleRunTest : public ConsoleTest {
 protected:
  void TearDown() override {
    if (process_.hProcess != nullptr) {
      if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.hProcess, 1);
      }
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    ConsoleTest::TearDown();
  }

  void Start(const std::wstring& tail) {
    std::wstring command = L"\"" + testing::BuildPath(VELT_BINARY).wstring() + L"\" " + tail;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE output =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inheritable, OPEN_EXISTING, 0, nullptr);
    HANDLE input =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inheritable, OPEN_EXISTING, 0, nullptr);
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = output;
    ASSERT_TRUE(StartChildProcess(nullptr, command, 0, nullptr, folder_.path().wstring().c_str(),
                                  startup, process_))
        << GetLastError();
    CloseHandle(output);
    CloseHandle(input);
  }

  // The exit code, once the run has ended; -1 when it does not end in time.
  int ExitCode() {
    if (WaitForSingleObject(process_.hProcess, 20000) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<int>(code);
  }

  TempDir folder_;
  PROCESS_INFORMATION process_{};
};

TEST_F(ConsoleRunTest, UsageScreenPausesWithoutEchoThenShowsPageTwoAlone) {
  Start(L"");
  ASSERT_TRUE(WaitForRow(21, "More --")) << ::testing::PrintToString(Rows());
  std::vector<std::string> rows = Rows();
  EXPECT_EQ(rows[0], "VELT - Fast file CRC calculator  v. 2.01");
  EXPECT_EQ(rows[2], "");
  EXPECT_EQ(std::vector<std::string>(rows.begin() + 3, rows.begin() + 20), testing::kPageOne);
  EXPECT_EQ(Cursor(), std::make_pair(9, 21));

  Type(L"z");
  ASSERT_EQ(ExitCode(), 0);
  EXPECT_EQ(Rows(), ScreenOf(testing::kPageTwo));
}

TEST_F(ConsoleRunTest, ReportOfTwentyOneFilesPagesAfterTwentyRows) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 21; ++i) {
    std::string name = "F" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    std::string contents = "file number " + std::to_string(i * 7919);
    WriteHostFile(folder_.path() / (name + ".TXT"), contents);
    char crc[5];
    std::snprintf(crc, sizeof crc, "%04X", testing::BitwiseCrc(0, contents));
    lines.push_back("  " + name + "     .TXT  " + crc);
  }
  Start(L"*.TXT");
  ASSERT_TRUE(WaitForRow(23, "More --")) << ::testing::PrintToString(Rows());
  std::vector<std::string> page = {"  File Name     CRC", "  ------------  ----"};
  page.insert(page.end(), lines.begin(), lines.begin() + 20);
  page.push_back("More --");
  EXPECT_EQ(Rows(), ScreenOf(page));

  Key(0, VK_DOWN);
  ASSERT_EQ(ExitCode(), 0);
  EXPECT_EQ(Rows(), ScreenOf({"  File Name     CRC", "  ------------  ----", lines[20]}));
}

TEST_F(ConsoleRunTest, CtrlCAtThePromptStopsWith255) {
  Start(L"");
  ASSERT_TRUE(WaitForRow(21, "More --"));
  GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  ASSERT_EQ(ExitCode(), 255);
  std::vector<std::string> rows = Rows();
  EXPECT_EQ(rows[20], "More -- ^C") << ::testing::PrintToString(rows);
  for (const std::string& row : rows) EXPECT_NE(row, "EXAMPLES:");
}

TEST_F(ConsoleRunTest, ListingTypedAtTheKeyboardEndsWithCtrlZ) {
  WriteHostFile(folder_.path() / "NOTE.TXT", "123456789");
  Start(L"*.TXT/V=CON");
  ASSERT_TRUE(WaitForRows([](const std::vector<std::string>& rows) {
    return rows[0].find("VELT - Fast file CRC calculator") == 0;
  }));
  Type(L"  NOTE    .TXT  31C3\r\x1a");
  ASSERT_EQ(ExitCode(), 0) << ::testing::PrintToString(Rows());
  EXPECT_EQ(Rows(), ScreenOf({"  File Name     CRC   Chek  Result",
                              "  ------------  ----  ----  ---------------",
                              "  NOTE    .TXT  31C3  31C3  Comparison OK"}));
}

TEST_F(ConsoleRunTest, HostileNamesInAListingAreShownAsGlyphs) {
  WriteHostFile(folder_.path() / "LIST.CHK",
                "  \x1b[2J\x1b"
                "cAB.\x9b"
                "2J  0002\r\n"
                "  \xe9\xfc\xb0\xdb\xc4\xcd\xf4\xe1.\x80\x81\x82  0005\r\n");
  WriteHostFile(folder_.path() / "A.TXT", "abc");
  Start(L"*.TXT/V=LIST.CHK/A");
  ASSERT_EQ(ExitCode(), 0) << ::testing::PrintToString(Rows());
  EXPECT_EQ(Rows(), ScreenOf({"  File Name     CRC   Chek  Result",
                              "  ------------  ----  ----  ---------------",
                              "  ←[2J←cAB.¢2J  ****  0002  *Missing entry*",
                              "  A       .TXT  9DD6  ****  *Missing entry*",
                              "  Θⁿ░█─═⌠ß.Çüé  ****  0005  *Missing entry*"}));
}

}  // namespace
}  // namespace velt
