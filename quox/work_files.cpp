#include "quox/work_files.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <unistd.h>

#include "platform/dos_error.h"
#include "platform/file.h"

namespace quox {

namespace {

// The directory part of `path` as an absolute name without links, empty
// when that directory does not exist.
std::string realDirectoryOf(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(platform::directoryOf(path).c_str(), nullptr),
                                                  &std::free);
  return real ? std::string(real.get()) : std::string();
}

}  // namespace

bool isWorkingFile(const std::string& path) {
  const std::string finalName = platform::finalNameOf(path);
  const std::string here = realDirectoryOf("x");
  const bool inHere = !here.empty() && realDirectoryOf(finalName) == here;
  const std::string base = platform::baseNameOf(finalName);
  for (const char* name : WorkingFileNames) {
    if (inHere && base == name) return true;
    if (platform::sameFile(path, name)) return true;
  }
  return false;
}

void claimWorkingDirectory(platform::WorkingFiles& files, platform::Console& console) {
  files.claimCurrentDirectory([&console] {
    if (console.isTerminal()) console.writeLine(WaitingForOtherRun);
  });
}

void refuseUnreplaceableTarget(const std::string& finalTarget) {
  const platform::FileStatus target = platform::statusOf(finalTarget);
  if (target.exists && (!target.regular || target.readOnly))
    throw platform::DosError(platform::dos::AccessDenied, platform::site::Create, finalTarget);
}

bool targetCanBeWritten(const std::string& target) {
  const std::string finalTarget = platform::finalNameOf(target);
  const platform::FileStatus status = platform::statusOf(finalTarget);
  if (status.exists && (!status.regular || status.readOnly)) return false;
  const std::string directory = platform::directoryOf(finalTarget);
  const platform::FileStatus dir = platform::statusOf(directory);
  return dir.directory && ::access(directory.c_str(), W_OK | X_OK) == 0;
}

}  // namespace quox
