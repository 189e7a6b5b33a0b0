#include "platform/file.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>  // renameat2, RENAME_NOREPLACE
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos_error.h"

namespace platform {

namespace {

[[noreturn]] void fail(int err, const std::string& path, ErrorSite where) {
  throw DosError(dosErrorFromErrno(err, path), where);
}

bool isReadOnly(const struct stat& st) { return (st.st_mode & 0222) == 0; }

// The read-only rule and the regular-files-only rule for a name that is about
// to be opened for writing or truncated. Returns a DOS error number or 0.
int refuseWriteTo(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;  // missing: open reports it
  if (!S_ISREG(st.st_mode) || isReadOnly(st)) return dos::AccessDenied;
  return 0;
}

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
  if (const int error = tryOpen(path, access, file)) throw DosError(error, site::Open);
  return file;
}

File File::create(const std::string& path) {
  if (const int refused = refuseWriteTo(path)) throw DosError(refused, site::Create);
  const int fd = openRegular(path, O_RDWR | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) throw DosError(-fd, site::Create);
  return File(fd, path);
}

File File::createTemporary(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || isReadOnly(st)))
    throw DosError(dos::AccessDenied, site::Create);
  const int fd = openRegular(path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (fd < 0) throw DosError(-fd, site::Create);
  ::fchmod(fd, 0600);  // an older file of that name keeps its mode otherwise
  return File(fd, path);
}

File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    path_ = std::move(other.path_);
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
  return done;
}

void File::readExact(void* buffer, std::size_t count) {
  if (read(buffer, count) != count) throw DosError(dos::ReadPastEnd, site::Read);
}

void File::write(const void* buffer, std::size_t count) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd_, in + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw DosError(dos::DiskWriteError, site::Write);
    }
    if (n == 0) throw DosError(dos::DiskWriteError, site::Write);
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

void File::close() {
  const int fd = fd_;
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) fail(errno, path_, site::Close);
}

bool canOpenForReading(const std::string& path) {
  File file;
  return File::tryOpen(path, Access::ReadOnly, file) == 0;
}

void renameFile(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // File systems without no-replace renames: test first, then rename.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) throw DosError(dos::AccessDenied, site::Rename);
    if (::rename(from.c_str(), to.c_str()) == 0) return;
    err = errno;
  }
  if (err == EEXIST || err == ENOTEMPTY) throw DosError(dos::AccessDenied, site::Rename);
  struct stat st {};
  if (err == ENOENT && ::lstat(from.c_str(), &st) == 0) fail(err, to, site::Rename);
  fail(err, from, site::Rename);
}

void deleteFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw DosError(dos::AccessDenied, site::Delete);
    if (S_ISREG(st.st_mode) && isReadOnly(st)) throw DosError(dos::AccessDenied, site::Delete);
  }
  if (::unlink(path.c_str()) != 0) fail(errno, path, site::Delete);
}

FileStatus statusOf(const std::string& path) {
  FileStatus status;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return status;
  status.exists = true;
  status.regular = S_ISREG(st.st_mode);
  status.readOnly = isReadOnly(st);
  status.size = static_cast<std::uint64_t>(st.st_size);
  status.device = static_cast<std::uint64_t>(st.st_dev);
  return status;
}

unsigned newFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666u & ~static_cast<unsigned>(mask);
}

void giveNewFileMode(const std::string& path) {
  if (::chmod(path.c_str(), static_cast<mode_t>(newFileMode())) != 0) fail(errno, path, site::Attributes);
}

}  // namespace platform
