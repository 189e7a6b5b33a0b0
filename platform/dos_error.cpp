#include "platform/dos_error.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

DosError::DosError(int code, ErrorSite where, std::string path, int hostError)
    : std::runtime_error(fatalReportText(code, where)),
      code_(code),
      where_(where),
      path_(std::move(path)),
      hostError_(hostError) {}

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

// Whether the operation at `where` reads (a device that fails it has a read
// fault) or changes the disk (a write fault).
bool reads(ErrorSite where) { return where == site::Open || where == site::Read || where == site::Seek; }

// The German reason of a DOS number, for a failure with no host error of
// its own.
const char* reasonOfCode(int code) {
  switch (code) {
    case dos::FileNotFound: return "Datei nicht gefunden";
    case dos::PathNotFound: return "Pfad nicht gefunden";
    case dos::TooManyOpenFiles: return "Zu viele offene Dateien";
    case dos::AccessDenied: return "Zugriff verweigert";
    case dos::NotSameDevice: return "Nicht dasselbe Dateisystem";
    case dos::WriteProtected: return "Das Dateisystem ist schreibgeschützt";
    case dos::WriteFault: return "Ein-/Ausgabefehler beim Schreiben";
    case dos::ReadFault: return "Ein-/Ausgabefehler beim Lesen";
    case dos::GeneralFailure: return "Fehler des Systems";
    case dos::ReadPastEnd: return "Lesen hinter dem Dateiende";
    case dos::DiskWriteError: return "Schreibfehler, die Platte ist voll oder die Datei zu groß";
    case dos::HeapOverflow: return "Zu wenig Arbeitsspeicher";
    default: return nullptr;
  }
}

// The German reason of a host error that says more than its DOS number; null
// where the number's reason says it all.
const char* reasonOfHostError(int err) {
  switch (err) {
    case ENOSPC: return "Schreibfehler, die Platte ist voll";
    case EDQUOT: return "Schreibfehler, das Speicherkontingent ist erschöpft";
    case EFBIG: return "Schreibfehler, die Datei ist zu groß";
    case ETXTBSY:
    case EBUSY: return "Zugriff verweigert, die Datei ist in Gebrauch";
    default: return nullptr;
  }
}

}  // namespace

int dosErrorFromErrno(int err, const std::string& path, ErrorSite where) {
  switch (err) {
    case ENOENT: return missingEntryError(path);
    case ENOTDIR:
    case ENAMETOOLONG: return dos::PathNotFound;
    case EMFILE:
    case ENFILE: return dos::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:
    case EEXIST:
    case ENOTEMPTY:
    case ETXTBSY:
    case EBUSY: return dos::AccessDenied;
    case EXDEV: return dos::NotSameDevice;
    case EROFS: return dos::WriteProtected;
    case EIO: return reads(where) ? dos::ReadFault : dos::WriteFault;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return dos::DiskWriteError;
    case ENOMEM: return dos::HeapOverflow;
    default: return dos::GeneralFailure;
  }
}

DosError errorFromErrno(int err, ErrorSite where, const std::string& path) {
  return DosError(dosErrorFromErrno(err, path, where), where, path, err);
}

std::string fatalReportText(int code, ErrorSite where) {
  char line[64];
  // The remainder keeps the number to three digits: AccessDenied at Open gives "Runtime error 005
  // at 0021:3D00."
  std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.", code % 1000,
                static_cast<unsigned>(where.segment), static_cast<unsigned>(where.offset));
  return line;
}

std::string reasonText(const DosError& error) {
  std::string text;
  if (const char* reason = reasonOfHostError(error.hostError())) {
    text = reason;
  } else if (error.code() == dos::GeneralFailure && error.hostError() != 0) {
    // No German word for every errno: its name tells the one who looks it up.
    const char* name = ::strerrorname_np(error.hostError());
    const char* description = ::strerrordesc_np(error.hostError());
    text = std::string("Fehler des Systems (") + (name != nullptr ? name : "errno") + ": " +
           (description != nullptr ? description : std::to_string(error.hostError())) + ")";
  } else {
    return reasonText(error.code(), error.path());
  }
  if (!error.path().empty()) text += ": " + error.path();
  return text;
}

std::string reasonText(int code, const std::string& path) {
  const char* reason = reasonOfCode(code);
  std::string text = reason != nullptr ? reason : "Fehler " + std::to_string(code);
  if (!path.empty()) text += ": " + path;
  return text;
}

}  // namespace platform
