#include "platform/directory.h"
#include "platform/assert.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

namespace platform {

namespace {

// Room for a few hundred entries per read of a directory.
constexpr std::size_t EntryBufferSize = 16384;

constexpr int DirectoryOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

bool isDotName(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool outOfDescriptors(int err) { return err == EMFILE || err == ENFILE; }

// What a search reports of an entry whose type the directory read gave as
// `type`: a directory, a file, or nothing (devices, FIFOs, sockets, links to
// anything but a regular file). Only links and file systems that leave the
// type open cost a stat.
std::optional<EntryKind> kindOf(int directoryFd, const char* name, unsigned char type) {
  struct stat st {};
  switch (type) {
    case DT_DIR: return EntryKind::Directory;
    case DT_REG: return EntryKind::File;
    case DT_LNK: break;
    case DT_UNKNOWN:
      if (::fstatat(directoryFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
      if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
      if (S_ISREG(st.st_mode)) return EntryKind::File;
      if (!S_ISLNK(st.st_mode)) return std::nullopt;
      break;
    default: return std::nullopt;
  }
  // A link counts as the regular file it names; a link to a directory is
  // not followed, so it is not reported at all.
  if (::fstatat(directoryFd, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return EntryKind::File;
}

// An entry taken from the directory read, with its file's first bytes.
struct Prepared {
  const char* name;  // in Level::entries
  EntryKind kind;
  off_t next;  // position after the entry
  int result;  // bytes read, or -errno when the file could not be read
  std::array<std::uint8_t, MaxFirstBytes> bytes;
};

}  // namespace

struct DirectoryWalk::Level {
  std::string name;          // in the parent directory; for the root, its host path
  int fd = -1;               // -1 while closed to save descriptors, and once ended
  bool ended = false;        // the search has reported its end or an error
  std::uint64_t device = 0;  // identity, checked when the directory is reopened
  std::uint64_t inode = 0;
  off_t resumeAt = 0;               // position after the last entry handed out; 0 is the start
  std::size_t pathLength = 0;       // length of path_ while this level is current
  std::unique_ptr<char[]> entries;  // as the directory read gave them, parsed up to `at`
  std::size_t filled = 0;
  std::size_t at = 0;
  std::vector<Prepared> prepared;  // taken from `entries`, handed out up to `handed`
  std::size_t handed = 0;
};

DirectoryWalk::DirectoryWalk(const std::string& root, const WalkOptions& options)
    : path_(root), root_(root), options_(options) {
  options_.maxOpenDirectories = std::max<std::size_t>(options_.maxOpenDirectories, 1);
  options_.firstBytes = std::min(options_.firstBytes, MaxFirstBytes);
  if (options_.firstBytes > 0 && options_.batchedReads) batchReader_ = BatchFileReader::create();
  if (path_.empty() || path_.back() != '/') path_ += '/';
  levels_.push_back(std::make_unique<Level>());
  Level& level = *levels_.back();
  level.name = root;
  level.pathLength = path_.size();
  const int fd = ::open(root.c_str(), DirectoryOpenFlags);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    if (fd >= 0) ::close(fd);
    level.ended = true;
    return;
  }
  level.fd = fd;
  ++openCount_;
  level.device = rootDevice_ = static_cast<std::uint64_t>(st.st_dev);
  level.inode = static_cast<std::uint64_t>(st.st_ino);
}

DirectoryWalk::~DirectoryWalk() {
  for (auto& level : levels_) closeLevel(*level);
}

bool DirectoryWalk::next(DirectoryEntry& entry) {
  const std::size_t index = levels_.size() - 1;
  Level& level = *levels_[index];
  for (;;) {
    if (level.ended) return false;
    if (level.fd < 0 && !attach(index)) return false;
    if (level.handed == level.prepared.size()) {
      if (!refill(level)) return false;
      continue;
    }
    const Prepared& taken = level.prepared[level.handed++];
    level.resumeAt = taken.next;
    entry.name = taken.name;
    entry.kind = taken.kind;
    entry.readable = taken.kind == EntryKind::File && options_.firstBytes > 0 && taken.result >= 0;
    entry.firstBytes = std::span<const std::uint8_t>(taken.bytes.data(),
                                                     entry.readable ? static_cast<std::size_t>(taken.result) : 0);
    return true;
  }
}

// Takes the next entries of the directory, up to a batch of files or the
// next subdirectory ("." and ".." are none), whichever comes first, and
// reads the files' first bytes. Stopping at a subdirectory keeps the files
// after it unread until the walk comes back from it. Returns false at the
// end of the directory.
bool DirectoryWalk::refill(Level& level) {
  level.prepared.clear();
  level.handed = 0;
  std::size_t files = 0;
  while (files < BatchFileReader::BatchSize) {
    if (level.at >= level.filled) {
      if (!level.prepared.empty()) break;
      if (!level.entries) level.entries = std::make_unique<char[]>(EntryBufferSize);
      const ssize_t n = ::getdents64(level.fd, level.entries.get(), EntryBufferSize);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        level.ended = true;
        return false;
      }
      level.filled = static_cast<std::size_t>(n);
      level.at = 0;
    }
    const auto* raw = reinterpret_cast<const struct dirent64*>(level.entries.get() + level.at);
    level.at += raw->d_reclen;
    const std::optional<EntryKind> kind = kindOf(level.fd, raw->d_name, raw->d_type);
    if (!kind) continue;
    level.prepared.push_back({raw->d_name, *kind, raw->d_off, -1, {}});
    if (*kind == EntryKind::File) ++files;
    else if (!isDotName(raw->d_name)) break;
  }
  if (options_.firstBytes > 0 && files > 0) readFirstBytes(level);
  return true;
}

// Reads the first bytes of the prepared files of `level`, the current
// directory: as one batch where the kernel can, else one file after another.
void DirectoryWalk::readFirstBytes(Level& level) {
  if (batchReader_) {
    requests_.clear();
    for (Prepared& p : level.prepared) {
      if (p.kind == EntryKind::File)
        requests_.push_back({p.name, p.bytes.data(), static_cast<std::uint32_t>(options_.firstBytes), 0});
    }
    if (batchReader_->readStarts(level.fd, requests_)) {
      std::size_t k = 0;
      for (Prepared& p : level.prepared) {
        if (p.kind == EntryKind::File) p.result = requests_[k++].result;
      }
      return;
    }
    batchReader_.reset();  // the rings failed as a whole: read file by file from now on
  }
  for (Prepared& p : level.prepared) {
    if (p.kind != EntryKind::File) continue;
    int fd = -1;
    for (;;) {
      // O_NONBLOCK: a FIFO or device that took the name since the directory
      // was read must not hold the walk.
      fd = ::openat(level.fd, p.name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd >= 0) break;
      if (errno == EINTR) continue;
      if (outOfDescriptors(errno) && closeShallowest(levels_.size() - 1)) continue;
      break;
    }
    if (fd < 0) {
      p.result = -errno;
      continue;
    }
    std::size_t done = 0;
    int error = 0;
    while (done < options_.firstBytes) {
      const ssize_t n = ::read(fd, p.bytes.data() + done, options_.firstBytes - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = errno;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    p.result = error != 0 ? -error : static_cast<int>(done);
    ::close(fd);
  }
}

void DirectoryWalk::enter(std::string_view name) {
  const std::size_t index = levels_.size();
  levels_.push_back(std::make_unique<Level>());
  Level& level = *levels_.back();
  level.name = name;
  path_ += name;
  path_ += '/';
  level.pathLength = path_.size();

  const int fd = levels_[index - 1]->fd >= 0 ? openChild(index) : -1;
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_dev) != rootDevice_) {
    level.fd = fd;
    closeLevel(level);
    level.ended = true;
    return;
  }
  level.fd = fd;
  level.device = static_cast<std::uint64_t>(st.st_dev);
  level.inode = static_cast<std::uint64_t>(st.st_ino);
}

void DirectoryWalk::leave() {
  QUOX_ASSERT(depth() > 1);
  closeLevel(*levels_.back());
  levels_.pop_back();
  path_.resize(levels_.back()->pathLength);
  Level& current = *levels_.back();
  if (!current.ended && current.fd < 0) attach(levels_.size() - 1);
}

// Opens the directory of level `index` by its name in the open directory of
// level index - 1, never through a link. Then closes the shallowest open
// levels until the budget holds again. Returns the descriptor, counted as
// open, or -1.
int DirectoryWalk::openChild(std::size_t index) {
  const int parentFd = levels_[index - 1]->fd;
  int fd;
  for (;;) {
    fd = ::openat(parentFd, levels_[index]->name.c_str(), DirectoryOpenFlags | O_NOFOLLOW);
    if (fd >= 0) break;
    if (errno == EINTR) continue;
    if (outOfDescriptors(errno) && closeShallowest(index - 1)) continue;
    return -1;
  }
  ++openCount_;
  while (openCount_ > options_.maxOpenDirectories && closeShallowest(index)) {
  }
  return fd;
}

// Reopens level `index` and every closed level between it and its nearest
// open ancestor, each resumed where its search left off. A directory that
// is gone or no longer the one that was searched ends the search of its
// level and of all levels below it. Returns whether `index` is open.
bool DirectoryWalk::attach(std::size_t index) {
  std::size_t from = index;
  while (from > 0 && levels_[from]->fd < 0) --from;
  if (levels_[from]->fd < 0) {
    // Every level is closed, the root too: it is reopened by its path.
    Level& root = *levels_[0];
    root.fd = ::open(root_.c_str(), DirectoryOpenFlags);
    if (root.fd >= 0) ++openCount_;
    from = 0;
  } else {
    ++from;
  }
  for (std::size_t k = from; k <= index; ++k) {
    Level& level = *levels_[k];
    if (k > 0 && level.fd < 0) level.fd = openChild(k);
    struct stat st {};
    if (level.fd < 0 || ::fstat(level.fd, &st) != 0 || static_cast<std::uint64_t>(st.st_dev) != level.device ||
        static_cast<std::uint64_t>(st.st_ino) != level.inode || ::lseek(level.fd, level.resumeAt, SEEK_SET) < 0) {
      endFrom(k);
      return false;
    }
  }
  return true;
}

// Closes the open level of smallest index below `below`; false when there is none.
bool DirectoryWalk::closeShallowest(std::size_t below) {
  for (std::size_t k = 0; k < below; ++k) {
    if (levels_[k]->fd >= 0) {
      closeLevel(*levels_[k]);
      return true;
    }
  }
  return false;
}

// Closes the descriptor of `level`; its search can be resumed from resumeAt.
void DirectoryWalk::closeLevel(Level& level) {
  if (level.fd >= 0) {
    ::close(level.fd);
    --openCount_;
  }
  level.fd = -1;
  level.entries.reset();
  level.filled = level.at = 0;
  level.prepared.clear();
  level.handed = 0;
}

void DirectoryWalk::endFrom(std::size_t index) {
  for (std::size_t k = index; k < levels_.size(); ++k) {
    closeLevel(*levels_[k]);
    levels_[k]->ended = true;
  }
}

}  // namespace platform
