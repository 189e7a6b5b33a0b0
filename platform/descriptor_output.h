// Writing to a descriptor to the end, for the console, the terminal's
// restore path and the fatal error report.
#pragma once

#include <unistd.h>
#include <cerrno>
#include <cstddef>

namespace platform {

// Writes all `length` bytes, going on after interruptions; gives up quietly
// when the descriptor takes nothing (a console that cannot be written has no
// one to tell). Async-signal-safe: write(2) only.
inline void writeFully(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

// The same, but says whether every byte was written.
inline bool writeFullyOrFail(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace platform
