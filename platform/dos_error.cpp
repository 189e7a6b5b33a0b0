/*
 * Translates host errno values into DOS error numbers and words them for the user.
 * dosErrorFromErrno asks the file system again only for ENOENT. A DosError formats its report line
 * on construction and keeps it as what(), while reasonText words the same number in German and
 * adds the path.
 */
#include "platform/dos_error.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstdio>

namespace platform {

DosError::DosError(int code, ErrorSite where, std::string path)
    : std::runtime_error(fatalReportText(code, where)), code_(code), where_(where), path_(std::move(path)) {}

namespace {

// ENOENT means "no such file" when the directory part exists and
// "path not found" when it does not.
int missingEntryError(const std::string& path) {
  const auto slash = path.find_last_of('/');
  // A bare name lies in the current directory, so only the file can be missing.
  if (slash == std::string::npos) return dos::FileNotFound;
  // For "/x" the cut would leave an empty name, hence "/"; "a/b/x" gives "a/b".
  const std::string dir = slash == 0 ? std::string("/") : path.substr(0, slash);
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return dos::FileNotFound;
  return dos::PathNotFound;
}

}  // namespace

int dosErrorFromErrno(int err, const std::string& path) {
  switch (err) {
    case ENOENT: return missingEntryError(path);
    case ENOTDIR:
    case ENAMETOOLONG: return dos::PathNotFound;
    case EMFILE:
    case ENFILE: return dos::TooManyOpenFiles;
    case EXDEV: return dos::NotSameDevice;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return dos::DiskWriteError;
    case ENOMEM: return dos::HeapOverflow;
    default:  // EACCES, EPERM, EISDIR, ELOOP, EROFS, EEXIST, ETXTBSY, EIO, ...
      return dos::AccessDenied;
  }
}

std::string fatalReportText(int code, ErrorSite where) {
  char line[64];
  // The remainder keeps the number to three digits: AccessDenied at Open gives "Runtime error 005
  // at 0021:3D00."
  std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.", code % 1000,
                static_cast<unsigned>(where.segment), static_cast<unsigned>(where.offset));
  return line;
}

std::string reasonText(int code, const std::string& path) {
  const char* reason = nullptr;
  switch (code) {
    case dos::FileNotFound: reason = "Datei nicht gefunden"; break;
    case dos::PathNotFound: reason = "Pfad nicht gefunden"; break;
    case dos::TooManyOpenFiles: reason = "Zu viele offene Dateien"; break;
    case dos::AccessDenied: reason = "Zugriff verweigert"; break;
    case dos::NotSameDevice: reason = "Nicht dasselbe Dateisystem"; break;
    case dos::ReadPastEnd: reason = "Lesen hinter dem Dateiende"; break;
    case dos::DiskWriteError: reason = "Schreibfehler, die Platte ist voll oder die Datei zu groß"; break;
    case dos::HeapOverflow: reason = "Zu wenig Arbeitsspeicher"; break;
  }
  // A number without a text of its own still gives a line, such as "Fehler 7".
  std::string text = reason != nullptr ? reason : "Fehler " + std::to_string(code);
  if (!path.empty()) text += ": " + path;
  return text;
}

}  // namespace platform
