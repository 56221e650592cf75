// The reading rule of text channels, shared by every channel that reads:
// a line ends at a carriage return, and a line feed right after it belongs
// to the line end; the input ends at its physical end or before a
// character 26.
#ifndef VELT_DRIVER_TEXT_READER_H_
#define VELT_DRIVER_TEXT_READER_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace velt {

// Where a reading channel's bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to size bytes into buffer; 0 only at the physical end. Throws
  // IoError (or RunStop) on failure.
  virtual std::size_t Read(char* buffer, std::size_t size) = 0;
};

// Bytes held in memory.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t Read(char* buffer, std::size_t size) override;

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

class TextReader {
 public:
  explicit TextReader(ByteSource& source) : source_(source) {}

  // True at the physical end or before a character 26.
  bool Eof();
  // The characters up to the next carriage return (or the end), at most
  // limit of them kept; then the rest of the line and its line end are
  // skipped.
  void ReadLn(std::string& line, std::size_t limit);

 private:
  static constexpr int kEnd = -1;
  // The next byte without taking it, kEnd at the physical end.
  int Peek();
  void Take() { ++at_; }

  ByteSource& source_;
  std::array<char, 4096> buffer_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
};

}  // namespace velt

#endif  // VELT_DRIVER_TEXT_READER_H_
