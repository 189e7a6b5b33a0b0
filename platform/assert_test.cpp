#include "platform/assert.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// A broken check names the program that broke it, its place and the
// condition, and aborts.
TEST(AssertDeathTest, ABrokenCheckNamesTheProgramThePlaceAndTheCondition) {
  const int three = 3;
  EXPECT_DEATH(QUOX_ASSERT(1 + 1 == three),
               "^platform_test: .*platform/assert_test\\.cpp:[0-9]+: assertion failed: 1 \\+ 1 == three\n$");
}

}  // namespace
}  // namespace platform
