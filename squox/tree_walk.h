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
#include <optional>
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

// The helper threads for a walk of the host directory `root`: none on one
// core (the walk's own thread does everything, and a thread more only costs
// it). Else enough to keep the disk under `root` busy on a cold cache: a
// helper has the files of one directory in flight at a time, about
// RequestsPerHelper of them, so the disk's queue depth (sysfs) over that;
// but at least one per core up to CoreHelpers, which is what a tree in
// memory or on no disk of its own wants; at most two per core, past which
// they wait for processors rather than for the disk; MaxWalkThreads in all,
// and no more than the open-file limit leaves room for.
unsigned walkThreads(const std::string& root);
unsigned walkThreads(unsigned cores, std::optional<unsigned> queueDepth, std::optional<std::uint64_t> descriptors);
inline constexpr unsigned RequestsPerHelper = 16;
inline constexpr unsigned CoreHelpers = 8;
inline constexpr unsigned MaxWalkThreads = 64;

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
