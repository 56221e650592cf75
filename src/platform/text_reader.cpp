#include "platform/text_reader.h"

#include <algorithm>

#include "platform/screen.h"

namespace velt {

namespace {
constexpr char kEndOfText = kCtrlZ;
}  // namespace

std::size_t StringSource::Read(char* buffer, std::size_t size) {
  std::size_t count = std::min(size, bytes_.size() - at_);
  std::copy_n(bytes_.data() + at_, count, buffer);
  at_ += count;
  return count;
}

int TextReader::Peek() {
  if (at_ == end_) {
    // Once the source has reported its end it is not asked again, so a
    // terminal's end of input is taken once.
    if (ended_) return kEnd;
    at_ = 0;
    end_ = source_.Read(buffer_.data(), buffer_.size());
    if (end_ == 0) {
      ended_ = true;
      return kEnd;
    }
  }
  return static_cast<unsigned char>(buffer_[at_]);
}

bool TextReader::Eof() {
  int c = Peek();
  return c == kEnd || c == kEndOfText;
}

void TextReader::ReadLn(std::string& line, std::size_t limit) {
  line.clear();
  // What the buffer holds of the line is taken at once, up to its end or
  // the buffer's.
  for (int c = Peek(); c != kEnd && c != kEndOfText && c != kCarriageReturn; c = Peek()) {
    char* const first = buffer_.data() + at_;
    const char* const stop = std::find_if(first, buffer_.data() + end_, [](char byte) {
      return byte == kCarriageReturn || byte == kEndOfText;
    });
    const auto run = static_cast<std::size_t>(stop - first);
    if (line.size() < limit) line.append(first, std::min(run, limit - line.size()));
    at_ += run;
  }
  if (Peek() == kCarriageReturn) {
    Take();
    if (Peek() == kLineFeed) Take();
  }
}

}  // namespace velt
