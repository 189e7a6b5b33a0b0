// Opens a directory by its path below another one, never through a
// symbolic link nor above where the path starts, however deep: the way a
// walk of a tree that anyone may change under it goes down again to a
// directory it has met before, without holding a descriptor for every level.
#pragma once

#include <cerrno>
#include <chrono>
#include <string_view>
#include <thread>

#include "platform/descriptor.h"

namespace platform {

// A path below `base` is opened in pieces of at most this many bytes, well
// inside the kernel's limit for one path (PATH_MAX, 4096).
inline constexpr std::size_t PathPiece = 3072;

// Opens the directory `relative` (names joined by '/', none at either end;
// empty for `base` itself, which is then opened anew) below the open
// directory `base`, for reading. The path goes down only: a name ".." is
// refused. Every name on the way must be a directory, not a link: with openat2 (RESOLVE_BENEATH,
// RESOLVE_NO_SYMLINKS) where the kernel has it, one name at a time with O_NOFOLLOW where it has not. A path longer
// than PathPiece is opened piece by piece, holding one descriptor at a time. The opens retry as openRetrying does.
// -1 in the Descriptor, with errno, when it cannot be opened.
Descriptor openDirectoryBeneath(int base, std::string_view relative);

// Calls `open` (an open of any kind, returning a descriptor or -1 with
// errno) again while it is interrupted, and while the process or the system
// is out of descriptors, a millisecond apart and some hundred times at most:
// another thread of the process may be about to close one. Returns what the
// last call returned.
template <typename Open>
int openRetrying(Open open) {
  for (int tries = 0;; ++tries) {
    const int fd = open();
    if (fd >= 0) return fd;
    if (errno == EINTR) continue;
    if ((errno != EMFILE && errno != ENFILE) || tries == 100) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace platform
