#include "quox/pipeline_files.h"

#include <algorithm>

#include "platform/file.h"
#include "platform/process.h"
#include "quox/block_copy.h"

namespace quox {

namespace {

// True when `file` is the same file as one of the working files.
bool isAWorkingFile(const platform::FileStatus& file) {
  return std::ranges::any_of(WorkingFileNames,
                             [&file](const char* name) { return file.sameFileAs(platform::statusOf(name)); });
}

// True when the current directory is the one open on `directory`.
bool isCurrentDirectory(const platform::FileStatus& directory) {
  return directory.sameFileAs(platform::statusOf("."));
}

}  // namespace

bool isWorkingFile(const platform::TargetPlace& place) {
  if (isCurrentDirectory(place.directoryStatus()) && platform::isAmongNames(WorkingFileNames, place.name()))
    return true;
  return isAWorkingFile(place.entryStatus());
}

bool isWorkingFile(const std::string& name, const platform::File& source) {
  // The name as it was given, its links followed as for a target: one of the
  // working names here, whatever it is now.
  if (const std::optional<platform::TargetPlace> place = platform::TargetPlace::find(name)) {
    if (isCurrentDirectory(place->directoryStatus()) && platform::isAmongNames(WorkingFileNames, place->name()))
      return true;
  }
  return isAWorkingFile(source.status());
}

platform::File& holdSource(RunState& state) {
  if (!state.source.isOpen() && !readsStandardInput(state))
    state.source = platform::File::open(state.sourceName, platform::Access::ReadOnly);
  return state.source;
}

bool holdTargetPlace(platform::TargetPlace& place, const std::string& name) {
  if (place.isFound()) return true;
  if (name == StandardStream) {
    place = platform::TargetPlace::forStream(name);
    return true;
  }
  std::optional<platform::TargetPlace> found = platform::TargetPlace::find(name);
  if (found) place = std::move(*found);
  return place.isFound();
}

bool targetCanBeWritten(const platform::TargetPlace& place) {
  // The directory: where the result is made and renamed.
  if (!platform::mayWriteAt(place.directory(), ".", true)) return false;
  const platform::FileStatus entry = place.entryStatus();
  if (!entry.exists) return true;
  if (!entry.mayBeWrittenOver()) return false;
  // As a redirection of this user would find it: write permission, by the
  // mode bits and any ACL (root has it wherever a write bit is).
  if (!platform::mayWriteAt(place.directory(), place.name())) return false;
  // The rename over it: in a sticky directory only the file's owner, the
  // directory's owner and root may replace a file.
  constexpr std::uint32_t Sticky = 01000;
  const platform::FileStatus directory = place.directoryStatus();
  const std::uint32_t user = platform::effectiveUser();
  return (directory.mode & Sticky) == 0 || user == 0 || entry.owner == user || directory.owner == user;
}

bool replacesASourceOfMoreNames(const platform::TargetPlace& place, const platform::File& source) {
  const platform::FileStatus entry = place.entryStatus();
  return entry.links > 1 && entry.sameFileAs(source.status());
}

std::optional<std::string> workingDirectoryRefusal() {
  if (platform::mayMakeFilesHere()) return std::nullopt;
  return "Im Verzeichnis " + platform::currentDirectoryPath() + " kann quox seine Arbeitsdateien nicht anlegen";
}

int startWork(RunState& state, platform::WorkingFiles& files, console::Console& console) {
  if (!holdTargetPlace(state.targetPlace, state.targetName)) {
    console.writeMessage("Datei " + state.targetName + " kann nicht geschrieben werden");
    return platform::ExitNotDone;
  }
  // From here on, every way out but success removes every working file.
  files.claimCurrentDirectory([&console] {
    if (console.isTerminal()) console.writeLine(WaitingForOtherRun);
  });
  return 0;
}

platform::File finishedAsTarget(RunState& state, platform::WorkingFiles& files, platform::WorkingFile& file,
                                console::Console& console) {
  try {
    return files.makeUnfinishedTarget(file, state.targetPlace);
  } catch (const platform::DosError& error) {
    if (error.code() != platform::dos::NotSameDevice) throw;
  }
  rewindForReading(file.file());
  platform::File target = files.createUnfinishedTarget(state.targetPlace);
  copyBlocks(state.coding.dataBlock, file.file(), target, console);
  files.remove(file);
  return target;
}

void holdStandardInput(RunState& state, platform::WorkingFiles& files, platform::WorkingFile& copy,
                       console::Console& console) {
  copy = files.create(StandardInputFile);
  platform::File input = platform::File::standardInput(state.sourceName);
  copyBlocks(state.coding.dataBlock, input, copy.file(), console);
  state.source = copy.file().duplicate(state.sourceName);
}

int deliverTarget(RunState& state, platform::WorkingFiles& files, platform::File& target) {
  if (state.targetPlace.isStream())
    return files.sendTarget(target, platform::StandardOutput) ? 0 : platform::ExitNotDone;
  files.putTargetInPlace(target, state.targetPlace, readsStandardInput(state) ? nullptr : &state.source);
  return 0;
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
void rewindForReading(platform::File& file) {
  file.seek(0);
  constexpr std::uint64_t SmallFile = std::uint64_t{64} << 20;  // never that large
  const std::uint64_t size = file.size();
  if (size >= SmallFile) {
    static const std::uint64_t threshold = platform::backgroundWritebackThreshold();
    if (threshold > 0 && 2 * size >= threshold) file.dropPagesOnceRead();
  }
}

}  // namespace quox
