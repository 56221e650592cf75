// A text channel in memory, for unit tests of what reads and writes text.
// It reads by the same rule as the program's channels (driver/text_reader.h).
#ifndef VELT_TESTS_SUPPORT_MEMORY_CHANNEL_H_
#define VELT_TESTS_SUPPORT_MEMORY_CHANNEL_H_

#include <string>

#include "platform/platform.h"
#include "platform/text_reader.h"

namespace velt::testing {

class MemoryChannel : public TextChannel {
 public:
  explicit MemoryChannel(std::string input = {}) : source_(std::move(input)), reader_(source_) {}
  void Write(std::string_view text) override { written += text; }
  bool Eof() override { return reader_.Eof(); }
  void ReadLn(std::string& line, std::size_t limit) override { reader_.ReadLn(line, limit); }
  void Close() override { closed = true; }
  std::string written;
  bool closed = false;

 private:
  StringSource source_;
  TextReader reader_;
};

}  // namespace velt::testing

#endif  // VELT_TESTS_SUPPORT_MEMORY_CHANNEL_H_
