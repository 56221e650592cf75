// A text channel in memory, for unit tests of what reads and writes text.
#ifndef VELT_TESTS_SUPPORT_MEMORY_CHANNEL_H_
#define VELT_TESTS_SUPPORT_MEMORY_CHANNEL_H_

#include <string>

#include "driver/platform.h"

namespace velt::testing {

class MemoryChannel : public TextChannel {
 public:
  explicit MemoryChannel(std::string input = {}) : input_(std::move(input)) {}
  void Write(std::string_view text) override { written += text; }
  bool Eof() override;
  void ReadLn(std::string& line, std::size_t limit) override;
  void Close() override { closed = true; }
  std::string written;
  bool closed = false;

 private:
  std::string input_;
  std::size_t at_ = 0;
};

}  // namespace velt::testing

#endif  // VELT_TESTS_SUPPORT_MEMORY_CHANNEL_H_
