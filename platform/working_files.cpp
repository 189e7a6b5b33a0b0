#include "platform/working_files.h"
#include "platform/assert.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>  // renameat2, RENAME_NOREPLACE
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/dos_error.h"
#include "platform/process.h"
#include "platform/random.h"

namespace platform {

// Plain data, changed only while the signals are blocked (SignalBlock), so
// that the exit hook always finds it whole.
struct WorkingFiles::Record {
  struct Identity {
    dev_t device;
    ino_t inode;
  };
  static constexpr std::size_t MaxMade = 32;

  const char* const* names = nullptr;
  std::size_t nameCount = 0;
  int directoryFd = -1;         // the current directory, locked once claimed
  bool claimed = false;         // the files of the working names are ours
  Identity made[MaxMade] = {};  // the files this run created under them
  std::size_t madeCount = 0;
  bool targetMade = false;
  int targetDirectoryFd = -1;      // the directory of the unfinished target
  char target[NAME_MAX + 1] = {};  // its name there
  std::string shownName;           // not for the exit hook
};

namespace {

using Record = WorkingFiles::Record;

bool isMade(const Record& r, const struct stat& st) {
  for (std::size_t i = 0; i < r.madeCount; ++i) {
    if (r.made[i].device == st.st_dev && r.made[i].inode == st.st_ino) return true;
  }
  return false;
}

// Async-signal-safe: fstatat, unlinkat only.
void removeAll(Record& r) {
  if (r.claimed) {
    for (std::size_t i = 0; i < r.nameCount; ++i) {
      struct stat st {};
      if (::fstatat(r.directoryFd, r.names[i], &st, AT_SYMLINK_NOFOLLOW) == 0 && isMade(r, st))
        ::unlinkat(r.directoryFd, r.names[i], 0);
    }
  }
  if (r.targetMade) {
    ::unlinkat(r.targetDirectoryFd, r.target, 0);
    r.targetMade = false;
  }
}

// The file of `device` and `inode` is no longer the run's: once it is
// closed, a file made later may have its inode.
void forget(Record& r, std::uint64_t device, std::uint64_t inode) {
  SignalBlock block;
  for (std::size_t i = 0; i < r.madeCount; ++i) {
    if (static_cast<std::uint64_t>(r.made[i].device) == device &&
        static_cast<std::uint64_t>(r.made[i].inode) == inode)
      r.made[i--] = r.made[--r.madeCount];
  }
}

void removeOnExit(void* record) { removeAll(*static_cast<Record*>(record)); }

constexpr char UnfinishedPrefix[] = ".quox-";
// What an unfinished target is made with; a finished one gets its own.
constexpr std::uint32_t UnfinishedTargetMode = 0600;
constexpr std::size_t UniqueLength = 8;
constexpr char Alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";

// ".quox-" and eight random letters and digits: a name no other run picks.
std::string uniqueName() {
  std::uint8_t random[UniqueLength];
  fillRandomKeyBytes(random);
  std::string name = UnfinishedPrefix;
  for (const std::uint8_t byte : random) name += Alphabet[byte % (sizeof Alphabet - 1)];
  return name;
}

bool isUnfinishedTargetName(const char* name) {
  const std::size_t prefix = sizeof UnfinishedPrefix - 1;
  if (std::strncmp(name, UnfinishedPrefix, prefix) != 0 || std::strlen(name) != prefix + UniqueLength)
    return false;
  for (const char* c = name + prefix; *c != '\0'; ++c) {
    if (std::strchr(Alphabet, *c) == nullptr) return false;
  }
  return true;
}

// True when this process has taken the lock of the regular file open on
// `fd` and `name` in `directoryFd` still stands for that file.
bool lockedUnderName(int directoryFd, const char* name, int fd) {
  struct stat locked {};
  struct stat now {};
  return ::fstat(fd, &locked) == 0 && S_ISREG(locked.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
         ::fstatat(directoryFd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == locked.st_dev &&
         now.st_ino == locked.st_ino;
}

// Removes every unfinished target in the directory that is plainly this
// user's own and abandoned (isReclaimable): its run is gone, however it
// ended. Anything else under such a name stays: another user's file, a
// file with other permission bits, one this process may not open.
// Housekeeping: a failure stops it, no run.
void removeAbandonedTargets(int directoryFd) {
  const int listFd = ::openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return;
  DIR* list = ::fdopendir(listFd);
  if (list == nullptr) {
    ::close(listFd);
    return;
  }
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the stream is this function's own
  while (const dirent* entry = ::readdir(list)) {
    if (!isUnfinishedTargetName(entry->d_name)) continue;
    const Descriptor fd(
        ::openat(directoryFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) continue;
    const FileStatus status = descriptorStatus(fd.get());
    if (!isReclaimable(fd.get(), status)) continue;
    // Removed only while this process holds its lock, and only when the
    // name still stands for the file locked.
    if (statusAt(directoryFd, entry->d_name).sameFileAs(status)) ::unlinkat(directoryFd, entry->d_name, 0);
  }
  ::closedir(list);
}

// The refusal that comes before the work: what stands at the place is no
// regular file, or a read-only one.
void refuseUnwritable(const TargetPlace& place, ErrorSite where) {
  if (!place.entryStatus().mayBeWrittenOver()) throw DosError(dos::AccessDenied, where, place.shownName());
}

// Notes the unfinished target `name` in the directory of `place`.
void noteTarget(Record& r, const TargetPlace& place, const std::string& name) {
  if (r.targetDirectoryFd < 0) {
    r.targetDirectoryFd = ::fcntl(place.directory(), F_DUPFD_CLOEXEC, 0);
    if (r.targetDirectoryFd < 0) throw errorFromErrno(errno, site::Open, place.shownName());
  }
  std::memcpy(r.target, name.c_str(), name.size() + 1);
  r.targetMade = true;
}

// The file that stands at the place, opened without following a link:
// readable where the process may read it, else for its status and
// attributes alone. fd -1 when nothing stands there.
struct ReplacedFile {
  Descriptor descriptor;
  bool pathOnly = false;  // opened with O_PATH: attributes through /proc
  struct stat status {};
};

void openReplaced(const TargetPlace& place, ReplacedFile& out) {
  const char* name = place.name().c_str();
  int fd = ::openat(place.directory(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) {
    fd = ::openat(place.directory(), name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    out.pathOnly = fd >= 0;
  }
  if (fd < 0) {
    if (errno == ENOENT) return;
    // ELOOP: a link stands there now, planted since the place was found.
    if (errno == ELOOP) throw DosError(dos::AccessDenied, site::Open, place.shownName());
    throw errorFromErrno(errno, site::Open, place.shownName());
  }
  out.descriptor.reset(fd);
  if (::fstat(fd, &out.status) != 0) throw errorFromErrno(errno, site::Open, place.shownName());
  // A link opened with O_PATH | O_NOFOLLOW is the link itself.
  if (!S_ISREG(out.status.st_mode) || (out.status.st_mode & 0222) == 0)
    throw DosError(dos::AccessDenied, site::Rename, place.shownName());
}

// The extended attributes of a file open on `fd`, or of the file that
// `fd` (opened with O_PATH) stands for.
class Attributes {
 public:
  Attributes(int fd, bool pathOnly) : fd_(fd), path_(pathOnly ? "/proc/self/fd/" + std::to_string(fd) : "") {}

  // The names, each ending in a 0 byte; false when the file system keeps none.
  bool names(std::vector<char>& out) const {
    for (;;) {
      const ssize_t size = path_.empty() ? ::flistxattr(fd_, nullptr, 0) : ::listxattr(path_.c_str(), nullptr, 0);
      if (size < 0) return false;
      out.resize(static_cast<std::size_t>(size));
      const ssize_t n = path_.empty() ? ::flistxattr(fd_, out.data(), out.size())
                                      : ::listxattr(path_.c_str(), out.data(), out.size());
      if (n >= 0) {
        out.resize(static_cast<std::size_t>(n));
        return true;
      }
      if (errno != ERANGE) return false;
    }
  }

  // The value of `name`; false with errno set when it cannot be read.
  bool value(const char* name, std::vector<char>& out) const {
    for (;;) {
      const ssize_t size =
          path_.empty() ? ::fgetxattr(fd_, name, nullptr, 0) : ::getxattr(path_.c_str(), name, nullptr, 0);
      if (size < 0) return false;
      out.resize(static_cast<std::size_t>(size));
      const ssize_t n = path_.empty() ? ::fgetxattr(fd_, name, out.data(), out.size())
                                      : ::getxattr(path_.c_str(), name, out.data(), out.size());
      if (n >= 0) {
        out.resize(static_cast<std::size_t>(n));
        return true;
      }
      if (errno != ERANGE) return false;
    }
  }

 private:
  int fd_;
  std::string path_;
};

bool listed(const std::vector<char>& names, const char* name) {
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    if (std::strcmp(names.data() + at, name) == 0) return true;
  }
  return false;
}

// A label of the security modules: set where the process may, else the
// system's own choice stands. The file capabilities are never carried over
// (new contents get no privileges, as they get no set-user-ID bit).
bool isSecurityLabel(const char* name) { return std::strncmp(name, "security.", 9) == 0; }

// Gives `to` exactly the extended attributes of `from`, its ACL among them:
// the ones `from` has copied, those it lacks (an ACL inherited from the
// directory, say) removed. Error 5 when one of them cannot be read or set.
void copyAttributes(const ReplacedFile& from, int to, const std::string& shownName) {
  const Attributes source(from.descriptor.get(), from.pathOnly);
  std::vector<char> names;
  if (!source.names(names)) {
    if (errno == ENOTSUP) return;  // a file system without them
    throw DosError(dos::AccessDenied, site::Attributes, shownName);
  }
  std::vector<char> value;
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    if (std::strcmp(name, "security.capability") == 0) continue;
    const bool copied = source.value(name, value) && ::fsetxattr(to, name, value.data(), value.size(), 0) == 0;
    if (!copied && !isSecurityLabel(name)) throw DosError(dos::AccessDenied, site::Attributes, shownName);
  }
  std::vector<char> own;
  if (!Attributes(to, false).names(own)) return;
  for (std::size_t at = 0; at < own.size(); at += std::strlen(own.data() + at) + 1) {
    const char* name = own.data() + at;
    if (listed(names, name) && std::strcmp(name, "security.capability") != 0) continue;
    if (::fremovexattr(to, name) != 0 && errno != ENODATA && !isSecurityLabel(name))
      throw DosError(dos::AccessDenied, site::Attributes, shownName);
  }
}

}  // namespace

WorkingFiles::WorkingFiles(std::span<const char* const> names, std::string shownName)
    : record_(std::make_unique<Record>()), exitHook_(removeOnExit, record_.get()) {
  record_->names = names.data();
  record_->nameCount = names.size();
  record_->shownName = std::move(shownName);
}

WorkingFiles::~WorkingFiles() {
  SignalBlock block;
  removeAll(*record_);
  record_->claimed = false;
  if (record_->directoryFd >= 0) ::close(record_->directoryFd);  // ends the lock
  record_->directoryFd = -1;
  if (record_->targetDirectoryFd >= 0) ::close(record_->targetDirectoryFd);
  record_->targetDirectoryFd = -1;
}

void WorkingFiles::claimCurrentDirectory(const std::function<void()>& beforeWaiting) {
  Record& r = *record_;
  if (r.claimed) return;
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw errorFromErrno(errno, site::Open, ".");
  r.directoryFd = fd;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) throw errorFromErrno(errno, site::Lock, ".");
    beforeWaiting();
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) throw errorFromErrno(errno, site::Lock, ".");
    }
  }
  // Under the lock, a file of a working name belongs to no live run.
  for (std::size_t i = 0; i < r.nameCount; ++i) {
    if (::unlinkat(fd, r.names[i], 0) != 0 && errno != ENOENT)
      throw errorFromErrno(errno, site::Delete, r.shownName);
  }
  SignalBlock block;
  r.claimed = true;
}

WorkingFile WorkingFiles::create(const char* name) {
  Record& r = *record_;
  QUOX_ASSERT(r.claimed && isAmongNames({r.names, r.nameCount}, name));
  WorkingFile made;
  {
    // Made and noted as one step: a signal that ends the run finds the file
    // noted as the run's own once it is there.
    SignalBlock block;
    Descriptor fd(
        ::openat(r.directoryFd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
      if (errno == EEXIST) throw DosError(dos::AccessDenied, site::Create, r.shownName);
      throw errorFromErrno(errno, site::Create, r.shownName);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
      const int err = errno;
      ::unlinkat(r.directoryFd, name, 0);
      throw errorFromErrno(err, site::Create, r.shownName);
    }
    QUOX_ASSERT(r.madeCount < Record::MaxMade);
    r.made[r.madeCount++] = {st.st_dev, st.st_ino};
    made.file_ = File::adopt(std::move(fd), r.shownName);
    made.name_ = name;
    made.device_ = static_cast<std::uint64_t>(st.st_dev);
    made.inode_ = static_cast<std::uint64_t>(st.st_ino);
  }
  // The umask may have taken bits the pipeline needs to read the file back.
  if (::fchmod(made.file_.descriptor(), 0600) != 0) throw errorFromErrno(errno, site::Attributes, r.shownName);
  return made;
}

namespace {

[[noreturn]] void throwReplaced(const char* name) {
  throw WorkNotDone{"Die Arbeitsdatei " + std::string(name) + " wurde während des Laufs ersetzt oder entfernt"};
}

bool isFile(const FileStatus& status, std::uint64_t device, std::uint64_t inode) {
  return status.exists && status.device == device && status.inode == inode;
}

}  // namespace

void WorkingFiles::requireUnderItsName(const WorkingFile& file) const {
  if (!isFile(statusAt(record_->directoryFd, file.name_), file.device_, file.inode_)) throwReplaced(file.name_);
}

void WorkingFiles::rename(WorkingFile& file, const char* to) {
  Record& r = *record_;
  QUOX_ASSERT(isAmongNames({r.names, r.nameCount}, to));
  requireUnderItsName(file);
  if (!renameAtIfFree(r.directoryFd, file.name_, r.directoryFd, to)) {
    if (errno == ENOENT) throwReplaced(file.name_);  // gone since the check
    if (errno == EEXIST || errno == ENOTEMPTY) throw DosError(dos::AccessDenied, site::Rename, r.shownName);
    throw errorFromErrno(errno, site::Rename, r.shownName);
  }
  // The name checked was the file's, unless it was swapped in the moment
  // between the check and the rename: then the file renamed is another's,
  // and goes back where it stood.
  if (!isFile(statusAt(r.directoryFd, to), file.device_, file.inode_)) {
    renameAtIfFree(r.directoryFd, to, r.directoryFd, file.name_);
    throwReplaced(file.name_);
  }
  file.name_ = to;
}

void WorkingFiles::remove(WorkingFile& file) {
  Record& r = *record_;
  if (!file.isOpen()) return;
  // Checked while the file is still open, so that its inode cannot have
  // gone to a file made since.
  const FileStatus now = statusAt(r.directoryFd, file.name_);
  if (now.exists && now.device == file.device_ && now.inode == file.inode_) {
    if (::unlinkat(r.directoryFd, file.name_, 0) != 0 && errno != ENOENT)
      throw errorFromErrno(errno, site::Delete, r.shownName);
  }
  forget(r, file.device_, file.inode_);
  file.name_ = nullptr;
  file.file_.close();
}

File WorkingFiles::createUnfinishedTarget(const TargetPlace& place) {
  Record& r = *record_;
  QUOX_ASSERT(!r.targetMade);
  refuseUnwritable(place, site::Create);
  removeAbandonedTargets(place.directory());
  for (;;) {
    const std::string name = uniqueName();
    Descriptor fd;
    {
      SignalBlock block;
      fd.reset(::openat(place.directory(), name.c_str(),
                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, UnfinishedTargetMode));
      if (fd.get() < 0) {
        if (errno == EEXIST) continue;
        throw errorFromErrno(errno, site::Create, place.shownName());
      }
      noteTarget(r, place, name);
    }
    // The umask may have taken bits the pipeline needs to read the file back.
    if (::fchmod(fd.get(), UnfinishedTargetMode) != 0)
      throw errorFromErrno(errno, site::Attributes, place.shownName());
    // Another run that cleared the directory between the create and the
    // lock may have removed it: then it is no longer this name.
    if (lockedUnderName(place.directory(), name.c_str(), fd.get()))
      return File::adopt(std::move(fd), place.shownName());
    SignalBlock block;
    r.targetMade = false;
  }
}

File WorkingFiles::makeUnfinishedTarget(WorkingFile& file, const TargetPlace& place) {
  Record& r = *record_;
  QUOX_ASSERT(!r.targetMade);
  refuseUnwritable(place, site::Rename);
  removeAbandonedTargets(place.directory());
  // Locked before it takes its unfinished name, so that it is never free there.
  if (::flock(file.file_.descriptor(), LOCK_EX | LOCK_NB) != 0)
    throw errorFromErrno(errno, site::Lock, place.shownName());
  requireUnderItsName(file);
  for (;;) {
    const std::string unfinished = uniqueName();
    SignalBlock block;
    if (!renameAtIfFree(r.directoryFd, file.name_, place.directory(), unfinished.c_str())) {
      if (errno == EEXIST) continue;
      const int err = errno;
      ::flock(file.file_.descriptor(), LOCK_UN);
      if (err == ENOENT) throwReplaced(file.name_);  // gone since the check
      throw errorFromErrno(err, site::Rename, place.shownName());
    }
    // As for rename: a file swapped in between the check and the rename goes
    // back where it stood, and is never taken for the unfinished target.
    if (!isFile(statusAt(place.directory(), unfinished), file.device_, file.inode_)) {
      renameAtIfFree(place.directory(), unfinished.c_str(), r.directoryFd, file.name_);
      ::flock(file.file_.descriptor(), LOCK_UN);
      throwReplaced(file.name_);
    }
    noteTarget(r, place, unfinished);
    // No longer a working file: the removal of those never takes it.
    forget(r, file.device_, file.inode_);
    // The lock belongs to the open file, which goes on under its new name.
    file.name_ = nullptr;
    return std::move(file.file_);
  }
}

void WorkingFiles::putTargetInPlace(File& target, const TargetPlace& place, const File* attributesFrom) {
  Record& r = *record_;
  QUOX_ASSERT(r.targetMade && !place.isStream());
  const std::string& shown = place.shownName();
  struct stat source {};
  if (attributesFrom == nullptr) {
    source.st_mode = S_IFREG | 0666;
    source.st_atim.tv_nsec = UTIME_NOW;
    source.st_mtim.tv_nsec = UTIME_NOW;
  } else if (::fstat(attributesFrom->descriptor(), &source) != 0) {
    throw errorFromErrno(errno, site::Attributes, attributesFrom->shownName());
  }
  ReplacedFile replaced;
  openReplaced(place, replaced);
  const bool replaces = replaced.descriptor.get() >= 0;
  const int fd = target.descriptor();

  mode_t mode = source.st_mode & 0777;
  if (replaces) {
    // The owner first: a change of owner may clear permission bits. Only
    // root may give a file away; elsewhere the group alone, or nothing.
    if (::fchown(fd, replaced.status.st_uid, replaced.status.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), replaced.status.st_gid) != 0) {
      // The file stays the runner's.
    }
    copyAttributes(replaced, fd, shown);
    mode &= replaced.status.st_mode;
  } else {
    mode &= ~static_cast<mode_t>(currentUmask());
  }
  // With an ACL, the group bits are its mask: never wider than either's.
  if (::fchmod(fd, mode) != 0) throw errorFromErrno(errno, site::Attributes, shown);
  const timespec times[2] = {source.st_atim, source.st_mtim};
  if (::futimens(fd, times) != 0) throw errorFromErrno(errno, site::Attributes, shown);
  if (replaces) target.flushToDisk();

  // The lock stays on until the rename has been made: a descriptor of its
  // own, so that the close still reports what it finds.
  const Descriptor lock(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (lock.get() < 0) throw errorFromErrno(errno, site::Close, shown);
  target.close();
  {
    SignalBlock block;
    // Over nothing, nothing is replaced that appeared since.
    const bool renamed =
        replaces ? ::renameat(r.targetDirectoryFd, r.target, place.directory(), place.name().c_str()) == 0
                 : renameAtIfFree(r.targetDirectoryFd, r.target, place.directory(), place.name().c_str());
    if (!renamed) {
      if (errno == EEXIST) throw DosError(dos::AccessDenied, site::Rename, shown);
      throw errorFromErrno(errno, site::Rename, shown);
    }
    r.targetMade = false;
  }
  // The target is in place; a flush that fails leaves nothing to undo.
  if (replaces) ::fsync(place.directory());
}

bool WorkingFiles::sendTarget(File& target, int fd) {
  Record& r = *record_;
  QUOX_ASSERT(r.targetMade);
  // A reader that goes away is told by EPIPE, not by a signal that ends
  // the process.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ::sigaction(SIGPIPE, &ignore, &previous);
  struct Restore {
    const struct sigaction& previous;
    ~Restore() { ::sigaction(SIGPIPE, &previous, nullptr); }
  } restore{previous};
  std::vector<char> block(std::size_t{512} << 10);
  std::uint64_t at = 0;
  for (;;) {
    const std::size_t count = target.readAt(at, block.data(), block.size());
    if (count == 0) break;
    for (std::size_t sent = 0; sent < count;) {
      const ssize_t n = ::write(fd, block.data() + sent, count - sent);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EPIPE) return false;
      if (n <= 0) throw errorFromErrno(n < 0 ? errno : ENOSPC, site::Write, target.shownName());
      sent += static_cast<std::size_t>(n);
    }
    at += count;
  }
  target.close();
  SignalBlock signals;
  ::unlinkat(r.targetDirectoryFd, r.target, 0);
  r.targetMade = false;
  return true;
}

bool isAmongNames(std::span<const char* const> names, std::string_view name) {
  return std::ranges::any_of(names, [name](const char* working) { return name == working; });
}

bool isReclaimable(int fd, const FileStatus& status) {
  return status.regular && status.owner == ::geteuid() && status.mode == UnfinishedTargetMode &&
         ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

}  // namespace platform
