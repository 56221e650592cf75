#include <algorithm>

#include "platform/platform.h"

namespace velt {

void TextChannel::WriteLn(std::string_view text) {
  // One write statement: the text and its line end reach a device together.
  // A listing line is short: it is put together on the stack.
  constexpr std::string_view kLineEnd = "\r\n";
  char buffer[256];
  if (text.size() + kLineEnd.size() <= sizeof buffer) {
    std::copy(text.begin(), text.end(), buffer);
    std::copy(kLineEnd.begin(), kLineEnd.end(), buffer + text.size());
    Write(std::string_view(buffer, text.size() + kLineEnd.size()));
    return;
  }
  std::string line(text);
  line += kLineEnd;
  Write(line);
}

}  // namespace velt
