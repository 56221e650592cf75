// Texts with a fixed capacity, and whole texts.
//
// A text whose width is part of a format (a column name, a CRC text, a
// listing line) has a maximum length; assigning, appending or inserting
// beyond it keeps the first characters and drops the rest, without a word.
// Names of files and folders, the command line and its switches are held
// whole instead (WholeText): a cut name is another name. Characters are
// single bytes (no code page is interpreted) and positions in the operations
// below count from 1, so the algorithms that insert and delete at positions
// read as they are described.
#ifndef VELT_BASE_TEXT_H_
#define VELT_BASE_TEXT_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace velt {

template <std::size_t N>
class Text {
 public:
  static constexpr std::size_t kCapacity = N;

  Text() = default;
  Text(std::string_view s) { Assign(s); }               // NOLINT: cutting conversion is the point
  Text(const char* s) { Assign(std::string_view(s)); }  // NOLINT
  template <std::size_t M>
  Text(const Text<M>& other) {  // NOLINT
    Assign(other.View());
  }

  Text& operator=(std::string_view s) {
    Assign(s);
    return *this;
  }
  Text& operator=(const char* s) {
    Assign(std::string_view(s));
    return *this;
  }
  template <std::size_t M>
  Text& operator=(const Text<M>& other) {
    Assign(other.View());
    return *this;
  }

  void Assign(std::string_view s) {
    length_ = std::min(s.size(), N);
    std::copy_n(s.data(), length_, chars_.data());
  }
  void Clear() { length_ = 0; }

  std::size_t Length() const { return length_; }
  bool Empty() const { return length_ == 0; }
  std::string_view View() const { return std::string_view(chars_.data(), length_); }
  std::string Str() const { return std::string(View()); }
  operator std::string_view() const { return View(); }  // NOLINT

  // 0-based access, as in a string_view.
  char operator[](std::size_t index) const { return chars_[index]; }
  char& operator[](std::size_t index) { return chars_[index]; }

  // The character at 1-based position pos; '\0' beyond the end.
  char At(std::size_t pos) const {
    return pos >= 1 && pos <= length_ && pos <= N ? chars_[pos - 1] : '\0';
  }
  char Last() const { return length_ ? chars_[length_ - 1] : '\0'; }

  void Append(std::string_view s) {
    std::size_t room = N - length_;
    std::size_t take = std::min(room, s.size());
    std::copy_n(s.data(), take, chars_.data() + length_);
    length_ += take;
  }
  void Append(char c) {
    if (length_ < N) chars_[length_++] = c;
  }

  // Places s in front of the character at 1-based position pos (pos of
  // Length()+1 appends; a larger pos appends as well). What would go beyond
  // the capacity is lost.
  void Insert(std::string_view s, std::size_t pos) {
    if (s.data() < chars_.data() + N && chars_.data() < s.data() + s.size()) {
      Insert(std::string(s), pos);  // s is part of this text: insert a copy
      return;
    }
    if (pos < 1) pos = 1;
    std::size_t at = std::min(pos - 1, Length());
    std::size_t take = std::min(s.size(), N - at);             // what of s fits
    std::size_t keep = std::min(length_ - at, N - at - take);  // what of the tail stays
    std::copy_backward(chars_.data() + at, chars_.data() + at + keep,
                       chars_.data() + at + take + keep);
    std::copy_n(s.data(), take, chars_.data() + at);
    length_ = at + take + keep;
  }

  // Removes count characters from 1-based position pos on; out-of-range
  // parts are ignored.
  void Delete(std::size_t pos, std::size_t count) {
    if (pos < 1 || pos > length_ || count == 0) return;
    std::size_t at = pos - 1;
    count = std::min(count, length_ - at);
    std::copy(chars_.data() + at + count, chars_.data() + length_, chars_.data() + at);
    length_ -= count;
  }

  // Up to count characters from 1-based position pos on.
  std::string_view Copy(std::size_t pos, std::size_t count) const {
    if (pos < 1 || pos > length_) return {};
    return View().substr(pos - 1, count);
  }

  // 1-based position of the first occurrence, 0 when there is none.
  std::size_t Pos(std::string_view needle) const {
    std::size_t at = View().find(needle);
    return at == std::string_view::npos ? 0 : at + 1;
  }
  std::size_t Pos(char c) const {
    std::size_t at = View().find(c);
    return at == std::string_view::npos ? 0 : at + 1;
  }

  // Cuts the text to at most len characters.
  void Truncate(std::size_t len) { length_ = static_cast<LengthType>(std::min(Length(), len)); }

  friend bool operator==(const Text& a, const Text& b) { return a.View() == b.View(); }
  friend bool operator==(const Text& a, std::string_view b) { return a.View() == b; }
  friend bool operator==(const Text& a, const char* b) { return a.View() == std::string_view(b); }

 private:
  // Short texts keep their length in one byte: the program holds many
  // 4- and 12-character texts.
  using LengthType = std::conditional_t<(N < 256), unsigned char, std::size_t>;
  std::array<char, N> chars_{};
  LengthType length_ = 0;
};

// A text of any length, with the operations of Text.
class WholeText {
 public:
  WholeText() = default;
  WholeText(std::string_view s) : chars_(s) {}        // NOLINT: as a Text converts
  WholeText(const char* s) : chars_(s) {}             // NOLINT
  WholeText(std::string s) : chars_(std::move(s)) {}  // NOLINT
  template <std::size_t M>
  WholeText(const Text<M>& other) : chars_(other.View()) {}  // NOLINT

  void Assign(std::string_view s) { chars_.assign(s); }
  void Clear() { chars_.clear(); }

  std::size_t Length() const { return chars_.size(); }
  bool Empty() const { return chars_.empty(); }
  std::string_view View() const { return chars_; }
  const std::string& Str() const { return chars_; }
  operator std::string_view() const { return chars_; }  // NOLINT

  char operator[](std::size_t index) const { return chars_[index]; }
  char& operator[](std::size_t index) { return chars_[index]; }

  char At(std::size_t pos) const { return pos >= 1 && pos <= Length() ? chars_[pos - 1] : '\0'; }
  char Last() const { return chars_.empty() ? '\0' : chars_.back(); }

  void Append(std::string_view s) { chars_.append(s); }
  void Append(char c) { chars_.push_back(c); }
  void Insert(std::string_view s, std::size_t pos) {
    if (pos < 1) pos = 1;
    chars_.insert(std::min(pos - 1, Length()), std::string(s));
  }
  void Delete(std::size_t pos, std::size_t count) {
    if (pos < 1 || pos > Length() || count == 0) return;
    chars_.erase(pos - 1, count);
  }
  std::string_view Copy(std::size_t pos, std::size_t count) const {
    if (pos < 1 || pos > Length()) return {};
    return View().substr(pos - 1, count);
  }
  std::size_t Pos(std::string_view needle) const {
    std::size_t at = chars_.find(needle);
    return at == std::string::npos ? 0 : at + 1;
  }
  std::size_t Pos(char c) const {
    std::size_t at = chars_.find(c);
    return at == std::string::npos ? 0 : at + 1;
  }
  void Truncate(std::size_t len) { chars_.resize(std::min(Length(), len)); }

  friend bool operator==(const WholeText& a, const WholeText& b) { return a.chars_ == b.chars_; }
  friend bool operator==(const WholeText& a, std::string_view b) { return a.View() == b; }
  friend bool operator==(const WholeText& a, const char* b) {
    return a.View() == std::string_view(b);
  }

 private:
  std::string chars_;
};

}  // namespace velt

#endif  // VELT_BASE_TEXT_H_
