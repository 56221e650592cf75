// Kept apart from test_platform.cpp: only the tests that run the whole
// program link the run driver through it.
#include "driver/run_driver.h"
#include "support/test_platform.h"

namespace velt::testing {

int TestPlatform::Run() {
  return RunProgram(*platform_);
}

}  // namespace velt::testing
