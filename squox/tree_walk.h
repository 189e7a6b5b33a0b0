// The walk of a drive's tree for the scan: the steps of one depth-first walk
// in the order the file system returns the entries, while helper threads
// read the directories ahead of it and the first bytes of their files.
//
// What the walk reports and what it passes over:
// - directories and regular files, links to regular files included (tested
//   as the file they name), "." and ".." not at all;
// - never a device, FIFO or socket, nor a link to anything but a regular
//   file: they are passed over without being opened, so nothing blocks;
// - a directory is never entered through a link, nor when it lies on
//   another file system than the root, nor a second time when a bind mount
//   shows it twice: the first place where the walk meets it counts.
//
// Order: a subdirectory is walked whole the moment it is met, before the
// entries after it, exactly as a walk on one thread would. The helpers work
// on the directories the walk will need first, and stop when they are
// MaxDirectoriesAhead ahead, so that a walk held at a pause costs little
// memory. Depth has no limit, and a helper holds three descriptors at most
// (its ring, a directory and a file): a directory is opened by its path below
// the root, one step at a time past the kernel's path limit, and never
// through a link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace squox {

// One step of the walk.
struct WalkStep {
  enum class Kind {
    Directory,  // a directory met; entered unless it cannot be read or was walked before
    Files,      // `files` files passed that are no hits
    Hit,        // a file whose start is that of an encoded file
  };
  Kind kind = Kind::Files;
  std::string_view name;    // Hit: the file's name, valid until the next call
  std::uint64_t files = 0;  // Files
};

// The helper threads for this machine: none on one core (the walk's own
// thread does everything), else one per core up to MaxWalkThreads, and no
// more than the open-file limit leaves room for.
unsigned walkThreads();
inline constexpr unsigned MaxWalkThreads = 8;

class TreeWalk {
 public:
  static constexpr std::size_t MaxDirectoriesAhead = 256;

  // Starts the walk of host directory `root` with `threads` helpers.
  TreeWalk(const std::string& root, unsigned threads);
  // Stops the helpers and waits for them.
  ~TreeWalk();
  TreeWalk(const TreeWalk&) = delete;
  TreeWalk& operator=(const TreeWalk&) = delete;

  // False when the root could not be opened and read: then the walk has no steps.
  bool rootReadable() const;

  // The host path of the directory the last step lies in, ending with '/'.
  const std::string& path() const;

  // The next step; false at the end of the walk. Rethrows what a helper
  // met (std::bad_alloc).
  bool next(WalkStep& step);

 private:
  void stop();
  struct Shared;
  std::unique_ptr<Shared> shared_;
};

}  // namespace squox
