#include "platform/file.h"
#include "platform/assert.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2, RENAME_NOREPLACE
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>

#include "platform/dos_error.h"

namespace platform {

namespace {

bool isReadOnly(const struct stat& st) { return (st.st_mode & 0222) == 0; }

// Calls `readFrom(got)` for the rest of `count` bytes until all are in or
// the file ends, interrupted calls again. The bytes read, or -1 with errno
// when a call fails.
template <typename ReadFrom>
ssize_t readFully(std::size_t count, ReadFrom readFrom) {
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = readFrom(got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// The read-only rule and the regular-files-only rule for a name that is about
// to be opened for writing or truncated. Returns a DOS error number or 0.
int refuseWriteTo(const std::string& path) { return mayBeWrittenOver(path) ? 0 : dos::AccessDenied; }

// Opens `path` with `flags`, never blocking on a FIFO or device, and accepts
// only a regular file. Returns the descriptor, or none with the DOS error
// number in `error`.
Descriptor openRegular(const std::string& path, int flags, mode_t mode, ErrorSite where, int& error) {
  Descriptor fd(::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
  if (fd.get() < 0) {
    error = dosErrorFromErrno(errno, path, where);
    return fd;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = dos::AccessDenied;
    return Descriptor();
  }
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  error = 0;
  return fd;
}

int openFlags(Access access) { return access == Access::ReadOnly ? O_RDONLY : O_RDWR; }

FileStatus statusFrom(const struct stat& st) {
  FileStatus status;
  status.exists = true;
  status.regular = S_ISREG(st.st_mode);
  status.directory = S_ISDIR(st.st_mode);
  status.symbolicLink = S_ISLNK(st.st_mode);
  status.readOnly = isReadOnly(st);
  status.size = static_cast<std::uint64_t>(st.st_size);
  status.device = static_cast<std::uint64_t>(st.st_dev);
  status.inode = static_cast<std::uint64_t>(st.st_ino);
  status.links = static_cast<std::uint64_t>(st.st_nlink);
  status.owner = st.st_uid;
  status.mode = st.st_mode & 07777;
  return status;
}

}  // namespace

void File::fail(int err, ErrorSite where) const { throw errorFromErrno(err, where, shownName_); }

File File::adopt(Descriptor descriptor, std::string shownName) {
  return File(std::move(descriptor), std::move(shownName));
}

int File::tryOpen(const std::string& path, Access access, File& out) {
  QUOX_ASSERT(!out.isOpen());
  if (access == Access::ReadWrite) {
    if (const int refused = refuseWriteTo(path)) return refused;
  }
  int error = 0;
  Descriptor fd = openRegular(path, openFlags(access), 0, site::Open, error);
  if (error != 0) return error;
  out = File(std::move(fd), path);
  return 0;
}

File File::open(const std::string& path, Access access) {
  File file;
  if (const int error = tryOpen(path, access, file)) throw DosError(error, site::Open, path);
  return file;
}

File File::create(const std::string& path) {
  if (const int refused = refuseWriteTo(path)) throw DosError(refused, site::Create, path);
  int error = 0;
  Descriptor fd = openRegular(path, O_RDWR | O_CREAT | O_TRUNC, 0666, site::Create, error);
  if (error != 0) throw DosError(error, site::Create, path);
  return File(std::move(fd), path);
}

File File::createExclusive(const std::string& path) {
  Descriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
  if (fd.get() < 0) {
    if (errno == EEXIST) throw DosError(dos::AccessDenied, site::Create, path);
    throw errorFromErrno(errno, site::Create, path);
  }
  // The umask may have taken bits the caller needs to read the file back.
  if (::fchmod(fd.get(), 0600) != 0) {
    const int err = errno;
    ::unlink(path.c_str());
    throw errorFromErrno(err, site::Attributes, path);
  }
  return File(std::move(fd), path);
}

File File::duplicate(std::string shownName) const {
  Descriptor fd(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
  if (fd.get() < 0) throw errorFromErrno(errno, site::Open, shownName);
  return File(std::move(fd), std::move(shownName));
}

File File::standardInput(std::string shownName) {
  Descriptor fd(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
  if (fd.get() < 0) throw errorFromErrno(errno, site::Open, shownName);
  return File(std::move(fd), std::move(shownName));
}

std::size_t File::read(void* buffer, std::size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  const ssize_t done =
      readFully(count, [&](std::size_t got) { return ::read(fd_.get(), out + got, count - got); });
  if (done < 0) fail(errno, site::Read);
  if (dropsPagesOnceRead_) dropPagesRead(static_cast<std::size_t>(done));
  return static_cast<std::size_t>(done);
}

std::size_t File::readAt(std::uint64_t offset, void* buffer, std::size_t count) const {
  auto* out = static_cast<unsigned char*>(buffer);
  const ssize_t done = readFully(count, [&](std::size_t got) {
    return ::pread(fd_.get(), out + got, count - got, static_cast<off_t>(offset + got));
  });
  if (done < 0) fail(errno, site::Read);
  return static_cast<std::size_t>(done);
}

void File::dropPagesRead(std::size_t count) {
  if (count == 0) return;
  const std::uint64_t start = position() - count;
  dropCachedPages(start, count);
  if (start == 0) {
    startWritingToDisk(0, WriteAhead + count);
  } else {
    startWritingToDisk(start + WriteAhead, count);
  }
}

void File::readExact(void* buffer, std::size_t count) {
  if (read(buffer, count) != count) throw DosError(dos::ReadPastEnd, site::Read, shownName_);
}

void File::write(const void* buffer, std::size_t count) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd_.get(), in + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno, site::Write);
    }
    // Nothing stored, and no reason given.
    if (n == 0) throw DosError(dos::DiskWriteError, site::Write, shownName_);
    done += static_cast<std::size_t>(n);
  }
}

void File::writeAt(std::uint64_t offset, const void* buffer, std::size_t count) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(fd_.get(), in + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno, site::Write);
    }
    if (n == 0) throw DosError(dos::DiskWriteError, site::Write, shownName_);
    done += static_cast<std::size_t>(n);
  }
}

void File::seek(std::uint64_t offset) {
  if (::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) < 0) fail(errno, site::Seek);
}

std::uint64_t File::position() const {
  const off_t at = ::lseek(fd_.get(), 0, SEEK_CUR);
  if (at < 0) fail(errno, site::Seek);
  return static_cast<std::uint64_t>(at);
}

std::uint64_t File::size() const { return status().size; }

FileStatus File::status() const {
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) fail(errno, site::Seek);
  return statusFrom(st);
}

void File::truncate(std::uint64_t size) {
  for (;;) {
    if (::ftruncate(fd_.get(), static_cast<off_t>(size)) == 0) return;
    if (errno != EINTR) fail(errno, site::Write);
  }
}

bool File::wouldOpenForWriting() const {
  struct stat st {};
  if (fd_.get() < 0 || ::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode) || isReadOnly(st)) return false;
  // Opening the descriptor's link makes the kernel weigh what an open of the
  // file by any name would: the permissions, a read-only mount, an immutable
  // or append-only file, a running program's image.
  const std::string link = "/proc/self/fd/" + std::to_string(fd_.get());
  const int fd = ::open(link.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void File::dropCachedPages(std::uint64_t offset, std::uint64_t count) {
  if (count > 0)
    ::posix_fadvise(fd_.get(), static_cast<off_t>(offset), static_cast<off_t>(count), POSIX_FADV_DONTNEED);
}

void File::startWritingToDisk(std::uint64_t offset, std::uint64_t count) {
  if (count > 0)
    ::sync_file_range(fd_.get(), static_cast<off_t>(offset), static_cast<off_t>(count), SYNC_FILE_RANGE_WRITE);
}

void File::flushToDisk() {
  if (::fsync(fd_.get()) != 0) fail(errno, site::Write);
}

void File::close() {
  const int fd = fd_.release();
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) fail(errno, site::Close);
}

bool mayBeWrittenOver(const std::string& path) {
  // Missing: an open or rename reports what else is wrong.
  return statusOf(path).mayBeWrittenOver();
}

bool renameAtIfFree(int fromDirectory, const char* from, int toDirectory, const char* to) {
  if (::renameat2(fromDirectory, from, toDirectory, to, RENAME_NOREPLACE) == 0) return true;
  if (errno == EINVAL || errno == ENOSYS) {
    // File systems without no-replace renames: test first, then rename.
    struct stat st {};
    if (::fstatat(toDirectory, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      errno = EEXIST;
      return false;
    }
    if (::renameat(fromDirectory, from, toDirectory, to) == 0) return true;
  }
  return false;
}

namespace {

// The errors of a lookup that mean the name leads nowhere a file could be
// put; any other is a failure of the system.
bool leadsNowhere(int err) {
  return err == EACCES || err == EPERM || err == ENOENT || err == ENOTDIR || err == ELOOP || err == ENAMETOOLONG;
}

// Opens the directory `path` (relative to `at`) for reading, or where that
// is not allowed for lookups only. Returns the descriptor or -errno.
int openDirectory(int at, const std::string& path) {
  int fd = ::openat(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = ::openat(at, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return fd >= 0 ? fd : -errno;
}

// Whether the kernel applies its rule for links in shared directories: yes,
// unless it says it does not.
bool linksAreProtected() {
  std::ifstream in("/proc/sys/fs/protected_symlinks");
  int value = 1;
  return !(in >> value) || value != 0;
}

// The kernel's rule (fs.protected_symlinks): in a sticky directory that
// anyone may write, only a link of this process's user or of the
// directory's owner is followed.
bool mayFollow(int directoryFd, const struct stat& link) {
  struct stat directory {};
  if (::fstat(directoryFd, &directory) != 0) return false;
  const bool shared = (directory.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
  return !shared || link.st_uid == ::geteuid() || link.st_uid == directory.st_uid;
}

}  // namespace

FileStatus descriptorStatus(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return statusFrom(st);
}

FileStatus statusAt(int directoryFd, const std::string& name) {
  struct stat st {};
  if (::fstatat(directoryFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  return statusFrom(st);
}

FileStatus statusOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return statusFrom(st);
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): the kernel's walk of links, one step a turn
std::optional<TargetPlace> TargetPlace::find(const std::string& path) {
  // A name that leads nowhere is refused; a failure of the system is one.
  auto nowhereOr = [&](int err) -> std::optional<TargetPlace> {
    if (leadsNowhere(err)) return std::nullopt;
    throw errorFromErrno(err, site::Open, path);
  };
  if (path.empty()) return std::nullopt;
  TargetPlace place;
  place.shownName_ = path;
  const int fd = openDirectory(AT_FDCWD, directoryOf(path));
  if (fd < 0) return nowhereOr(-fd);
  place.directory_.reset(fd);
  std::optional<bool> protectedLinks;  // read at the first link, if any
  std::string name = baseNameOf(path);
  for (int links = 0;; ++links) {
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    struct stat st {};
    if (::fstatat(place.directory(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) break;  // a new file
      return nowhereOr(errno);
    }
    if (!S_ISLNK(st.st_mode)) break;
    if (links == 40) return std::nullopt;
    if (!protectedLinks) protectedLinks = linksAreProtected();
    if (*protectedLinks && !mayFollow(place.directory(), st)) return std::nullopt;
    std::string text(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlinkat(place.directory(), name.c_str(), text.data(), text.size());
    if (n < 0) return nowhereOr(errno);
    if (n == 0) return std::nullopt;
    text.resize(static_cast<std::size_t>(n));
    if (text.find('/') != std::string::npos) {
      const int next = openDirectory(place.directory(), directoryOf(text));
      if (next < 0) return nowhereOr(-next);
      place.directory_.reset(next);
    }
    name = baseNameOf(text);
  }
  place.name_ = name;
  return place;
}

TargetPlace TargetPlace::forStream(const std::string& shownName) {
  TargetPlace place;
  const int fd = openDirectory(AT_FDCWD, ".");
  if (fd < 0) throw errorFromErrno(-fd, site::Open, ".");
  place.directory_.reset(fd);
  place.shownName_ = shownName;
  return place;
}

FileStatus TargetPlace::directoryStatus() const {
  struct stat st {};
  if (directory_.get() < 0 || ::fstat(directory_.get(), &st) != 0) return {};
  return statusFrom(st);
}

FileStatus TargetPlace::entryStatus() const {
  struct stat st {};
  if (directory_.get() < 0 || name_.empty() ||
      ::fstatat(directory_.get(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return {};
  return statusFrom(st);
}

bool mayWriteAt(int directoryFd, const std::string& name, bool search) {
  return ::faccessat(directoryFd, name.c_str(), W_OK | (search ? X_OK : 0), AT_EACCESS) == 0;
}

bool mayMakeFilesHere() { return mayWriteAt(AT_FDCWD, ".", true); }

std::uint32_t effectiveUser() { return ::geteuid(); }

std::string currentDirectoryPath() {
  std::string path(PATH_MAX, '\0');
  if (::getcwd(path.data(), path.size()) == nullptr) return ".";
  path.resize(std::strlen(path.c_str()));
  return path;
}

unsigned currentUmask() {
  // The kernel tells it without a change; older kernels only through umask.
  std::ifstream in("/proc/self/status");
  for (std::string word; in >> word;) {
    if (word == "Umask:") {
      unsigned value = 0;
      if (in >> std::oct >> value) return value;
      break;
    }
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

namespace {

// The number that `path` holds, or that follows the word `key` in it; 0
// when there is none.
std::uint64_t numberIn(const char* path, const std::string& key = "") {
  std::ifstream in(path);
  std::uint64_t value = 0;
  if (key.empty()) return in >> value ? value : 0;
  for (std::string word; in >> word;) {
    if (word == key) return in >> value ? value : 0;
  }
  return 0;
}

}  // namespace

std::uint64_t backgroundWritebackThreshold() {
  if (const std::uint64_t bytes = numberIn("/proc/sys/vm/dirty_background_bytes")) return bytes;
  // Not quite the kernel's measure of the memory that may hold dirty data
  // (free pages and file pages), but near it.
  const std::uint64_t availableKiB = numberIn("/proc/meminfo", "MemAvailable:");
  return numberIn("/proc/sys/vm/dirty_background_ratio") * availableKiB / 100 * 1024;
}

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace platform
