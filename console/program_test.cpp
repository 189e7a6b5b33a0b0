// The fatal error report of a program, written as main writes it.
#include "console/program.h"

#include <gtest/gtest.h>

#include "platform/dos_error.h"
#include "test_support/child_process.h"

namespace console {
namespace {

// The report of an exhausted heap takes no memory, and says what the report
// of any other error 203 says.
TEST(FatalReport, OutOfMemoryIsReportedWithoutTakingMemory) {
  const test_support::RunResult r = test_support::runInChild([] { return reportOutOfMemory(); });
  EXPECT_EQ(r.status, platform::dos::HeapOverflow);
  const platform::DosError error(platform::dos::HeapOverflow, platform::site::Memory);
  EXPECT_EQ(r.errors,
            platform::fatalReportText(error.code(), error.where()) + "\n" + platform::reasonText(error) + "\n");
}

}  // namespace
}  // namespace console
