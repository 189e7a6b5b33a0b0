// The working files of one run: the lock on the current directory that makes
// the files of the working names the run's own, their removal on every way
// out but success, also from a signal, and the unfinished target that becomes
// the target in one rename.
//
// What a run leaves after any way out but kill -9 or a power loss: nothing.
// After those two: working files that hold no only copy of anything (the
// source and an existing target are never written before the finished target
// replaces the target in one rename), which the next run in the directory
// removes, and perhaps one unfinished target beside the target, which the next
// run that puts a target in that directory removes.
//
// The lock is flock(2) on a descriptor of the current directory; a run holds
// it from before it makes its first working file until it has removed its
// last, so runs in one directory take turns and never share a file. A run
// also holds a lock on its unfinished target for as long as the target is
// unfinished: an unfinished target whose lock is free belongs to no live run.
//
// A run removes only what it made: the files it created under the working
// names (noted by device and inode when File creates them) and its own
// unfinished target, never a file that took one of those names since.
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
  // directory; they must outlive the object (string literals). Errors on
  // them and on the unfinished target name `shownName` instead: the target
  // as the user gave it, which they stand for.
  WorkingFiles(std::span<const char* const> names, std::string shownName);
  // Removes every working file and the unfinished target, then unlocks.
  ~WorkingFiles();
  WorkingFiles(const WorkingFiles&) = delete;
  WorkingFiles& operator=(const WorkingFiles&) = delete;

  // Takes the lock of the current directory. When another run holds it,
  // calls `beforeWaiting` once and waits until it is free. Then removes every
  // file of a working name (left by a run that died), so that each working
  // file is created new (File::createExclusive). From here on, the files
  // this run creates under the working names are removed on every way out.
  void claimCurrentDirectory(const std::function<void()>& beforeWaiting);

  // The finished result goes to `place`. Creates a new, empty unfinished
  // target in its directory, under a name of this run's own (".quox-" and
  // eight letters and digits, mode 0600, exclusive), locked for the life of
  // the run; first removes every unfinished target there whose lock is free.
  // Error 5, with nothing made, when what stands at the place may not be
  // written over (no regular file, or read-only): the refusal comes before
  // the work, not after it.
  // REQUIRES: no unfinished target exists.
  File createUnfinishedTarget(const TargetPlace& place);
  // Makes the working file `name` the unfinished target at `place`, by a
  // rename, and opens it for reading. Error 5 as for createUnfinishedTarget;
  // error 17 when the two directories lie on different file systems. The
  // working file stays after either.
  // REQUIRES: no unfinished target exists.
  File makeUnfinishedTarget(const std::string& name, const TargetPlace& place);

  // Puts the unfinished target `target` in place, as a copy would be made:
  // - over nothing: a file of the user who runs this, with the permission
  //   bits of `attributesFrom` less the umask;
  // - over a file (the source itself, or an existing target): with that
  //   file's owner and group where the process may set them, its extended
  //   attributes (its ACL among them), and permission bits that are neither
  //   wider than its own nor than those of `attributesFrom`; the data and
  //   then the directory are flushed to the disk around the rename, so that
  //   the file is its old or its new self also after a power loss.
  // Never set-user-ID, set-group-ID or sticky; the access and modification
  // times of `attributesFrom`. Error 5 when what stands at the place now may
  // not be written over (a link planted there since is not followed).
  void putTargetInPlace(File& target, const TargetPlace& place, const std::string& attributesFrom);

  struct Record;  // what a way out needs, kept where a signal handler reaches it

 private:
  std::unique_ptr<Record> record_;
  ExitHook exitHook_;
};

// For File, which reports errors and creations through these two:
//
// The name that errors about `path` give: while a run has claimed the
// current directory, its working names stand for the name it was given;
// every other path is itself.
std::string shownNameOf(const std::string& path);
// Notes the file just created at `path`, open on `fd`, as the run's own when
// it is one of the working files of a claimed directory.
void noteMadeFile(const std::string& path, int fd);

}  // namespace platform
