#include "platform/working_files.h"
#include "platform/assert.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/dos_error.h"
#include "platform/random.h"

namespace platform {

// Plain data, changed only while the signals are blocked (SignalBlock), so
// that the exit hook always finds it whole.
struct WorkingFiles::Record {
  const char* const* names = nullptr;
  std::size_t nameCount = 0;
  int directoryFd = -1;   // the current directory, locked once claimed
  bool claimed = false;   // the files of the working names are ours
  bool targetMade = false;
  char target[PATH_MAX] = {};  // the unfinished target's name
};

namespace {

// Async-signal-safe: unlinkat and unlink only.
void removeAll(WorkingFiles::Record& r) {
  if (r.claimed) {
    for (std::size_t i = 0; i < r.nameCount; ++i) ::unlinkat(r.directoryFd, r.names[i], 0);
  }
  if (r.targetMade) {
    ::unlink(r.target);
    r.targetMade = false;
  }
}

void removeOnExit(void* record) { removeAll(*static_cast<WorkingFiles::Record*>(record)); }

// ".quox-" and eight random letters and digits: a name no other run picks.
std::string uniqueNameBeside(const std::string& finalName) {
  static constexpr char Alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::uint8_t random[8];
  fillRandomKeyBytes(random);
  std::string name = ".quox-";
  for (const std::uint8_t byte : random) name += Alphabet[byte % (sizeof Alphabet - 1)];
  const std::size_t slash = finalName.find_last_of('/');
  return slash == std::string::npos ? name : finalName.substr(0, slash + 1) + name;
}

// Gives the unfinished target beside `finalName` a name of this run's own:
// `make(name)` makes it there, or returns false when that name is taken,
// and another one is drawn. Made and noted as one step.
template <class Make>
std::string placeUnfinishedTarget(WorkingFiles::Record& r, const std::string& finalName, ErrorSite where,
                                  Make make) {
  QUOX_ASSERT(!r.targetMade);
  if (!mayBeWrittenOver(finalName)) throw DosError(dos::AccessDenied, site::Create, finalName);
  for (;;) {
    const std::string name = uniqueNameBeside(finalName);
    if (name.size() >= sizeof r.target) throw DosError(dos::PathNotFound, where, name);
    SignalBlock block;
    if (!make(name)) continue;
    std::memcpy(r.target, name.c_str(), name.size() + 1);
    r.targetMade = true;
    return name;
  }
}

}  // namespace

WorkingFiles::WorkingFiles(std::span<const char* const> names)
    : record_(std::make_unique<Record>()), exitHook_(removeOnExit, record_.get()) {
  record_->names = names.data();
  record_->nameCount = names.size();
}

WorkingFiles::~WorkingFiles() {
  SignalBlock block;
  removeAll(*record_);
  record_->claimed = false;
  if (record_->directoryFd >= 0) ::close(record_->directoryFd);  // ends the lock
  record_->directoryFd = -1;
}

void WorkingFiles::claimCurrentDirectory(const std::function<void()>& beforeWaiting) {
  Record& r = *record_;
  if (r.claimed) return;
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw DosError(dosErrorFromErrno(errno), site::Open, ".");
  r.directoryFd = fd;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) throw DosError(dosErrorFromErrno(errno), site::Lock, ".");
    beforeWaiting();
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) throw DosError(dosErrorFromErrno(errno), site::Lock, ".");
    }
  }
  // Under the lock, a file of a working name belongs to no live run.
  for (std::size_t i = 0; i < r.nameCount; ++i) {
    if (::unlinkat(fd, r.names[i], 0) != 0 && errno != ENOENT)
      throw DosError(dosErrorFromErrno(errno, r.names[i]), site::Delete, r.names[i]);
  }
  SignalBlock block;
  r.claimed = true;
}

File WorkingFiles::createUnfinishedTarget(const std::string& finalName) {
  File file;
  placeUnfinishedTarget(*record_, finalName, site::Create,
                        [&](const std::string& name) { return File::createExclusiveIfFree(name, file); });
  return file;
}

File WorkingFiles::makeUnfinishedTarget(const std::string& name, const std::string& finalName) {
  const std::string unfinished = placeUnfinishedTarget(
      *record_, finalName, site::Rename, [&](const std::string& free) { return renameIfFree(name, free); });
  return File::open(unfinished, Access::ReadOnly);
}

void WorkingFiles::putTargetInPlace(File& target, const std::string& finalName,
                                    const std::string& attributesFrom, bool flush) {
  target.takeAttributesOf(attributesFrom);
  // The directory is opened before the rename, so that a failure to open it
  // stops the run while the target is still as it was.
  int directoryFd = -1;
  if (flush) {
    target.flushToDisk();
    directoryFd = ::open(directoryOf(finalName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directoryFd < 0) throw DosError(dosErrorFromErrno(errno), site::Open, directoryOf(finalName));
  }
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{directoryFd};
  const std::string unfinished = target.path();
  target.close();
  {
    SignalBlock block;
    replaceFile(unfinished, finalName);
    record_->targetMade = false;
  }
  // The target is in place; a flush that fails leaves nothing to undo.
  if (directoryFd >= 0) ::fsync(directoryFd);
}

}  // namespace platform
