// The exit code that a script asks for, through the environment, when a
// verification finds a fault: batch files rely on 0 after every complete
// run, so another code is only ever given when it is asked for.
#ifndef VELT_CMDLINE_MISMATCH_EXIT_H_
#define VELT_CMDLINE_MISMATCH_EXIT_H_

#include <optional>
#include <string_view>

namespace velt {

inline constexpr std::string_view kMismatchExitVariable = "VELT_MISMATCH_EXIT";

// The exit code that a value of VELT_MISMATCH_EXIT asks for: 0 (none) for
// an empty value, the number for decimal digits from 1 to 254, and nothing
// for any other value, which the run must not take for either.
std::optional<int> ParseMismatchExit(std::string_view value);

}  // namespace velt

#endif  // VELT_CMDLINE_MISMATCH_EXIT_H_
