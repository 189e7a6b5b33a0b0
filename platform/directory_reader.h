// The entries of a directory straight from the kernel (getdents64), a
// bufferful at a time, without the C library's directory stream: a walk of a
// large tree reads many directories at once, on several threads, each into
// a buffer of its own, and takes whole batches of entries at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/descriptor.h"

namespace platform {

// What an entry is, as the directory tells it: a link is not followed.
enum class EntryType { Directory, RegularFile, SymbolicLink, Other };

struct DirectoryEntry {
  const char* name = nullptr;  // NUL-terminated; valid until the reader reads again
  EntryType type = EntryType::Other;
};

// Which file an open descriptor is.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

class DirectoryReader {
 public:
  // Room for a few hundred entries per read.
  static constexpr std::size_t DefaultBufferSize = 32768;
  explicit DirectoryReader(std::size_t bufferSize = DefaultBufferSize);

  // Reads the next bufferful of entries of the open directory `fd` into
  // `entries` (emptied first), in the order the file system returns them,
  // "." and ".." left out. An entry whose type the file system leaves open
  // is looked up (one stat, the link not followed). False, with `entries`
  // empty, at the end of the directory or when it cannot be read (errno
  // tells which: 0 at the end). A bufferful may hold "." and ".." alone, so
  // true with no entries is no end.
  bool read(int fd, std::vector<DirectoryEntry>& entries);

 private:
  std::unique_ptr<char[]> buffer_;
  std::size_t size_;
};

// Opens the directory `path` for reading, links followed as for any open
// (the directory a user names); -1 in the Descriptor when it cannot.
Descriptor openDirectory(const std::string& path);

// True when the entries of the open directory `fd` can be read: a directory
// that opens may still refuse them. Leaves it at its start.
bool entriesReadable(int fd);

// What entry `name` of the open directory `directoryFd` names once its
// links are followed; Other for a link that leads nowhere.
EntryType followedType(int directoryFd, const char* name);

// The device and inode of the open file `fd`; nothing when it cannot be told.
std::optional<FileIdentity> identityOf(int fd);

}  // namespace platform
