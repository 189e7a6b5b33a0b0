// Directory search: the walk through one drive's tree, served one directory
// at a time as DOS's find-first and find-next serve it, with the directory
// being searched innermost.
//
// What a search reports:
// - directories and regular files, links to regular files included (tested
//   as the file they name), "." and ".." included, in the order the file
//   system returns them;
// - never a device, FIFO or socket, nor a link to anything but a regular
//   file: they are passed over without being opened, so nothing blocks.
// A directory is never entered through a link (a link loop cannot trap the
// walk), nor when it lies on another file system than the walk's root.
//
// The walk can read the first bytes of every file it reports, which it does
// for up to BatchFileReader::BatchSize files at a time with few system calls;
// it reads no further ahead than the next subdirectory.
//
// Depth has no limit. The walk keeps a descriptor open for at most
// maxOpenDirectories of the directories it is inside, fewer when the process
// runs out of descriptors; the others are closed and, when the walk comes
// back to them, reopened by name from the nearest open ancestor and resumed
// where their search left off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/batch_file_reader.h"

namespace platform {

enum class EntryKind { File, Directory };

// The most bytes the walk reads from the start of each file.
inline constexpr std::size_t MaxFirstBytes = 16;

struct DirectoryEntry {
  std::string_view name;  // valid until the next call on the walk
  EntryKind kind = EntryKind::File;
  // Files, when the walk reads first bytes: whether the file could be opened
  // and read, and the bytes read (fewer than asked at the end of the file).
  bool readable = false;
  std::span<const std::uint8_t> firstBytes;
};

struct WalkOptions {
  std::size_t firstBytes = 0;           // bytes to read from each file, at most MaxFirstBytes
  std::size_t maxOpenDirectories = 32;  // at least 1
  bool batchedReads = true;             // read files in batches where the kernel can
};

class DirectoryWalk {
 public:
  // Starts in the host directory `root`. A root that cannot be read is
  // searched as an empty directory.
  explicit DirectoryWalk(const std::string& root, const WalkOptions& options = {});
  // How many first bytes of each file the walk reads (WalkOptions::firstBytes).
  std::size_t firstBytesRead() const { return options_.firstBytes; }
  ~DirectoryWalk();
  DirectoryWalk(const DirectoryWalk&) = delete;
  DirectoryWalk& operator=(const DirectoryWalk&) = delete;

  // True while files are read in batches (false where the kernel cannot).
  bool readsInBatches() const { return batchReader_ != nullptr; }

  // The directories the walk is in: 1 in the root, one more per enter.
  std::size_t depth() const { return levels_.size(); }

  // The host path of the current directory, ending with '/'.
  const std::string& path() const { return path_; }

  // The next entry of the current directory. False at its end and on any
  // error of the search, and from then on.
  bool next(DirectoryEntry& entry);

  // Makes subdirectory `name` of the current directory the current one; it
  // is searched from its start. One that cannot be read, is a link, or lies
  // on another file system is searched as an empty directory.
  void enter(std::string_view name);

  // Goes back to the directory that was current before the last enter; its
  // search goes on after the entry it last returned.
  // REQUIRES: depth() > 1.
  void leave();

 private:
  struct Level;

  bool refill(Level& level);
  void readFirstBytes(Level& level);
  bool attach(std::size_t index);
  int openChild(std::size_t index);
  bool closeShallowest(std::size_t below);
  void closeLevel(Level& level);
  void endFrom(std::size_t index);

  std::vector<std::unique_ptr<Level>> levels_;
  std::string path_;
  std::string root_;
  std::uint64_t rootDevice_ = 0;
  WalkOptions options_;
  std::unique_ptr<BatchFileReader> batchReader_;
  std::vector<FileStartRequest> requests_;  // of the batch being read
  std::size_t openCount_ = 0;
};

}  // namespace platform
