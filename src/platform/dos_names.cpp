/*
 * Checks and compares file names by DOS rules, working on text alone without touching a file
 * system. A name or mask is split at its first dot, and for matching each part becomes a fixed row
 * of 8 or 3 positions, padded with blanks, so that the two can be compared position by position.
 * Device names are found separately, from the last component of a path, and take no part in mask
 * matching.
 */
#include "platform/dos_names.h"

#include <algorithm>
#include <array>

#include "base/text_helpers.h"

namespace velt {

namespace {

bool IsNameCharacter(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u < 33 || u > 126) return false;
  switch (c) {
    case '.':
    case '"':
    case '/':
    case '\\':
    case '[':
    case ']':
    case ':':
    case '|':
    case '<':
    case '>':
    case '+':
    case '=':
    case ';':
    case ',':
    case '*':
    case '?':
      return false;
    default:
      return true;
  }
}

bool AllNameCharacters(std::string_view part) {
  for (char c : part) {
    if (!IsNameCharacter(c)) return false;
  }
  return true;
}

// One part of a name or a mask laid out in its positions: cut to the width,
// padded with blanks. In a mask, "*" fills the rest of the part with "?" and
// whatever follows it in the part is ignored.
template <std::size_t N>
std::array<char, N> LayOut(std::string_view part, bool is_mask) {
  std::array<char, N> positions;
  positions.fill(' ');
  for (std::size_t i = 0; i < N && i < part.size(); ++i) {
    if (is_mask && part[i] == '*') {
      for (std::size_t j = i; j < N; ++j) positions[j] = '?';
      break;
    }
    positions[i] = is_mask ? UpperAscii(part[i]) : part[i];
  }
  return positions;
}

template <std::size_t N>
bool PartMatches(const std::array<char, N>& mask, const std::array<char, N>& name) {
  for (std::size_t i = 0; i < N; ++i) {
    // A mask FILE? is laid out as FILE? and three blanks: it passes FILE, whose fifth position is
    // a blank, and FILE1, but not FILE10, whose 0 meets the blank in position six.
    if (mask[i] != '?' && mask[i] != name[i]) return false;
  }
  return true;
}

// The part before the first "." and the part after it (empty without one).
std::pair<std::string_view, std::string_view> SplitAtDot(std::string_view text) {
  std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return {text, {}};
  return {text.substr(0, dot), text.substr(dot + 1)};
}

}  // namespace

bool IsDosName(std::string_view name) {
  auto [base, extension] = SplitAtDot(name);
  // The split gives an empty extension both for README and for the same name with a dot at its
  // end; the sizes tell them apart, and only the first is valid.
  bool has_dot = base.size() != name.size();
  if (base.empty() || base.size() > 8 || !AllNameCharacters(base)) return false;
  if (!has_dot) return true;
  return !extension.empty() && extension.size() <= 3 && AllNameCharacters(extension);
}

DosMask::DosMask(std::string_view mask) : empty_(mask.empty()) {
  auto [mask_base, mask_extension] = SplitAtDot(mask);
  base_ = LayOut<8>(mask_base, true);
  extension_ = LayOut<3>(mask_extension, true);
  const auto any = [](char c) { return c == '?'; };
  // The mask *.* becomes eleven question marks, which spares Matches the layout of each name; *
  // alone leaves the extension blank, so it passes only names without one.
  matches_any_ = !empty_ && std::all_of(base_.begin(), base_.end(), any) &&
                 std::all_of(extension_.begin(), extension_.end(), any);
}

bool DosMask::Matches(std::string_view name) const {
  if (matches_any_ || empty_) return !empty_;
  auto [name_base, name_extension] = SplitAtDot(name);
  return PartMatches(base_, LayOut<8>(name_base, false)) &&
         PartMatches(extension_, LayOut<3>(name_extension, false));
}

std::string DeviceBaseName(std::string_view name) {
  // The last component: after the last separator, or after a drive's colon.
  std::size_t cut = name.find_last_of("\\/");
  std::string_view last = cut == std::string_view::npos ? name : name.substr(cut + 1);
  // A drive prefix is looked for only without a separator, since the cut has otherwise removed it:
  // C:CON gives CON, while LPT1: loses just its last colon below.
  if (cut == std::string_view::npos && last.size() >= 2 && last[1] == ':') last.remove_prefix(2);
  if (!last.empty() && last.back() == ':') last.remove_suffix(1);
  return UpperCopy(last.substr(0, last.find('.')));
}

DosDevice DeviceOfName(std::string_view name) {
  std::string base = DeviceBaseName(name);
  if (base == "CON") return DosDevice::kConsole;
  if (base == "NUL") return DosDevice::kNull;
  if (base == "PRN" || base == "LPT1" || base == "LPT2" || base == "LPT3") {
    return DosDevice::kPrinter;
  }
  if (base == "AUX" || base == "COM1" || base == "COM2" || base == "COM3" || base == "COM4") {
    return DosDevice::kSerial;
  }
  // LPT4, COM5 and an empty name end up here too.
  return DosDevice::kNone;
}

}  // namespace velt
