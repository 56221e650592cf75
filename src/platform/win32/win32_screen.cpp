// The screen on a Win32 host: the console, drawn as a DOS text screen with
// the console API, or a handle without a console as a teletype.
//
// Only Win32 code lives in this folder.
#include <algorithm>
#include <deque>
#include <string>
#include <utility>

#include "platform/screen_interpreter.h"
#include "platform/win32/win32_host.h"
#include "platform/win32/win32_io.h"
#include "platform/win32/windows_api.h"

namespace velt {

namespace {

// Keys that only change others or a lock: no key of their own.
bool IsModifier(WORD virtual_key) {
  switch (virtual_key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
      return true;
    default:
      return false;
  }
}

// The console as an 80 x 25 DOS screen. The screen keeps its own cursor, as
// DOS counts it, and moves the console's cursor relative to where it is, so
// that a console window of another size or a buffer scrolled by earlier
// output still shows the rows where the program put them.
//
// The console's modes are left as they are: keys are read as input events,
// which the console never echoes, and Ctrl-C stays a control event for the
// break handler.
class ConsoleScreen : public Screen, private ScreenDrawing {
 public:
  ConsoleScreen(HANDLE output, HANDLE input) : output_(output), input_(input) {}
  ~ConsoleScreen() override {
    if (own_input_) CloseHandle(input_);
  }

  void Write(std::string_view bytes) override {
    out_.clear();
    screen_.Write(bytes, *this);
    Send();
  }
  void Clear() override { screen_.Clear(*this); }
  int CursorRow() const override { return screen_.Row(); }
  int CursorColumn() const override { return screen_.Column(); }
  void MoveCursor(int column, int row) override { screen_.MoveCursor(column, row, *this); }
  void ClearToEndOfRow() override { screen_.ClearToEndOfRow(*this); }

  // One key, without echo: a character, or Esc for a key that has none (an
  // arrow, a function key). Keys typed ahead count, one by one.
  bool ReadKey(char& key) override {
    while (typed_.empty()) {
      if (BreakPending()) return false;
      if (!OpenInput()) {
        key = kCtrlZ;  // no keyboard: as the teletype
        return true;
      }
      HANDLE waits[2] = {input_, BreakEvent()};
      DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
      if (woke == WAIT_OBJECT_0 + 1) {
        // Set by a break that was taken since: wait again.
        if (!BreakPending()) ResetEvent(waits[1]);
        continue;
      }
      INPUT_RECORD records[32];
      DWORD count = 0;
      if (woke != WAIT_OBJECT_0 || !ReadConsoleInputW(input_, records, 32, &count)) {
        // A read that a Ctrl-C cut short is the break, not the end of input.
        if (BreakPending()) return false;
        key = kCtrlZ;
        return true;
      }
      for (DWORD i = 0; i < count; ++i) {
        if (records[i].EventType == KEY_EVENT && !Take(records[i].Event.KeyEvent)) break;
      }
    }
    key = typed_.front();
    typed_.pop_front();
    if (key == kLineFeed) key = kCarriageReturn;  // Ctrl-Enter, as Enter
    if (key == 127) key = kBackspace;
    return true;
  }

  int TakeWriteFault() override { return std::exchange(fault_, 0); }

 private:
  bool Info(CONSOLE_SCREEN_BUFFER_INFO& info) {
    return Check(GetConsoleScreenBufferInfo(output_, &info));
  }

  // Keeps the first refusal of the console.
  bool Check(BOOL done) {
    if (!done && fault_ == 0) fault_ = DosErrorFromWin32(GetLastError());
    return done;
  }

  // The console's side of the screen: text gathers in out_ and is written
  // before anything that the console API does by itself.
  void PutText(int, int, std::string_view bytes) override {
    for (char c : bytes) out_ += WideGlyph(static_cast<unsigned char>(c));
  }
  void Ring() override { out_ += L'\a'; }
  void BackUp(int, int) override { out_ += L'\b'; }
  void ReturnToColumnOne(int) override { out_ += L'\r'; }

  // Down a row in the same column, scrolling at the bottom. The console
  // goes back to its first column on a line feed, so the column is set
  // again.
  void FeedLine(int column, int) override {
    out_ += L'\n';
    Send();
    if (column == 1) return;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!Info(info)) return;
    Check(SetConsoleCursorPosition(
        output_, COORD{static_cast<SHORT>(std::min(column - 1, info.dwSize.X - 1)),
                       info.dwCursorPosition.Y}));
  }

  // After the 80th column the cursor goes to the start of the next row. A
  // console 80 columns wide has moved it there already; a wider one has not.
  void Wrap(int) override {
    Send();
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!Info(info)) return;
    if (info.dwCursorPosition.X == 0) return;
    out_ = L"\r\n";
    Send();
  }

  void ClearScreen() override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!Info(info)) return;
    const SHORT top = info.srWindow.Top;
    const DWORD cells =
        static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.srWindow.Bottom - top + 1);
    DWORD done = 0;
    Check(FillConsoleOutputCharacterW(output_, L' ', cells, COORD{0, top}, &done));
    Check(FillConsoleOutputAttribute(output_, info.wAttributes, cells, COORD{0, top}, &done));
    Check(SetConsoleCursorPosition(output_, COORD{0, top}));
  }

  void PlaceCursor(int, int from_row, int column, int row) override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!Info(info)) return;
    int y = std::clamp(info.dwCursorPosition.Y + row - from_row, 0, info.dwSize.Y - 1);
    int x = std::clamp(column - 1, 0, info.dwSize.X - 1);
    Check(SetConsoleCursorPosition(output_, COORD{static_cast<SHORT>(x), static_cast<SHORT>(y)}));
  }

  void ClearRowFrom(int, int) override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!Info(info)) return;
    const COORD at = info.dwCursorPosition;
    const DWORD cells = static_cast<DWORD>(info.dwSize.X - at.X);
    DWORD done = 0;
    Check(FillConsoleOutputCharacterW(output_, L' ', cells, at, &done));
    Check(FillConsoleOutputAttribute(output_, info.wAttributes, cells, at, &done));
  }

  // Writes the text that has gathered.
  void Send() {
    const wchar_t* data = out_.data();
    std::size_t left = out_.size();
    while (left > 0) {
      DWORD written = 0;
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 8192));
      if (!WriteConsoleW(output_, data, chunk, &written, nullptr)) {
        if (GetLastError() == ERROR_OPERATION_ABORTED) continue;  // a Ctrl-C ended a wait
        Check(FALSE);
        break;
      }
      if (written == 0) break;
      data += written;
      left -= written;
    }
    out_.clear();
  }

  bool OpenInput() {
    if (input_ != nullptr && input_ != INVALID_HANDLE_VALUE) return true;
    input_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    own_input_ = input_ != INVALID_HANDLE_VALUE;
    return own_input_;
  }

  // The keys of one key event. A Ctrl-C that comes as a key (the console's
  // processed input off) is the break, as the console's own control event
  // is: the keys before it are still keys, the break is pending before the
  // first of them is taken, and false says that what follows is dropped.
  bool Take(const KEY_EVENT_RECORD& event) {
    wchar_t character = event.uChar.UnicodeChar;
    char key;
    if (!event.bKeyDown) {
      // A character composed with Alt and the number pad comes as Alt
      // is released.
      if (event.wVirtualKeyCode != VK_MENU || character == 0) return true;
      key = Cp437FromWide(std::wstring_view(&character, 1))[0];
    } else if (character == kCtrlC) {
      RaiseBreak();
      return false;
    } else if (character >= 0xDC00 && character <= 0xDFFF) {
      return true;  // the second half of a character outside the plane: one "?" came already
    } else if (character != 0) {
      key = Cp437FromWide(std::wstring_view(&character, 1))[0];
    } else if (IsModifier(event.wVirtualKeyCode)) {
      return true;
    } else {
      key = kEscape;
    }
    for (WORD i = 0; i < std::max<WORD>(event.wRepeatCount, 1); ++i) typed_.push_back(key);
    return true;
  }

  HANDLE output_;
  HANDLE input_;
  bool own_input_ = false;
  int fault_ = 0;
  std::wstring out_;  // what one Write sends, kept to save an allocation per write
  ScreenInterpreter screen_;
  std::deque<char> typed_;  // keys read from the console and not yet taken
};

}  // namespace

std::unique_ptr<Screen> OpenConsoleScreen(void* output, void* input) {
  DWORD mode = 0;
  if (output == nullptr || output == INVALID_HANDLE_VALUE || !GetConsoleMode(output, &mode)) {
    return nullptr;
  }
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(output, &info)) return nullptr;
  return std::make_unique<ConsoleScreen>(output, input);
}

// ---------------------------------------------------------------------------
// The teletype's sink

namespace {

// Once a break has come the run is ending: a write that waits for a reader
// who takes nothing (a pipe to a pager at its prompt) is given up when the
// break cancels it, and what it did not write is dropped.
class HandleSink : public ScreenSink {
 public:
  explicit HandleSink(void* handle)
      // A break that is still pending came before: it ends this run too.
      : handle_(handle), breaks_before_(BreakCount() - (BreakPending() ? 1 : 0)) {}
  void Add(std::string_view bytes) override {
    // A process started without any standard output has no screen at all.
    if (bytes.empty() || handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE || gone_) return;
    unsigned long error =
        WriteAll(handle_, bytes, [this] { return BreakCount() != breaks_before_; });
    if (error == 0 || error == kBreakInterrupted) return;
    // A pipe whose reader has gone takes nothing more: it is not written
    // again, and the DOS view decides what its end means for the run.
    if (ReaderHasGone(error)) gone_ = true;
    if (fault_ == 0) fault_ = gone_ ? kHostReaderGone : DosErrorFromWin32(error);
  }
  void Flush() override {}
  int TakeFault() override { return std::exchange(fault_, 0); }

 private:
  void* handle_;
  const unsigned breaks_before_;
  int fault_ = 0;
  bool gone_ = false;
};

}  // namespace

std::unique_ptr<ScreenSink> MakeHandleSink(void* handle) {
  return std::make_unique<HandleSink>(handle);
}

}  // namespace velt
