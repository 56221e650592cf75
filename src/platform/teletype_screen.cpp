#include "platform/teletype_screen.h"

#include <algorithm>
#include <utility>

#include "platform/host.h"

namespace velt {

namespace {}  // namespace

TeletypeScreen::TeletypeScreen(std::unique_ptr<ScreenSink> sink, bool held)
    : sink_(std::move(sink)), held_(held) {}

void TeletypeScreen::Write(std::string_view bytes) {
  std::string& out = out_;
  out.clear();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A run of printable ASCII is its own glyphs: taken whole.
    std::size_t end = i;
    while (end < bytes.size() && bytes[end] >= ' ' && bytes[end] < 127) ++end;
    if (end > i) {
      out.append(bytes.substr(i, end - i));
      column_ += static_cast<int>(end - i);
      i = end;
      if (i == bytes.size()) break;
    }
    const char c = bytes[i];
    switch (c) {
      case kBell:
        out += c;
        break;
      case kBackspace:
        out += c;
        if (column_ > 1) --column_;
        break;
      case kLineFeed:
        out += c;
        column_ = 1;
        if (row_ < kScreenRows) ++row_;
        break;
      case kCarriageReturn:
        out += c;
        column_ = 1;
        break;
      default:
        AppendGlyph(out, c);
        ++column_;
    }
  }
  Send(out);
}

void TeletypeScreen::Clear() {
  EndLine();
  row_ = 1;
}

int TeletypeScreen::CursorColumn() const {
  return std::min(column_, kScreenColumns);
}

void TeletypeScreen::MoveCursor(int column, int row) {
  if (column == 1 && row == row_) EndLine();
}

bool TeletypeScreen::ReadKey(char& key) {
  Flush();
  // No keyboard: as if a key was pressed. Ctrl-Z, so that reading the
  // console as a file finds its end at once.
  key = kCtrlZ;
  return true;
}

void TeletypeScreen::Flush() {
  Release(nullptr);
  sink_->Flush();
}

void TeletypeScreen::Release(std::unique_ptr<ScreenSink> sink) {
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

void TeletypeScreen::Send(std::string_view bytes) {
  if (held_) {
    holding_ += bytes;
  } else {
    sink_->Add(bytes);
  }
}

void TeletypeScreen::EndLine() {
  if (column_ == 1) return;
  Send("\r\n");
  column_ = 1;
  if (row_ < kScreenRows) ++row_;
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
