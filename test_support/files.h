// Files for tests: a scratch directory that can be entered, and whole-file
// reads and writes made with plain system calls, apart from the code under
// test, so that a fault of that code cannot hide in them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

namespace test_support {

// A fresh directory, removed with everything in it when the object goes,
// write-protected entries included. It lies under `base`, or under the
// system's temporary directory when `base` is empty.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& base = "");
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// While it lives, `directory` is the current directory of the process;
// when it goes, the directory that was current before is again, also when
// a test fails or throws on the way. Throws when `directory` cannot be
// entered; ends the process when the way back is gone, since every later
// test would run in the wrong place.
class EnteredDirectory {
 public:
  explicit EnteredDirectory(const std::string& directory);
  ~EnteredDirectory();
  EnteredDirectory(const EnteredDirectory&) = delete;
  EnteredDirectory& operator=(const EnteredDirectory&) = delete;

 private:
  int previous_ = -1;  // a descriptor of the directory to go back to
};

// The lock that quox's runs take on their working directory, held by the
// test until release() or the end of its scope, so that a run must wait.
// Close-on-exec: the children the test starts do not hold it. Throws when
// `directory` cannot be opened or locked.
class DirectoryLock {
 public:
  explicit DirectoryLock(const std::string& directory);
  ~DirectoryLock() { release(); }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  void release();

 private:
  int fd_ = -1;
};

// Everything that `fd` (a pipe, or a terminal's master side) gives until it
// stays silent for `quietMs` milliseconds.
std::string readAvailable(int fd, int quietMs = 100);

// Exactly these bytes in `path`, created (0666 less the umask) or emptied.
void writeFile(const std::string& path, std::string_view bytes);
// All bytes of `path`; throws when it cannot be opened.
std::string readFile(const std::string& path);
// True when `path` names anything, a dangling link included.
bool fileExists(const std::string& path);
// True when this process may open `path` for reading: root may also where no
// permission bit allows it, another user may not.
bool canOpenForReading(const std::string& path);

// An empty file that lives in memory alone, with no name on any disk, open
// for reading and writing; `name` is what its errors call it.
platform::File fileInMemory(const std::string& name);

// What runs left in `directory`: the names of all its entries, sorted, but
// those in `kept` (what the test itself put there or expects). The directory
// is listed, so a file of any name is seen, not only those a test knows of.
std::vector<std::string> leftBehind(const std::string& directory, const std::vector<std::string>& kept = {});

}  // namespace test_support
