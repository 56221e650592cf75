#include "platform/platform.h"

namespace velt {

void TextChannel::WriteLn(std::string_view text) {
  // One write statement: the text and its line end reach a device together.
  std::string line(text);
  line += "\r\n";
  Write(line);
}

}  // namespace velt
