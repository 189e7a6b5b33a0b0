#include "platform/directory_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace platform {

namespace {

bool isDotName(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

EntryType typeOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryType::Directory;
  if (S_ISREG(mode)) return EntryType::RegularFile;
  if (S_ISLNK(mode)) return EntryType::SymbolicLink;
  return EntryType::Other;
}

EntryType typeOfEntry(int fd, const char* name, unsigned char type) {
  switch (type) {
    case DT_DIR: return EntryType::Directory;
    case DT_REG: return EntryType::RegularFile;
    case DT_LNK: return EntryType::SymbolicLink;
    case DT_UNKNOWN: {
      // Some file systems leave the type to a stat.
      struct stat st {};
      if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryType::Other;
      return typeOfMode(st.st_mode);
    }
    default: return EntryType::Other;
  }
}

}  // namespace

DirectoryReader::DirectoryReader(std::size_t bufferSize)
    : buffer_(std::make_unique<char[]>(bufferSize)), size_(bufferSize) {}

bool DirectoryReader::read(int fd, std::vector<DirectoryEntry>& entries) {
  entries.clear();
  ssize_t n;
  do {
    n = ::getdents64(fd, buffer_.get(), size_);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    if (n == 0) errno = 0;
    return false;
  }
  for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
    auto* raw = reinterpret_cast<struct dirent64*>(buffer_.get() + at);
    at += raw->d_reclen;
    if (isDotName(raw->d_name)) continue;
    entries.push_back({raw->d_name, typeOfEntry(fd, raw->d_name, raw->d_type)});
  }
  return true;
}

Descriptor openDirectory(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return Descriptor(fd);
}

bool entriesReadable(int fd) {
  char probe[1024];
  return ::getdents64(fd, probe, sizeof probe) >= 0 && ::lseek(fd, 0, SEEK_SET) == 0;
}

EntryType followedType(int directoryFd, const char* name) {
  struct stat st {};
  if (::fstatat(directoryFd, name, &st, 0) != 0) return EntryType::Other;
  return typeOfMode(st.st_mode);
}

std::optional<FileIdentity> identityOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace platform
