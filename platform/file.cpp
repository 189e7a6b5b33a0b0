#include "platform/file.h"
#include "platform/assert.h"

#include <fcntl.h>
#include <stdio.h>     // renameat2, RENAME_NOREPLACE
#include <sys/mman.h>  // memfd_create
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <fstream>

#include "platform/dos_error.h"
#include "platform/exit_hooks.h"
#include "platform/working_files.h"

namespace platform {

namespace {

[[noreturn]] void fail(int err, const std::string& path, ErrorSite where) {
  const std::string shown = shownNameOf(path);
  throw DosError(dosErrorFromErrno(err, shown), where, shown);
}

bool isReadOnly(const struct stat& st) { return (st.st_mode & 0222) == 0; }

// The read-only rule and the regular-files-only rule for a name that is about
// to be opened for writing or truncated. Returns a DOS error number or 0.
int refuseWriteTo(const std::string& path) { return mayBeWrittenOver(path) ? 0 : dos::AccessDenied; }

// Opens `path` with `flags`, never blocking on a FIFO or device, and accepts
// only a regular file. Returns the descriptor or -(DOS error number).
int openRegular(const std::string& path, int flags, mode_t mode) {
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) return -dosErrorFromErrno(errno, path);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -dos::AccessDenied;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int openFlags(Access access) { return access == Access::ReadOnly ? O_RDONLY : O_RDWR; }

}  // namespace

File::File(int fd, std::string path) : fd_(fd), path_(std::move(path)), shownName_(shownNameOf(path_)) {}

File::File(int fd, std::string path, std::string shownName)
    : fd_(fd), path_(std::move(path)), shownName_(std::move(shownName)) {}

File File::fromDescriptor(int fd, std::string path, std::string shownName) {
  return File(fd, std::move(path), std::move(shownName));
}

int File::tryOpen(const std::string& path, Access access, File& out) {
  QUOX_ASSERT(!out.isOpen());
  if (access == Access::ReadWrite) {
    if (const int refused = refuseWriteTo(path)) return refused;
  }
  const int fd = openRegular(path, openFlags(access), 0);
  if (fd < 0) return -fd;
  out = File(fd, path);
  return 0;
}

File File::open(const std::string& path, Access access) {
  File file;
  if (const int error = tryOpen(path, access, file)) throw DosError(error, site::Open, shownNameOf(path));
  return file;
}

File File::create(const std::string& path) {
  if (const int refused = refuseWriteTo(path)) throw DosError(refused, site::Create, shownNameOf(path));
  SignalBlock block;
  const int fd = openRegular(path, O_RDWR | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) throw DosError(-fd, site::Create, shownNameOf(path));
  noteMadeFile(path, fd);
  return File(fd, path);
}

bool File::createExclusiveIfFree(const std::string& path, File& out) {
  QUOX_ASSERT(!out.isOpen());
  // Made and noted as one step: a signal that ends the run finds a working
  // file noted as the run's own (noteMadeFile) once it is there.
  SignalBlock block;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    fail(errno, path, site::Create);
  }
  // The umask may have taken bits the pipeline needs to read the file back.
  if (::fchmod(fd, 0600) != 0) {
    const int err = errno;
    ::unlink(path.c_str());
    ::close(fd);
    fail(err, path, site::Attributes);
  }
  noteMadeFile(path, fd);
  out = File(fd, path);
  return true;
}

File File::createExclusive(const std::string& path) {
  File file;
  if (!createExclusiveIfFree(path, file)) throw DosError(dos::AccessDenied, site::Create, shownNameOf(path));
  return file;
}

File File::createInMemory(const std::string& name) {
  const int fd = ::memfd_create(name.c_str(), MFD_CLOEXEC);
  if (fd < 0) fail(errno, name, site::Create);
  return File(fd, name);
}

File::File(File&& other) noexcept
    : fd_(other.fd_),
      path_(std::move(other.path_)),
      shownName_(std::move(other.shownName_)),
      dropsPagesOnceRead_(other.dropsPagesOnceRead_) {
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    shownName_ = std::move(other.shownName_);
    dropsPagesOnceRead_ = other.dropsPagesOnceRead_;
    other.fd_ = -1;
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t File::read(void* buffer, std::size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd_, out + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno, shownName_, site::Read);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (dropsPagesOnceRead_) dropPagesRead(done);
  return done;
}

std::size_t File::readAt(std::uint64_t offset, void* buffer, std::size_t count) const {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno, shownName_, site::Read);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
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
    const ssize_t n = ::write(fd_, in + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw DosError(dos::DiskWriteError, site::Write, shownName_);
    }
    if (n == 0) throw DosError(dos::DiskWriteError, site::Write, shownName_);
    done += static_cast<std::size_t>(n);
  }
}

void File::seek(std::uint64_t offset) {
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) fail(errno, shownName_, site::Seek);
}

std::uint64_t File::position() const {
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) fail(errno, shownName_, site::Seek);
  return static_cast<std::uint64_t>(at);
}

std::uint64_t File::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) fail(errno, shownName_, site::Seek);
  return static_cast<std::uint64_t>(st.st_size);
}

bool File::wouldOpenForWriting() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || isReadOnly(st)) return false;
  // Opening the descriptor's link makes the kernel weigh what an open of the
  // file by any name would: the permissions, a read-only mount, an immutable
  // or append-only file, a running program's image.
  const std::string link = "/proc/self/fd/" + std::to_string(fd_);
  const int fd = ::open(link.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void File::dropCachedPages(std::uint64_t offset, std::uint64_t count) {
  if (count > 0) ::posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(count), POSIX_FADV_DONTNEED);
}

void File::startWritingToDisk(std::uint64_t offset, std::uint64_t count) {
  if (count > 0)
    ::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(count), SYNC_FILE_RANGE_WRITE);
}

void File::flushToDisk() {
  if (::fsync(fd_) != 0) fail(errno, shownName_, site::Write);
}

void File::close() {
  const int fd = fd_;
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) fail(errno, shownName_, site::Close);
}

bool canOpenForReading(const std::string& path) {
  File file;
  return File::tryOpen(path, Access::ReadOnly, file) == 0;
}

bool mayBeWrittenOver(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return true;  // missing: an open or rename reports what else is wrong
  return S_ISREG(st.st_mode) && !isReadOnly(st);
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

bool renameIfFree(const std::string& from, const std::string& to) {
  if (renameAtIfFree(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str())) return true;
  const int err = errno;
  if (err == EEXIST || err == ENOTEMPTY) return false;
  struct stat st {};
  if (err == ENOENT && ::lstat(from.c_str(), &st) == 0) fail(err, to, site::Rename);
  fail(err, from, site::Rename);
}

void renameFile(const std::string& from, const std::string& to) {
  if (!renameIfFree(from, to)) throw DosError(dos::AccessDenied, site::Rename, shownNameOf(to));
}

void deleteFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw DosError(dos::AccessDenied, site::Delete, shownNameOf(path));
    if (S_ISREG(st.st_mode) && isReadOnly(st)) throw DosError(dos::AccessDenied, site::Delete, shownNameOf(path));
  }
  if (::unlink(path.c_str()) != 0) fail(errno, path, site::Delete);
}

namespace {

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
  return status;
}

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

FileStatus statusOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return statusFrom(st);
}

std::optional<TargetPlace> TargetPlace::find(const std::string& path) {
  // A name that leads nowhere is refused; a failure of the system is one.
  auto nowhereOr = [&](int err) -> std::optional<TargetPlace> {
    if (leadsNowhere(err)) return std::nullopt;
    throw DosError(dosErrorFromErrno(err, path), site::Open, path);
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

FileStatus TargetPlace::directoryStatus() const {
  struct stat st {};
  if (directory_.get() < 0 || ::fstat(directory_.get(), &st) != 0) return {};
  return statusFrom(st);
}

FileStatus TargetPlace::entryStatus() const {
  struct stat st {};
  if (directory_.get() < 0 || ::fstatat(directory_.get(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  return statusFrom(st);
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
