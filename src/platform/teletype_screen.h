// The teletype: the screen written to a stream that is no terminal (a file,
// a pipe), one host's stream or another's. Text goes out as written, each
// byte other than 7, 8, 10 and 13 as its glyph; what a teletype cannot do
// (clear, move the cursor) becomes at most a line end: clearing the screen
// and moving to column 1 write a line end when the cursor is not at column
// 1, other cursor moves write nothing, and a key read returns at once.
#ifndef VELT_PLATFORM_TELETYPE_SCREEN_H_
#define VELT_PLATFORM_TELETYPE_SCREEN_H_

#include <memory>
#include <string>
#include <string_view>

#include "platform/screen.h"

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

class TeletypeScreen : public Screen {
 public:
  // A held teletype keeps what it is given until it is released, flushed,
  // or a key is read: so that a report that may yet go to the same stream
  // can have that stream to itself (the host then releases the teletype to
  // another stream).
  TeletypeScreen(std::unique_ptr<ScreenSink> sink, bool held);

  void Write(std::string_view bytes) override;
  void Clear() override;
  int CursorRow() const override { return row_; }
  int CursorColumn() const override;
  void MoveCursor(int column, int row) override;
  void ClearToEndOfRow() override {}
  bool ReadKey(char& key) override;
  void Flush() override;
  void Restore() override { Flush(); }
  int TakeWriteFault() override { return sink_->TakeFault(); }

  // Ends the hold: what is held, and all that follows, goes to sink (null:
  // the sink as it was).
  void Release(std::unique_ptr<ScreenSink> sink);

 private:
  void Send(std::string_view bytes);
  void EndLine();

  std::unique_ptr<ScreenSink> sink_;
  bool held_;
  std::string holding_;  // what a held teletype was given
  int column_ = 1;
  int row_ = 1;
  std::string out_;  // what one Write sends, kept to save an allocation per write
};

}  // namespace velt

#endif  // VELT_PLATFORM_TELETYPE_SCREEN_H_
