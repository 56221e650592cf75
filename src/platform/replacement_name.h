// The name of a new file while it waits, beside the file it is to replace,
// to take that file's place.
#ifndef VELT_PLATFORM_REPLACEMENT_NAME_H_
#define VELT_PLATFORM_REPLACEMENT_NAME_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace velt {

// The start of every such name: a dot, which no DOS name has, so that no
// search lists a new file that a killed run left behind.
inline constexpr std::string_view kReplacementPrefix = ".velt-";

// The prefix, six characters that no other new file of this moment is
// likely to have, and a dash; the caller appends the replaced file's name
// and makes the file exclusively, trying the next attempt when the name is
// taken. moment is what the host knows of this moment and this process (a
// clock and the process id).
std::string ReplacementNameStart(std::uint64_t moment, unsigned attempt);

}  // namespace velt

#endif  // VELT_PLATFORM_REPLACEMENT_NAME_H_
