// Preconditions and invariants, checked one way in every build: QUOX_ASSERT
// beside each REQUIRES: line and each invariant. A broken one is a fault of
// the program, never of its input or its files (those are refused with a
// message): it is reported on standard error with the program's name and its
// place, and the program aborts, the terminal put back and the working files
// removed by the handler of SIGABRT. Checks stay out of the per-byte loops: an
// invariant of a loop is checked where the loop sets it up.
#pragma once

namespace platform {

[[noreturn]] void assertionFailed(const char* condition, const char* file, int line);

}  // namespace platform

#define QUOX_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : ::platform::assertionFailed(#condition, __FILE__, __LINE__))
