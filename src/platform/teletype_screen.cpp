#include "platform/teletype_screen.h"

#include <utility>

#include "platform/host.h"

namespace velt {

TeletypeScreen::TeletypeScreen(std::unique_ptr<ScreenSink> sink, TeletypeStart start)
    : sink_(std::move(sink)), held_(start == TeletypeStart::kHeld) {}

TeletypeScreen::~TeletypeScreen() {
  Send();
}

void TeletypeScreen::Write(std::string_view bytes) {
  screen_.Write(bytes, *this);
  Send();
}

void TeletypeScreen::Clear() {
  screen_.Clear(*this);
  Send();
}

void TeletypeScreen::MoveCursor(int column, int row) {
  // The line end that a move to column 1 writes waits for what is written
  // next, and goes with it: a walk's progress text is then one piece for the
  // stream, not two.
  screen_.MoveCursor(column, row, *this);
}

bool TeletypeScreen::ReadKey(char& key) {
  Flush();
  // No keyboard: as if a key was pressed. Ctrl-Z, so that reading the
  // console as a file finds its end at once.
  key = kCtrlZ;
  return true;
}

void TeletypeScreen::PutText(int, int, std::string_view bytes) {
  // A run of printable ASCII is its own glyphs: taken whole.
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t end = i;
    while (end < bytes.size() && bytes[end] >= ' ' && bytes[end] < 127) ++end;
    out_.append(bytes.substr(i, end - i));
    if (end == bytes.size()) break;
    AppendGlyph(out_, bytes[end]);
    i = end + 1;
  }
  line_column_ += static_cast<int>(bytes.size());
}

void TeletypeScreen::BackUp(int, int) {
  out_ += kBackspace;
  if (line_column_ > 1) --line_column_;
}

void TeletypeScreen::ReturnToColumnOne(int) {
  out_ += kCarriageReturn;
  line_column_ = 1;
}

void TeletypeScreen::FeedLine(int, int) {
  out_ += kLineFeed;
  line_column_ = 1;
}

// Where the progress text starts again on its row, the stream starts a
// line of its own.
void TeletypeScreen::PlaceCursor(int, int from_row, int column, int row) {
  if (column == 1 && row == from_row) EndLine();
}

void TeletypeScreen::Flush() {
  Release(nullptr);
  sink_->Flush();
}

void TeletypeScreen::Release(std::unique_ptr<ScreenSink> sink) {
  // What waits goes where it would have gone when it was made.
  Send();
  if (sink) {
    sink_->Flush();
    sink_ = std::move(sink);
  }
  held_ = false;
  if (!holding_.empty()) {
    sink_->Add(holding_);
    holding_.clear();
  }
}

void TeletypeScreen::Send() {
  if (out_.empty()) return;
  if (held_) {
    holding_ += out_;
  } else {
    sink_->Add(out_);
  }
  out_.clear();
}

void TeletypeScreen::EndLine() {
  if (line_column_ == 1) return;
  out_ += "\r\n";
  line_column_ = 1;
}

namespace {

class ScreenStream : public HostFile {
 public:
  explicit ScreenStream(Screen& screen) : screen_(screen) {}
  HostTransfer Read(char*, std::size_t) override { return {0, dos_error::kAccessDenied}; }
  HostTransfer Write(std::string_view bytes) override {
    screen_.Write(bytes);
    if (int fault = screen_.TakeWriteFault()) return {0, fault};
    return {bytes.size(), 0};
  }
  int Close() override { return 0; }
  std::optional<FileIdentity> Identity() override { return std::nullopt; }

 private:
  Screen& screen_;
};

}  // namespace

std::unique_ptr<HostFile> MakeScreenStream(Screen& screen) {
  return std::make_unique<ScreenStream>(screen);
}

}  // namespace velt
