// What the fuzz targets share beyond the tests' helpers (test_support/): a
// scratch directory on a memory file system and the check that ends a run
// with a message libFuzzer keeps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "test_support/files.h"

namespace fuzz_support {

// The scratch directory of this process, under /dev/shm (or the temporary
// directory when there is none), made on first use.
const test_support::ScratchDirectory& scratch();

// Ends the run: prints `what` and aborts, so that libFuzzer keeps the input
// and a replaying test fails.
[[noreturn]] void fail(const char* file, int line, const char* what);

// The lowest descriptor number free now; a call that leaves a file open
// moves it up.
int lowestFreeDescriptor();

}  // namespace fuzz_support

#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::fuzz_support::fail(__FILE__, __LINE__, #condition))

// The fuzz targets' entry point, as libFuzzer calls it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
