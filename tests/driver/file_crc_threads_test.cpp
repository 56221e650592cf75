// The number of reading threads that the environment asks for.
#include "driver/file_crc_threads.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sched.h>
#endif

#include <thread>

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

// Without the variable, as many as the processors the run may use: a run
// pinned to one (taskset -c 2) reads with one thread.
#ifndef _WIN32
TEST(FileCrcThreadsTest, OneProcessorOneReader) {
  SetVariable("VELT_THREADS", "");
  unsigned threads = 0;
  std::thread([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return;
    int cpu = CPU_SETSIZE - 1;
    while (cpu > 0 && !CPU_ISSET(cpu, &set)) --cpu;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (::sched_setaffinity(0, sizeof set, &set) != 0) return;
    testing::TestPlatform test;
    threads = FileCrcThreads(test.platform());
  }).join();
  EXPECT_EQ(threads, 1u);
}
#endif

}  // namespace
}  // namespace velt
