/*
 * Strips blanks and control characters from both ends of the command tail, then compares the
 * remainder, case included, with two fixed words.
 */
#include "cmdline/tail_request.h"

namespace velt {
namespace {

bool AboveBlank(char c) {
  // Without the cast, bytes from 128 up would be negative where char is signed and be trimmed as
  // blanks.
  return static_cast<unsigned char>(c) > 32;
}

}  // namespace

TailRequest ClassifyCommandTail(std::string_view tail) {
  std::size_t first = 0;
  while (first < tail.size() && !AboveBlank(tail[first])) ++first;
  std::size_t end = tail.size();
  while (end > first && !AboveBlank(tail[end - 1])) --end;
  const std::string_view word = tail.substr(first, end - first);
  if (word.empty()) return TailRequest::kUsage;
  if (word == "--help") return TailRequest::kHelp;
  if (word == "--version") return TailRequest::kVersion;
  return TailRequest::kRun;
}

}  // namespace velt
