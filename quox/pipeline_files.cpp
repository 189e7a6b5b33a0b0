#include "quox/pipeline_files.h"

#include <unistd.h>
#include <optional>

#include "platform/file.h"

namespace quox {

namespace {

bool isWorkingName(const std::string& name) {
  for (const char* working : WorkingFileNames) {
    if (name == working) return true;
  }
  return false;
}

// True when `file` is the same file as one of the working files.
bool isAWorkingFile(const platform::FileStatus& file) {
  for (const char* name : WorkingFileNames) {
    if (file.sameFileAs(platform::statusOf(name))) return true;
  }
  return false;
}

}  // namespace

bool isWorkingFile(const platform::TargetPlace& place) {
  const platform::FileStatus here = platform::statusOf(".");
  const platform::FileStatus directory = place.directoryStatus();
  if (directory.sameFileAs(here) && isWorkingName(place.name())) return true;
  return isAWorkingFile(place.entryStatus());
}

bool isWorkingFile(const std::string& path) {
  if (const std::optional<platform::TargetPlace> place = platform::TargetPlace::find(path)) {
    if (isWorkingFile(*place)) return true;
  }
  return isAWorkingFile(platform::statusOf(path));
}

bool holdTargetPlace(platform::TargetPlace& place, const std::string& name) {
  if (place.isFound()) return true;
  std::optional<platform::TargetPlace> found = platform::TargetPlace::find(name);
  if (found) place = std::move(*found);
  return place.isFound();
}

bool targetCanBeWritten(const platform::TargetPlace& place) {
  if (!place.entryStatus().mayBeWrittenOver()) return false;
  return ::faccessat(place.directory(), ".", W_OK | X_OK, 0) == 0;
}

bool replacesASourceOfMoreNames(const platform::TargetPlace& place, const std::string& source) {
  const platform::FileStatus entry = place.entryStatus();
  return entry.links > 1 && entry.sameFileAs(platform::statusOf(source));
}

void claimWorkingDirectory(platform::WorkingFiles& files, console::Console& console) {
  files.claimCurrentDirectory([&console] {
    if (console.isTerminal()) console.writeLine(WaitingForOtherRun);
  });
}

// Two working files are in memory at a time, the one read and the one
// written. While both fit below the amount of written data that the kernel
// keeps in memory, their pages never reach the disk: the deletion frees them,
// and dropping them earlier would only have them written. Larger ones the
// kernel writes to the disk anyway, and then every page read is dropped at
// once, so that the pages written next take the memory just freed. Were they
// kept to the deletion, each pass would take as much memory again, memory
// that the kernel must first win back or, in a virtual machine, have handed
// back, and a file of gigabytes would cost twice the kernel time per byte of
// a small one.
platform::File openWorkingFile(const char* name) {
  platform::File file = platform::File::open(name, platform::Access::ReadOnly);
  constexpr std::uint64_t SmallFile = std::uint64_t{64} << 20;  // never that large
  const std::uint64_t size = file.size();
  if (size >= SmallFile) {
    static const std::uint64_t threshold = platform::backgroundWritebackThreshold();
    if (threshold > 0 && 2 * size >= threshold) file.dropPagesOnceRead();
  }
  return file;
}

}  // namespace quox
