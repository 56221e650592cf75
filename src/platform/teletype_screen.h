// The teletype: the screen written to a stream that is no terminal (a file,
// a pipe), one host's stream or another's. The cursor and the cells are
// those of the DOS screen (screen_interpreter.h); the stream gets the text
// as written, each drawn byte as its glyph and 7, 8, 10 and 13 as
// themselves, except a backspace that moves nothing (in column 1), and no
// line end where a row is full. What a teletype cannot do (clear, move the
// cursor) becomes at most a line end: clearing the screen and moving to
// column 1 of the cursor's row write a line end when the stream's line holds
// text, other cursor moves write nothing, and a key read returns at once.
#ifndef VELT_PLATFORM_TELETYPE_SCREEN_H_
#define VELT_PLATFORM_TELETYPE_SCREEN_H_

#include <memory>
#include <string>
#include <string_view>

#include "platform/screen.h"
#include "platform/screen_interpreter.h"

namespace velt {

// Where a screen's bytes go on the host. It may gather them and write them
// later; Flush writes them at once.
class ScreenSink {
 public:
  virtual ~ScreenSink() = default;
  virtual void Add(std::string_view bytes) = 0;
  virtual void Flush() = 0;
  // The DOS error code of the first write the host refused since the last
  // call, or 0.
  virtual int TakeFault() = 0;
};

// How a teletype starts. A held teletype keeps what it is given until it
// is released, flushed, or a key is read: so that a report that may yet go
// to the same stream can have that stream to itself (the host then
// releases the teletype to another stream).
enum class TeletypeStart { kWriting, kHeld };

class TeletypeScreen : public Screen, private ScreenDrawing {
 public:
  TeletypeScreen(std::unique_ptr<ScreenSink> sink, TeletypeStart start);
  // What a last cursor move wrote goes out.
  ~TeletypeScreen() override;

  void Write(std::string_view bytes) override;
  void Clear() override;
  int CursorRow() const override { return screen_.Row(); }
  int CursorColumn() const override { return screen_.Column(); }
  void MoveCursor(int column, int row) override;
  void ClearToEndOfRow() override { screen_.ClearToEndOfRow(*this); }
  bool ReadKey(char& key) override;
  void Flush() override;
  void Restore() override { Flush(); }
  int TakeWriteFault() override { return sink_->TakeFault(); }

  // Ends the hold: what is held, and all that follows, goes to sink (null:
  // the sink as it was).
  void Release(std::unique_ptr<ScreenSink> sink);

 private:
  // The stream's side of the screen.
  void PutText(int first_column, int row, std::string_view bytes) override;
  void Ring() override { out_ += kBell; }
  void BackUp(int, int) override;
  void ReturnToColumnOne(int) override;
  void FeedLine(int, int) override;
  void Wrap(int) override {}
  void ClearScreen() override { EndLine(); }
  void PlaceCursor(int, int from_row, int column, int row) override;
  void ClearRowFrom(int, int) override {}

  // Sends what the operations since the last send drew.
  void Send();
  void EndLine();

  std::unique_ptr<ScreenSink> sink_;
  bool held_;
  std::string holding_;  // what a held teletype was given
  ScreenInterpreter screen_;
  // The column that the stream's line has come to: a line end (10 as well
  // as 13) starts it again at 1.
  int line_column_ = 1;
  // What the operations since the last send drew, kept to save an
  // allocation per write.
  std::string out_;
};

}  // namespace velt

#endif  // VELT_PLATFORM_TELETYPE_SCREEN_H_
