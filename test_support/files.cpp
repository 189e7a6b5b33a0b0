/*
 * Gives tests scratch directories, a temporary change of directory, a directory lock and plain
 * file access. The three classes acquire in their constructor, which throws on failure, and undo
 * it in their destructor. Entering a directory affects the whole process, so nested entries must
 * end in reverse order. The reads and writes go straight to system calls and throw when these
 * fail, while the two yes-or-no checks just return false.
 */
#include "test_support/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace test_support {

ScratchDirectory::ScratchDirectory(const std::string& base) {
  const std::string under = base.empty() ? std::filesystem::temp_directory_path().string() : base;
  // mkdtemp overwrites the six X's in place, so the pattern must be a writable string of our own.
  std::string pattern = under + "/quox-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern);
  path_ = pattern;
}

// The iterator opens a subdirectory only when it moves on from it, so permissions restored on the
// entry already count for the descent. Errors are ignored, as a destructor must not throw.
ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // Give everything write permission back so that removal works.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Changing permissions follows links, which could alter a file outside the scratch directory.
    if (!it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

// Keeps a descriptor instead of a path, so the way back still works if the old directory is
// renamed meanwhile.
EnteredDirectory::EnteredDirectory(const std::string& directory)
    : previous_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (previous_ < 0) throw std::runtime_error("cannot open the current directory");
  if (::chdir(directory.c_str()) != 0) {
    ::close(previous_);
    throw std::runtime_error("cannot enter " + directory);
  }
}

EnteredDirectory::~EnteredDirectory() {
  if (::fchdir(previous_) != 0) {
    std::perror("EnteredDirectory: fchdir back");
    std::abort();
  }
  ::close(previous_);
}

DirectoryLock::DirectoryLock(const std::string& directory)
    : fd_(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (fd_ < 0) throw std::runtime_error("cannot open " + directory);
  if (::flock(fd_, LOCK_EX) != 0) {
    ::close(fd_);
    throw std::runtime_error("cannot lock " + directory);
  }
}

// Closing the descriptor drops the flock. The -1 makes a second call, such as the destructor's
// after an explicit release, do nothing.
void DirectoryLock::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string readAvailable(int fd, int quietMs) {
  std::string all;
  char buffer[4096];
  pollfd p{fd, POLLIN, 0};
  // The wait starts afresh after each read, so a steady writer keeps this going. A closed far end
  // also wakes poll; read then gives 0 or an error and the loop stops.
  while (::poll(&p, 1, quietMs) > 0) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    all.append(buffer, static_cast<std::size_t>(got));
  }
  return all;
}

void writeFile(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  // A write may take only part of the bytes; the view shrinks to what is left until it is empty.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("cannot write " + path);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // Some file systems report a failed write only at close.
  if (::close(fd) != 0) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot read " + path);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      throw std::runtime_error("cannot read " + path);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

bool fileExists(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself, not its target.
  return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> leftBehind(const std::string& directory, const std::vector<std::string>& kept) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    std::string name = entry.path().filename().string();
    if (std::find(kept.begin(), kept.end(), name) == kept.end()) names.push_back(std::move(name));
  }
  // Directory order is unspecified; sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

bool canOpenForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

platform::File fileInMemory(const std::string& name) {
  const int fd = ::memfd_create(name.c_str(), MFD_CLOEXEC);
  if (fd < 0) throw std::runtime_error("memfd_create " + name + ": " + std::strerror(errno));
  return platform::File::adopt(platform::Descriptor(fd), name);
}

}  // namespace test_support
