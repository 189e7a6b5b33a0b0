#include "platform/dos_error.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/descriptor_output.h"

namespace platform {

DosError::DosError(int code, ErrorSite where)
    : std::runtime_error(fatalReportText(code, where)), code_(code), where_(where) {}

namespace {

// ENOENT means "no such file" when the directory part exists and
// "path not found" when it does not.
int missingEntryError(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return dos::FileNotFound;
  const std::string dir = slash == 0 ? std::string("/") : path.substr(0, slash);
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return dos::FileNotFound;
  return dos::PathNotFound;
}

}  // namespace

int dosErrorFromErrno(int err, const std::string& path) {
  switch (err) {
    case ENOENT:
      return missingEntryError(path);
    case ENOTDIR:
    case ENAMETOOLONG:
      return dos::PathNotFound;
    case EMFILE:
    case ENFILE:
      return dos::TooManyOpenFiles;
    case EXDEV:
      return dos::NotSameDevice;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return dos::DiskWriteError;
    case ENOMEM:
      return dos::HeapOverflow;
    default:  // EACCES, EPERM, EISDIR, ELOOP, EROFS, EEXIST, ETXTBSY, EIO, ...
      return dos::AccessDenied;
  }
}

std::string fatalReportText(int code, ErrorSite where) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.", code % 1000,
                static_cast<unsigned>(where.segment), static_cast<unsigned>(where.offset));
  return line;
}

int reportFatalError(const DosError& error) {
  const std::string line = fatalReportText(error.code(), error.where()) + "\r\n";
  std::fflush(stdout);
  writeFully(STDOUT_FILENO, line.data(), line.size());
  return error.code();
}

}  // namespace platform
