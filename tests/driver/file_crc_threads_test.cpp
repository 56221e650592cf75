// The number of reading threads that the environment asks for.
#include "driver/file_crc_threads.h"

#include <gtest/gtest.h>

#include "support/test_names.h"
#include "support/test_platform.h"

namespace velt {
namespace {

using testing::SetVariable;

TEST(FileCrcThreadsTest, TheEnvironmentSetsANumberFromOneTo64) {
  testing::TestPlatform test;
  SetVariable("VELT_THREADS", "");
  const unsigned fallback = FileCrcThreads(test.platform());
  EXPECT_GE(fallback, 1u);
  EXPECT_LE(fallback, 8u);
  struct Case {
    const char* value;
    unsigned threads;
  };
  for (const Case& c : {Case{"1", 1}, Case{"3", 3}, Case{"64", 64}, Case{"0", fallback},
                        Case{"65", fallback}, Case{"99999999999", fallback}, Case{"", fallback},
                        Case{"4x", fallback}, Case{"-2", fallback}}) {
    SetVariable("VELT_THREADS", c.value);
    EXPECT_EQ(FileCrcThreads(test.platform()), c.threads) << "VELT_THREADS=" << c.value;
  }
  SetVariable("VELT_THREADS", "");
}

}  // namespace
}  // namespace velt
