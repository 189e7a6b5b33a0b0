// Writing to a descriptor to the end, for the console, the terminal's
// restore path and the fatal error report.
#pragma once

#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <cstddef>

namespace platform {

// A descriptor that never waits (O_NONBLOCK, the console's own terminal)
// is waited for in slices: a wait that the kernel's wake-up could miss (a
// terminal's output flushed by Ctrl-C frees room without one) never lasts
// longer than a slice.
inline constexpr int WaitSliceMilliseconds = 50;
inline constexpr int WaitForever = -1;

// Writes all `length` bytes, going on after interruptions, and on a
// descriptor that never waits, waiting for room: for ever, or, for a write
// that must end (a signal's handler), for at most `patienceMs` without
// progress. Gives up quietly when the descriptor takes nothing (a console
// that cannot be written, or that no one reads, has no one to tell).
// Async-signal-safe: write(2) and poll(2) only.
inline void writeFully(int fd, const char* bytes, std::size_t length, int patienceMs = WaitForever) {
  int waited = 0;
  while (length > 0) {
    const ssize_t n = ::write(fd, bytes, length);
    if (n > 0) {
      bytes += n;
      length -= static_cast<std::size_t>(n);
      waited = 0;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && (patienceMs < 0 || waited < patienceMs)) {
      pollfd room{fd, POLLOUT, 0};
      ::poll(&room, 1, WaitSliceMilliseconds);
      waited += WaitSliceMilliseconds;
      continue;
    }
    return;
  }
}

// The same, waiting for ever, but says whether every byte was written: a
// result is never cut short by a slow reader.
inline bool writeFullyOrFail(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd room{fd, POLLOUT, 0};
      ::poll(&room, 1, WaitSliceMilliseconds);
      continue;
    }
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace platform
