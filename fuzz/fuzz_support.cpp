/*
 * Keeps one scratch directory per process, ends a failed check by aborting, and probes for the
 * lowest free descriptor.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fuzz_support {

const test_support::ScratchDirectory& scratch() {
  static const test_support::ScratchDirectory instance([] {
    std::error_code ignored;
    return std::filesystem::is_directory("/dev/shm", ignored) ? std::string("/dev/shm") : std::string();
  }());
  return instance;
}

void fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::fflush(stderr);
  std::abort();
}

int lowestFreeDescriptor() {
  // POSIX open returns the lowest unused number, so opening and closing /dev/null reveals it; a
  // failed open yields -1.
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
  return fd;
}

}  // namespace fuzz_support
