// What the program's screen is on the host: a DOS text screen of 80 columns
// and 25 rows, drawn on a terminal or a console, written to a stream as a
// teletype, or modelled in memory by the tests. Each host makes its own.
//
// Bytes are DOS bytes: 7 rings, 8 backs up, 10 moves down a row in the same
// column (scrolling at the bottom), 13 moves to column 1; every other byte
// is drawn as its code page 437 glyph. No other raw control byte ever
// reaches a host terminal.
#ifndef VELT_PLATFORM_SCREEN_H_
#define VELT_PLATFORM_SCREEN_H_

#include <string>
#include <string_view>

namespace velt {

// The bytes that act on a DOS screen, and the keys that mean something.
inline constexpr char kCtrlC = 3;
inline constexpr char kBell = 7;
inline constexpr char kBackspace = 8;
inline constexpr char kLineFeed = 10;
inline constexpr char kCarriageReturn = 13;
inline constexpr char kCtrlZ = 26;
inline constexpr char kEscape = 27;

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

class Screen {
 public:
  virtual ~Screen() = default;
  virtual void Write(std::string_view bytes) = 0;
  virtual void Clear() = 0;
  virtual int CursorRow() const = 0;
  virtual int CursorColumn() const = 0;
  virtual void MoveCursor(int column, int row) = 0;
  virtual void ClearToEndOfRow() = 0;
  // One key, without echo. Returns false when the wait was broken by
  // Ctrl-C (the caller then stops the run).
  virtual bool ReadKey(char& key) = 0;
  // Writes at once whatever the screen still gathers.
  virtual void Flush() {}
  // Writes what it gathers and puts the host terminal back as it was
  // (idempotent).
  virtual void Restore() {}
  // The DOS error code of the first write that the host refused since the
  // last call (0 when none), so that the caller can stop the run; the screen
  // itself never throws, since it is also written on the way out.
  virtual int TakeWriteFault() { return 0; }
};

// The UTF-8 form of a code page 437 character.
std::string_view Cp437Glyph(unsigned char c);
// Appends how a byte other than 7, 8, 10 and 13 is drawn: printable ASCII as
// itself, every other byte as its code page 437 glyph.
void AppendGlyph(std::string& out, char c);

}  // namespace velt

#endif  // VELT_PLATFORM_SCREEN_H_
