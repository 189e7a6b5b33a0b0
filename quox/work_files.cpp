#include "quox/work_files.h"

#include <cstdlib>
#include <memory>
#include <unistd.h>

#include "platform/file.h"

namespace quox {

namespace {

// `directory` as an absolute name without links, empty when it does not exist.
std::string realDirectory(const std::string& directory) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(directory.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

}  // namespace

bool isWorkingFile(const std::string& path) {
  const std::string finalName = platform::finalNameOf(path);
  const std::string here = realDirectory(".");
  if (!here.empty() && realDirectory(platform::directoryOf(finalName)) == here) {
    const std::string base = platform::baseNameOf(finalName);
    for (const char* name : WorkingFileNames) {
      if (base == name) return true;
    }
  }
  const platform::FileStatus file = platform::statusOf(path);
  if (!file.exists) return false;
  for (const char* name : WorkingFileNames) {
    const platform::FileStatus working = platform::statusOf(name);
    if (working.exists && working.device == file.device && working.inode == file.inode) return true;
  }
  return false;
}

void claimWorkingDirectory(platform::WorkingFiles& files, platform::Console& console) {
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

bool targetCanBeWritten(const std::string& target) {
  const std::string finalTarget = platform::finalNameOf(target);
  if (!platform::mayBeWrittenOver(finalTarget)) return false;
  const std::string directory = platform::directoryOf(finalTarget);
  const platform::FileStatus dir = platform::statusOf(directory);
  return dir.directory && ::access(directory.c_str(), W_OK | X_OK) == 0;
}

}  // namespace quox
