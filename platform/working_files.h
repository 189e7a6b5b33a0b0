// The working files of one run: the lock on the current directory that makes
// the files of the working names the run's own, the files themselves, made
// and held open by the run for as long as they live, their removal on every
// way out but success, also from a signal, and the unfinished target that
// becomes the target in one rename.
//
// What a run leaves after any way out but kill -9 or a power loss: nothing.
// After those two: working files that hold no only copy of anything (the
// source and an existing target are never written before the finished target
// replaces the target in one rename), which the next run in the directory
// removes, and perhaps one unfinished target beside the target, which the next
// run of the same user that puts a target in that directory removes.
//
// The lock is flock(2) on a descriptor of the current directory; a run holds
// it from before it makes its first working file until it has removed its
// last, so runs in one directory take turns and never share a file. A run
// also holds a lock on its unfinished target for as long as the target is
// unfinished: an unfinished target whose lock is free belongs to no live run.
//
// A run reaches its working files through the descriptors it holds, never by
// name again: a file put under one of the names meanwhile is neither read nor
// written. A name is used only to rename or remove the file, and only while it
// still leads to the file the run made (the same device and inode); a run never
// removes a file that took one of the names since.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/exit_hooks.h"
#include "platform/file.h"

namespace platform {

// A working file that the run made and holds open for reading and writing.
class WorkingFile {
 public:
  WorkingFile() = default;
  WorkingFile(WorkingFile&&) noexcept = default;
  WorkingFile& operator=(WorkingFile&&) noexcept = default;

  // The open file; its errors name what the working files stand for.
  File& file() { return file_; }
  const File& file() const { return file_; }
  // Its name in the run's directory.
  const char* name() const { return name_; }
  bool isOpen() const { return file_.isOpen(); }

 private:
  friend class WorkingFiles;
  File file_;
  const char* name_ = nullptr;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
};

// True when `name` is one of `names`, spelled as it is.
bool isAmongNames(std::span<const char* const> names, std::string_view name);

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
  // file is created new. From here on, the files this run creates under the
  // working names are removed on every way out.
  void claimCurrentDirectory(const std::function<void()>& beforeWaiting);

  // Creates the working file `name` in the claimed directory: new, mode
  // 0600, exclusive, never through a link. Any entry of that name (a file, a
  // link, a FIFO, planted since the claim) fails with error 5 and is left
  // as it is, so nothing is ever written into a file that existed before.
  // REQUIRES: the directory is claimed; `name` is one of the working names.
  WorkingFile create(const char* name);
  // Renames `file` to the working name `to`, which must be free. Stops the
  // run (platform::WorkNotDone) when its name no longer leads to it: the
  // file that stands there now is not the run's, and stays as it is.
  void rename(WorkingFile& file, const char* to);
  // Closes `file` and removes its name, where the name still leads to it;
  // a file that took the name since stays.
  void remove(WorkingFile& file);

  // The finished result goes to `place`. Creates a new, empty unfinished
  // target in its directory, under a name of this run's own (".quox-" and
  // eight letters and digits, mode 0600, exclusive), locked for the life of
  // the run; first removes every unfinished target there that is plainly
  // the user's own and abandoned (reclaimable). Error 5, with nothing made,
  // when what stands at the place may not be written over (no regular file,
  // or read-only): the refusal comes before the work, not after it.
  // REQUIRES: no unfinished target exists.
  File createUnfinishedTarget(const TargetPlace& place);
  // Makes the working file `file` the unfinished target at `place`, by a
  // rename, and hands it out as that. Error 5 as for createUnfinishedTarget;
  // error 17 when the two directories lie on different file systems: the
  // working file then stays as it was. Stops the run (WorkNotDone) when the
  // working file's name no longer leads to it.
  // REQUIRES: no unfinished target exists.
  File makeUnfinishedTarget(WorkingFile& file, const TargetPlace& place);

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
  // times of `attributesFrom`. A source that is no file of its own (null:
  // standard input) counts as one of mode 0666 made now. Error 5 when what
  // stands at the place now may not be written over (a link planted there
  // since is not followed).
  void putTargetInPlace(File& target, const TargetPlace& place, const File* attributesFrom);

  // Sends the finished unfinished target `target` to `fd` (standard output:
  // a place of TargetPlace::forStream) from its start, then removes it.
  // False when the reader has gone (a closed pipe): the rest is not sent.
  // A failed read or any other failed write throws DosError.
  bool sendTarget(File& target, int fd);

  struct Record;  // what a way out needs, kept where a signal handler reaches it

 private:
  // Throws WorkNotDone unless the name of `file` leads to it.
  void requireUnderItsName(const WorkingFile& file) const;

  std::unique_ptr<Record> record_;
  ExitHook exitHook_;
};

// True when the unfinished target open on `fd`, whose status is `status`,
// may be removed by a later run of this process's user: a regular file of
// that user (root too reclaims only root's), with the mode an unfinished
// target has (0600), whose lock is free. The lock stays taken when it is.
bool isReclaimable(int fd, const FileStatus& status);

}  // namespace platform
