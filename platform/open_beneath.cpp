#include "platform/open_beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <string>

namespace platform {

namespace {

constexpr int DirectoryOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Set once the kernel has said it has no openat2: from then on every open
// goes one name at a time.
std::atomic<bool> noOpenat2{false};

// One piece: `relative` (at most PathPiece bytes) below `base`.
int openPiece(int base, const std::string& relative) {
  if (!noOpenat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = DirectoryOpenFlags;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    const int fd = openRetrying(
        [&] { return static_cast<int>(::syscall(SYS_openat2, base, relative.c_str(), &how, sizeof how)); });
    if (fd >= 0 || errno != ENOSYS) return fd;
    noOpenat2.store(true, std::memory_order_relaxed);
  }
  Descriptor current;
  std::size_t at = 0;
  while (at < relative.size()) {
    std::size_t end = relative.find('/', at);
    if (end == std::string::npos) end = relative.size();
    const std::string name = relative.substr(at, end - at);
    const int from = current.get() >= 0 ? current.get() : base;
    const int fd = openRetrying([&] { return ::openat(from, name.c_str(), DirectoryOpenFlags); });
    if (fd < 0) return -1;
    current.reset(fd);
    at = end + 1;
  }
  return current.release();
}

// True when `relative` has a name ".." in it.
bool climbs(std::string_view relative) {
  for (std::size_t at = 0; at <= relative.size();) {
    std::size_t end = relative.find('/', at);
    if (end == std::string_view::npos) end = relative.size();
    if (relative.substr(at, end - at) == "..") return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

Descriptor openDirectoryBeneath(int base, std::string_view relative) {
  if (climbs(relative)) {
    errno = EXDEV;
    return Descriptor();
  }
  if (relative.empty()) return Descriptor(openRetrying([&] { return ::openat(base, ".", DirectoryOpenFlags); }));
  Descriptor current;
  std::size_t at = 0;
  while (at < relative.size()) {
    std::size_t end = relative.size();
    if (end - at > PathPiece) {
      end = relative.rfind('/', at + PathPiece);
      if (end == std::string_view::npos || end <= at) {
        errno = ENAMETOOLONG;  // one name longer than a piece: none is
        return Descriptor();
      }
    }
    const int from = current.get() >= 0 ? current.get() : base;
    const int fd = openPiece(from, std::string(relative.substr(at, end - at)));
    if (fd < 0) return Descriptor();
    current.reset(fd);
    at = end + 1;
  }
  return current;
}

}  // namespace platform
