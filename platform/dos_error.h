// The fatal error report: DOS error numbers, the exception that carries one
// to main, and the one line that main prints for it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

// DOS error numbers used by the fatal error report.
namespace dos {
inline constexpr int FileNotFound = 2;
inline constexpr int PathNotFound = 3;
inline constexpr int TooManyOpenFiles = 4;
inline constexpr int AccessDenied = 5;  // a refusal: permissions, read-only, a directory, a link
inline constexpr int NotSameDevice = 17;
inline constexpr int WriteProtected = 19;  // a read-only file system
inline constexpr int WriteFault = 29;      // the device failed a write (EIO)
inline constexpr int ReadFault = 30;       // the device failed a read (EIO)
inline constexpr int GeneralFailure = 31;  // any other failure of the system
inline constexpr int ReadPastEnd = 100;
inline constexpr int DiskWriteError = 101;  // fewer bytes stored than asked: full disk, quota, size limit
inline constexpr int HeapOverflow = 203;
}  // namespace dos

// The operation that failed, printed as "SSSS:OOOO". The segment names the
// service group, the offset the DOS function of that service, so a given
// failure always reports the same location.
struct ErrorSite {
  std::uint16_t segment;
  std::uint16_t offset;
  bool operator==(const ErrorSite&) const = default;
};

namespace site {
inline constexpr ErrorSite Create{0x0021, 0x3C00};
inline constexpr ErrorSite Open{0x0021, 0x3D00};
inline constexpr ErrorSite Close{0x0021, 0x3E00};
inline constexpr ErrorSite Read{0x0021, 0x3F00};
inline constexpr ErrorSite Write{0x0021, 0x4000};
inline constexpr ErrorSite Delete{0x0021, 0x4100};
inline constexpr ErrorSite Attributes{0x0021, 0x4301};
inline constexpr ErrorSite Seek{0x0021, 0x4200};
inline constexpr ErrorSite Rename{0x0021, 0x5600};
inline constexpr ErrorSite Lock{0x0021, 0x5C00};
// The service that seeded the key generator once was the time of day; its
// place names a failure of the random source.
inline constexpr ErrorSite RandomSource{0x0021, 0x2C00};
inline constexpr ErrorSite Memory{0x0021, 0x4800};
}  // namespace site

// A failed operation that ends the program with the fatal error report.
// Thrown by the platform layer, caught only in main. `path` names the file
// the operation failed on, empty when there is none; `hostError` is the
// errno the host gave, 0 when the failure is no host error (a rule of ours,
// a read that ended early).
class DosError : public std::runtime_error {
 public:
  DosError(int code, ErrorSite where, std::string path = {}, int hostError = 0);
  int code() const { return code_; }
  ErrorSite where() const { return where_; }
  const std::string& path() const { return path_; }
  int hostError() const { return hostError_; }

 private:
  int code_;
  ErrorSite where_;
  std::string path_;
  int hostError_;
};

// Turns a host errno value into the nearest DOS error number: a refusal is
// 5, a device that failed is 29 or 30 by what `where` did (reading or
// writing), a full disk or any other write that stored less is 101, and what
// has no DOS kind of its own is 31. `path` (may be empty) tells a missing file
// (2) from a missing directory (3).
int dosErrorFromErrno(int err, const std::string& path = {}, ErrorSite where = site::Open);

// The error of the host call at `where` on `path` that failed with `err`.
DosError errorFromErrno(int err, ErrorSite where, const std::string& path = {});

// "Runtime error NNN at SSSS:OOOO." without a line end.
std::string fatalReportText(int code, ErrorSite where);

// The line in plain German that follows the report: the reason and the
// file, "Pfad nicht gefunden: build/x.qox"; the reason alone without a file.
// The reason is the host error's where there is one (a full disk and a
// quota are each said as such), else that of the DOS number.
std::string reasonText(const DosError& error);
// The same for a DOS number alone, with no host error.
std::string reasonText(int code, const std::string& path);

}  // namespace platform
