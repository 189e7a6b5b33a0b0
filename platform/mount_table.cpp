/*
 * Answers whether a device is mounted somewhere below a directory, from the kernel's text table.
 * mayBeMountedBelow resolves the directory's links, then mountTable reads the whole table and
 * parseMountTable turns its lines into device numbers and unescaped mount points. An unreadable
 * table or a malformed line comes up as nothing, which mayBeMountedBelow answers with true.
 */
#include "platform/mount_table.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "platform/descriptor.h"

namespace platform {

namespace {

// A path as mountinfo writes it: a blank, a tab, a line feed and a
// backslash as three octal digits after a backslash.
std::string unescapedPath(std::string_view field) {
  std::string path;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto isOctal = [&](std::size_t k) { return k < field.size() && field[k] >= '0' && field[k] <= '7'; };
    // For \040 this gives 0 * 64 + 4 * 8 + 0 = 32, a blank. A backslash without three octal digits
    // after it is kept as it stands.
    if (field[i] == '\\' && isOctal(i + 1) && isOctal(i + 2) && isOctal(i + 3)) {
      path += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      path += field[i];
    }
  }
  return path;
}

// "major:minor" as a device number; nothing when it is not one.
std::optional<std::uint64_t> deviceNumber(std::string_view field) {
  const std::size_t colon = field.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  unsigned major = 0;
  unsigned minor = 0;
  const char* end = field.data() + field.size();
  const auto first = std::from_chars(field.data(), field.data() + colon, major);
  const auto second = std::from_chars(field.data() + colon + 1, end, minor);
  // Each number must fill its side of the colon. An empty side stops at the right place too, so
  // only the error code tells it apart.
  if (first.ptr != field.data() + colon || second.ptr != end || first.ec != std::errc() ||
      second.ec != std::errc())
    return std::nullopt;
  return static_cast<std::uint64_t>(makedev(major, minor));
}

}  // namespace

std::optional<std::vector<Mount>> parseMountTable(std::string_view text) {
  std::vector<Mount> mounts;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    // mount id, parent id, major:minor, root within the file system, mount point, ...
    std::string_view fields[5];
    std::size_t at = 0;
    for (auto& field : fields) {
      while (at < line.size() && line[at] == ' ') ++at;
      // A single short line voids the whole table, so that no mount is silently left out.
      if (at >= line.size()) return std::nullopt;
      const std::size_t stop = std::min(line.find(' ', at), line.size());
      field = line.substr(at, stop - at);
      at = stop;
    }
    const std::optional<std::uint64_t> device = deviceNumber(fields[2]);
    if (!device) return std::nullopt;
    mounts.push_back({*device, unescapedPath(fields[4])});
  }
  return mounts;
}

std::optional<std::vector<Mount>> mountTable() {
  const Descriptor file(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  // A read may stop in the middle of a line, so the table is gathered whole before it is parsed.
  std::string table;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    table.append(buffer, static_cast<std::size_t>(n));
  }
  return parseMountTable(table);
}

bool mayBeMountedBelow(const std::string& directory, std::uint64_t device) {
  char* real = ::realpath(directory.c_str(), nullptr);
  if (real == nullptr) return true;
  std::string top = real;
  std::free(real);
  // The slash at the end keeps /srv/ab from counting as below /srv/a; the root has it already.
  if (top.back() != '/') top += '/';
  const std::optional<std::vector<Mount>> mounts = mountTable();
  if (!mounts) return true;
  return std::any_of(mounts->begin(), mounts->end(), [&](const Mount& mount) {
    // With top as /srv/a/, a mount at /srv/a/b becomes /srv/a/b/ and counts, while one at /srv/a
    // itself is no longer than top and does not.
    const std::string point = mount.mountPoint.ends_with('/') ? mount.mountPoint : mount.mountPoint + '/';
    return mount.device == device && point.size() > top.size() && point.compare(0, top.size(), top) == 0;
  });
}

}  // namespace platform
