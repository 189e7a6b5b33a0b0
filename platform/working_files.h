// The working files of one run: the lock on the current directory that makes
// the files of the working names the run's own, and their removal on every
// way out but success, also from a signal.
//
// What a run leaves after any way out but kill -9 or a power loss: nothing.
// After those two: working files that hold no only copy of anything (the
// source and an existing target are never written before the finished target
// replaces the target in one rename), which the next run in the directory
// removes, and perhaps one unfinished target of a unique name beside the target.
//
// The lock is flock(2) on a descriptor of the current directory; a run holds
// it from before it makes its first working file until it has removed its
// last, so runs in one directory take turns and never share a file.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/exit_hooks.h"
#include "platform/file.h"

namespace platform {

class WorkingFiles {
 public:
  // `names` are the fixed names of the working files in the current
  // directory; they must outlive the object (string literals).
  explicit WorkingFiles(std::span<const char* const> names);
  // Removes every working file and the unfinished target, then unlocks.
  ~WorkingFiles();
  WorkingFiles(const WorkingFiles&) = delete;
  WorkingFiles& operator=(const WorkingFiles&) = delete;

  // Takes the lock of the current directory. When another run holds it,
  // calls `beforeWaiting` once and waits until it is free. Then removes every
  // file of a working name (left by a run that died), so that each working
  // file is created new (File::createExclusive). From here on, files of the
  // working names are removed on every way out.
  void claimCurrentDirectory(const std::function<void()>& beforeWaiting);

  // The finished result goes to `finalName` (a name that names no link:
  // finalNameOf). Creates a new, empty unfinished target beside it, in its
  // directory, under a name of this run's own (mode 0600, exclusive).
  // Error 5, with nothing made, when `finalName` may not be written over
  // (mayBeWrittenOver): the refusal comes before the work, not after it.
  // REQUIRES: no unfinished target exists.
  File createUnfinishedTarget(const std::string& finalName);
  // Makes the working file `name` the unfinished target beside `finalName`,
  // by a rename, and opens it for reading. Error 5 as for
  // createUnfinishedTarget; error 17 when the two directories lie on
  // different file systems. The working file stays after either.
  // REQUIRES: no unfinished target exists.
  File makeUnfinishedTarget(const std::string& name, const std::string& finalName);

  // Puts the unfinished target `target` in place of `finalName`: the
  // attributes of `attributesFrom` (File::takeAttributesOf), then with
  // `flush` the data flushed to the disk, the close, the rename over
  // `finalName`, and with `flush` the directory flushed too.
  void putTargetInPlace(File& target, const std::string& finalName, const std::string& attributesFrom,
                        bool flush);

  struct Record;  // what a way out needs, kept where a signal handler reaches it

 private:
  std::unique_ptr<Record> record_;
  ExitHook exitHook_;
};

}  // namespace platform
