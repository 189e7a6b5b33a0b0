#include "platform/file.h"
#include "platform/assert.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <stdio.h>  // renameat2, RENAME_NOREPLACE
#include <sys/mman.h>  // memfd_create
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos_error.h"

namespace platform {

namespace {

[[noreturn]] void fail(int err, const std::string& path, ErrorSite where) {
  throw DosError(dosErrorFromErrno(err, path), where, path);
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
  if (const int error = tryOpen(path, access, file)) throw DosError(error, site::Open, path);
  return file;
}

File File::create(const std::string& path) {
  if (const int refused = refuseWriteTo(path)) throw DosError(refused, site::Create, path);
  const int fd = openRegular(path, O_RDWR | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) throw DosError(-fd, site::Create, path);
  return File(fd, path);
}

bool File::createExclusiveIfFree(const std::string& path, File& out) {
  QUOX_ASSERT(!out.isOpen());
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
  out = File(fd, path);
  return true;
}

File File::createExclusive(const std::string& path) {
  File file;
  if (!createExclusiveIfFree(path, file)) throw DosError(dos::AccessDenied, site::Create, path);
  return file;
}

File File::createInMemory(const std::string& name) {
  const int fd = ::memfd_create(name.c_str(), MFD_CLOEXEC);
  if (fd < 0) fail(errno, name, site::Create);
  return File(fd, name);
}

File::File(File&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), dropsPagesOnceRead_(other.dropsPagesOnceRead_) {
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    path_ = std::move(other.path_);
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
      fail(errno, path_, site::Read);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (dropsPagesOnceRead_) dropPagesRead(done);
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
  if (read(buffer, count) != count) throw DosError(dos::ReadPastEnd, site::Read, path_);
}

void File::write(const void* buffer, std::size_t count) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd_, in + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw DosError(dos::DiskWriteError, site::Write, path_);
    }
    if (n == 0) throw DosError(dos::DiskWriteError, site::Write, path_);
    done += static_cast<std::size_t>(n);
  }
}

void File::seek(std::uint64_t offset) {
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) fail(errno, path_, site::Seek);
}

std::uint64_t File::position() const {
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) fail(errno, path_, site::Seek);
  return static_cast<std::uint64_t>(at);
}

std::uint64_t File::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) fail(errno, path_, site::Seek);
  return static_cast<std::uint64_t>(st.st_size);
}

void File::takeAttributesOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) fail(errno, path, site::Attributes);
  // The owner first: a change of owner may clear permission bits. Only root
  // may give a file away, so elsewhere the owner stays the user who runs us.
  if (::fchown(fd_, st.st_uid, st.st_gid) != 0 && ::fchown(fd_, static_cast<uid_t>(-1), st.st_gid) != 0) {
    // Neither owner nor group may be set: the file stays the runner's.
  }
  if (::fchmod(fd_, st.st_mode & 0777) != 0) fail(errno, path_, site::Attributes);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(fd_, times) != 0) fail(errno, path_, site::Attributes);
}

void File::dropCachedPages(std::uint64_t offset, std::uint64_t count) {
  if (count > 0) ::posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(count), POSIX_FADV_DONTNEED);
}

void File::startWritingToDisk(std::uint64_t offset, std::uint64_t count) {
  if (count > 0) ::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(count), SYNC_FILE_RANGE_WRITE);
}

void File::flushToDisk() {
  if (::fsync(fd_) != 0) fail(errno, path_, site::Write);
}

void File::close() {
  const int fd = fd_;
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) fail(errno, path_, site::Close);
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

bool renameIfFree(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // File systems without no-replace renames: test first, then rename.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return false;
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    err = errno;
  }
  if (err == EEXIST || err == ENOTEMPTY) return false;
  struct stat st {};
  if (err == ENOENT && ::lstat(from.c_str(), &st) == 0) fail(err, to, site::Rename);
  fail(err, from, site::Rename);
}

void renameFile(const std::string& from, const std::string& to) {
  if (!renameIfFree(from, to)) throw DosError(dos::AccessDenied, site::Rename, to);
}

void replaceFile(const std::string& from, const std::string& to) {
  if (const int refused = refuseWriteTo(to)) throw DosError(refused, site::Rename, to);
  if (::rename(from.c_str(), to.c_str()) == 0) return;
  const int err = errno;
  struct stat st {};
  if (err == ENOENT && ::lstat(from.c_str(), &st) == 0) fail(err, to, site::Rename);
  fail(err, from, site::Rename);
}

void deleteFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw DosError(dos::AccessDenied, site::Delete, path);
    if (S_ISREG(st.st_mode) && isReadOnly(st)) throw DosError(dos::AccessDenied, site::Delete, path);
  }
  if (::unlink(path.c_str()) != 0) fail(errno, path, site::Delete);
}

FileStatus statusOf(const std::string& path) {
  FileStatus status;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return status;
  status.exists = true;
  status.regular = S_ISREG(st.st_mode);
  status.directory = S_ISDIR(st.st_mode);
  status.readOnly = isReadOnly(st);
  status.size = static_cast<std::uint64_t>(st.st_size);
  status.device = static_cast<std::uint64_t>(st.st_dev);
  status.inode = static_cast<std::uint64_t>(st.st_ino);
  return status;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

std::string finalNameOf(const std::string& path) {
  std::string name = path;
  for (int links = 0;; ++links) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
    if (links == 40) throw DosError(dos::AccessDenied, site::Open, path);
    std::string text(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(name.c_str(), text.data(), text.size());
    if (n < 0) fail(errno, name, site::Open);
    if (n == 0) return name;
    text.resize(static_cast<std::size_t>(n));
    const std::size_t slash = name.find_last_of('/');
    name = text.front() == '/' || slash == std::string::npos ? text : name.substr(0, slash + 1) + text;
  }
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
