// The mounts of this process's mount namespace, as the kernel lists them in
// /proc/self/mountinfo: which file system (by its device number) shows
// where. A walk uses it to tell whether a directory can meet itself again
// below itself, through a bind mount.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Mount {
  std::uint64_t device = 0;  // as a stat of a file there gives it (st_dev)
  std::string mountPoint;    // an absolute path, its escapes (\040 for a blank) undone
};

// The mounts that the text of a mountinfo file lists, in its order; nothing
// when a line lacks a field.
std::optional<std::vector<Mount>> parseMountTable(std::string_view text);

// The mounts now; nothing when the table cannot be read.
std::optional<std::vector<Mount>> mountTable();

// False only when no file system of device `device` is mounted anywhere
// below the directory `directory` (its links resolved), so that a directory
// of that device cannot show twice below it; true when it may, or when that
// cannot be told.
bool mayBeMountedBelow(const std::string& directory, std::uint64_t device);

}  // namespace platform
