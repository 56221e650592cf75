#include "cmdline/mismatch_exit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velt {
namespace {

struct ValueCase {
  std::string value;
  std::optional<int> exit_code;
};

TEST(MismatchExitTest, OnlyANumberFrom1To254IsTaken) {
  for (const ValueCase& c : {
           ValueCase{"", 0},  // as if it was not set
           ValueCase{"1", 1},
           ValueCase{"3", 3},
           ValueCase{"254", 254},
           ValueCase{"007", 7},
           // A value that was meant to be something is never taken for 0.
           ValueCase{"0", std::nullopt},
           ValueCase{"00", std::nullopt},
           ValueCase{"255", std::nullopt},  // Ctrl-Break's code
           ValueCase{"256", std::nullopt},  // would be 0 modulo 256
           ValueCase{"99999999999999999999", std::nullopt},
           ValueCase{"-1", std::nullopt},
           ValueCase{"+3", std::nullopt},
           ValueCase{" 3", std::nullopt},
           ValueCase{"3 ", std::nullopt},
           ValueCase{"3x", std::nullopt},
           ValueCase{"0x10", std::nullopt},
           ValueCase{"yes", std::nullopt},
           ValueCase{"true", std::nullopt},
           ValueCase{" ", std::nullopt},
       }) {
    EXPECT_EQ(ParseMismatchExit(c.value), c.exit_code) << "value [" << c.value << "]";
  }
}

}  // namespace
}  // namespace velt
