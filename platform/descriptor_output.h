// Writing to a descriptor to the end, for the console, the terminal's
// restore path and the fatal error report.
#pragma once

#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <cstddef>

namespace platform {

// How long writeFully waits for a descriptor that takes nothing, slice by
// slice, before it gives up.
inline constexpr int WaitForRoomMilliseconds = 2000;
inline constexpr int WaitSliceMilliseconds = 50;

// Writes all `length` bytes, going on after interruptions and, on a
// descriptor that never waits (O_NONBLOCK, the console's own terminal),
// waiting for room in short slices; gives up quietly when the descriptor
// takes nothing: an error, or no room for WaitForRoomMilliseconds (a console
// that cannot be written, or that no one reads, has no one to tell).
// Async-signal-safe: write(2) and poll(2) only.
inline void writeFully(int fd, const char* bytes, std::size_t length) {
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
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waited < WaitForRoomMilliseconds) {
      pollfd room{fd, POLLOUT, 0};
      ::poll(&room, 1, WaitSliceMilliseconds);
      waited += WaitSliceMilliseconds;
      continue;
    }
    return;
  }
}

// The same, but says whether every byte was written, and waits for room as
// long as it takes: a result is never cut short by a slow reader.
inline bool writeFullyOrFail(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd room{fd, POLLOUT, 0};
      ::poll(&room, 1, -1);
      continue;
    }
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace platform
