// A preloaded library for the fault-injection tests: it counts the file
// operations a program makes and fails the one the environment names, so the
// programs themselves stay exactly as they ship. Built only for the tests.
//
//   QUOX_FAULT=OP:N:ERRNO   make call number N (from 1) of OP fail with ERRNO
//   QUOX_FAULT=OP:N:ERRNO:TEXT  the same, counting only the calls of OP on a
//                           file whose path contains TEXT
//   QUOX_FAULT_LOG=PATH     at exit, write the count of every OP to PATH, one
//                           "OP COUNT" line each, and "injected OP N WHAT"
//                           when the fault was made
//   QUOX_STOP=OP:N:NAME     before call number N of OP on a file whose name
//                           (the last part of its path, as it is now) is
//                           NAME (with a last '*', that starts so), the
//                           process stops itself (SIGSTOP), so that
//                           a test can look at its files at that moment and
//                           go on with SIGCONT, or kill it there
//   QUOX_SLOW=MICROSECONDS  every read of a regular file and every read of a
//                           directory (getdents64) first waits this long, so
//                           that a run of a small file lasts long enough to
//                           be watched
//
// OPs and the calls they count (only on regular files, and opens not under
// /dev, /proc or /sys, so the console and the terminal are left alone):
//   open    open/openat without O_CREAT        create  open/openat with O_CREAT, creat
//   read    read, pread                        write   write, pwrite
//   close   close (the descriptor is closed, the error reported)
//   rename  rename, renameat, renameat2        delete  unlink, unlinkat
//   seek    lseek                              chmod   chmod, fchmod
//   short   a write (counted with write) that stores half of what it was
//           asked; every later write then fails with ENOSPC: the disk is full.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum Op { Open, Create, Read, Write, Close, Rename, Delete, Seek, Chmod, OpCount };
const char* const OpNames[OpCount] = {"open",   "create", "read", "write", "close",
                                      "rename", "delete", "seek", "chmod"};

struct Fault {
  bool parsed = false;
  int op = -1;  // the counter that picks the call
  bool shortWrite = false;
  unsigned long at = 0;  // call number
  int error = 0;
  char only[256] = {};  // when set, the text the file's path must contain
};

unsigned long counts[OpCount];
unsigned long faultCalls;  // the calls that could be the fault's: of its op, on its files
Fault fault;
bool injected = false;
bool diskFull = false;
char injectedWhat[512];

void parseFault() {
  if (fault.parsed) return;
  fault.parsed = true;
  const char* setting = getenv("QUOX_FAULT");
  if (setting == nullptr) return;
  char name[16] = {};
  unsigned long at = 0;
  int error = 0;
  int length = 0;
  if (sscanf(setting, "%15[a-z]:%lu:%d%n", name, &at, &error, &length) != 3) return;
  if (setting[length] == ':') snprintf(fault.only, sizeof fault.only, "%s", setting + length + 1);
  if (strcmp(name, "short") == 0) {
    fault.op = Write;
    fault.shortWrite = true;
  } else {
    for (int op = 0; op < OpCount; ++op)
      if (strcmp(name, OpNames[op]) == 0) fault.op = op;
  }
  fault.at = at;
  fault.error = error;
}

// QUOX_STOP: where the process stops itself.
struct Stop {
  bool parsed = false;
  int op = -1;
  unsigned long at = 0;
  char name[256] = {};
  unsigned long calls = 0;
  bool done = false;
};
Stop stop;

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool isRegular(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool isCountedPath(const char* path) {
  return path != nullptr && strncmp(path, "/dev/", 5) != 0 && strncmp(path, "/proc/", 6) != 0 &&
         strncmp(path, "/sys/", 5) != 0;
}

// The path of `fd` into `name`, empty when it has none.
void pathOfFd(int fd, char* name, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, name, size - 1);
  name[n > 0 ? n : 0] = '\0';
}

void noteFd(int fd) { pathOfFd(fd, injectedWhat, sizeof injectedWhat); }

void notePath(const char* path) { snprintf(injectedWhat, sizeof injectedWhat, "%s", path); }

// The wait of QUOX_SLOW before every read, in microseconds.
void slowDown() {
  static const long wait = [] {
    const char* setting = getenv("QUOX_SLOW");
    return setting != nullptr ? atol(setting) : 0L;
  }();
  if (wait > 0) usleep(static_cast<useconds_t>(wait));
}

// True when the fault names no file, or the file of `path` (or of `fd`
// when `path` is null) is one of those it names.
bool isFaultsFile(const char* path, int fd) {
  if (fault.only[0] == '\0') return true;
  char name[512];
  if (path == nullptr) pathOfFd(fd, name, sizeof name);
  else snprintf(name, sizeof name, "%s", path);
  return strstr(name, fault.only) != nullptr;
}

void parseStop() {
  if (stop.parsed) return;
  stop.parsed = true;
  const char* setting = getenv("QUOX_STOP");
  if (setting == nullptr) return;
  char name[16] = {};
  int length = 0;
  if (sscanf(setting, "%15[a-z]:%lu:%n", name, &stop.at, &length) != 2 || length == 0) return;
  snprintf(stop.name, sizeof stop.name, "%s", setting + length);
  for (int op = 0; op < OpCount; ++op)
    if (strcmp(name, OpNames[op]) == 0) stop.op = op;
}

// Stops the process before the call of QUOX_STOP.
void stopWhenDue(int op, const char* path, int fd) {
  parseStop();
  if (stop.done || op != stop.op) return;
  char name[512];
  if (path == nullptr) pathOfFd(fd, name, sizeof name);
  else snprintf(name, sizeof name, "%s", path);
  const char* slash = strrchr(name, '/');
  const char* last = slash != nullptr ? slash + 1 : name;
  const size_t length = strlen(stop.name);
  const bool prefix = length > 0 && stop.name[length - 1] == '*';
  const bool matches = prefix ? strncmp(last, stop.name, length - 1) == 0 : strcmp(last, stop.name) == 0;
  if (!matches || ++stop.calls != stop.at) return;
  stop.done = true;
  raise(SIGSTOP);
}

// Counts a call of `op` on the file of `path` or `fd`; true when this is the
// one to fail.
bool count(int op, const char* path, int fd = -1) {
  stopWhenDue(op, path, fd);
  parseFault();
  ++counts[op];
  if (injected || op != fault.op || !isFaultsFile(path, fd) || ++faultCalls != fault.at) return false;
  injected = true;
  return true;
}

bool count(int op, int fd) { return count(op, nullptr, fd); }

void writeLog() {
  const char* path = getenv("QUOX_FAULT_LOG");
  if (path == nullptr) return;
  static const auto realOpen = real<int (*)(const char*, int, ...)>("open");
  static const auto realWrite = real<ssize_t (*)(int, const void*, size_t)>("write");
  static const auto realClose = real<int (*)(int)>("close");
  const int fd = realOpen(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[700];
  for (int op = 0; op < OpCount; ++op) {
    const int length = snprintf(line, sizeof line, "%s %lu\n", OpNames[op], counts[op]);
    realWrite(fd, line, static_cast<size_t>(length));
  }
  if (injected) {
    const int length = snprintf(line, sizeof line, "injected %s %lu %s\n",
                                fault.shortWrite ? "short" : OpNames[fault.op], fault.at, injectedWhat);
    realWrite(fd, line, static_cast<size_t>(length));
  }
  realClose(fd);
}

__attribute__((destructor)) void atExit() { writeLog(); }

int openCommon(const char* function, int dirfd, const char* path, int flags, mode_t mode) {
  const bool creating = (flags & O_CREAT) != 0;
  if (isCountedPath(path) && count(creating ? Create : Open, path)) {
    notePath(path);
    errno = fault.error;
    return -1;
  }
  if (dirfd == AT_FDCWD && strcmp(function, "open") == 0) {
    static const auto realOpen = real<int (*)(const char*, int, ...)>("open");
    return realOpen(path, flags, mode);
  }
  static const auto realOpenat = real<int (*)(int, const char*, int, ...)>("openat");
  return realOpenat(dirfd, path, flags, mode);
}

mode_t modeArgument(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// A read of a regular file: slowed down (QUOX_SLOW), counted, and failed
// when it is the fault's; `realRead` makes the real one.
template <typename RealRead>
ssize_t countedRead(int fd, RealRead realRead) {
  if (isRegular(fd)) slowDown();
  if (isRegular(fd) && count(Read, fd)) {
    noteFd(fd);
    errno = fault.error;
    return -1;
  }
  return realRead();
}

// A write of `size` bytes to a regular file: counted, and failed, or half of
// it stored ("short": the disk is full from then on), when it is the fault's;
// `realWrite(n)` writes the first n bytes for real.
template <typename RealWrite>
ssize_t countedWrite(int fd, size_t size, RealWrite realWrite) {
  if (!isRegular(fd)) return realWrite(size);
  if (diskFull) {
    ++counts[Write];
    errno = ENOSPC;
    return -1;
  }
  if (count(Write, fd)) {
    noteFd(fd);
    if (fault.shortWrite && size > 1) {
      diskFull = true;
      return realWrite(size / 2);
    }
    errno = fault.shortWrite ? ENOSPC : fault.error;
    diskFull = fault.shortWrite;
    return -1;
  }
  return realWrite(size);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeArgument(flags, args);
  va_end(args);
  return openCommon("open", AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeArgument(flags, args);
  va_end(args);
  return openCommon("open", AT_FDCWD, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeArgument(flags, args);
  va_end(args);
  return openCommon("openat", dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeArgument(flags, args);
  va_end(args);
  return openCommon("openat", dirfd, path, flags, mode);
}

int creat(const char* path, mode_t mode) {
  return openCommon("open", AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

ssize_t read(int fd, void* buffer, size_t size) {
  static const auto realRead = real<ssize_t (*)(int, void*, size_t)>("read");
  return countedRead(fd, [&] { return realRead(fd, buffer, size); });
}

ssize_t write(int fd, const void* buffer, size_t size) {
  static const auto realWrite = real<ssize_t (*)(int, const void*, size_t)>("write");
  return countedWrite(fd, size, [&](size_t n) { return realWrite(fd, buffer, n); });
}

ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  static const auto realPread = real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  return countedRead(fd, [&] { return realPread(fd, buffer, size, offset); });
}

ssize_t pread64(int fd, void* buffer, size_t size, off64_t offset) {
  static const auto realPread = real<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
  return countedRead(fd, [&] { return realPread(fd, buffer, size, offset); });
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  static const auto realPwrite = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return countedWrite(fd, size, [&](size_t n) { return realPwrite(fd, buffer, n, offset); });
}

ssize_t pwrite64(int fd, const void* buffer, size_t size, off64_t offset) {
  static const auto realPwrite = real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  return countedWrite(fd, size, [&](size_t n) { return realPwrite(fd, buffer, n, offset); });
}

ssize_t getdents64(int fd, void* entries, size_t size) {
  static const auto realGetdents = real<ssize_t (*)(int, void*, size_t)>("getdents64");
  slowDown();
  return realGetdents(fd, entries, size);
}

int close(int fd) {
  static const auto realClose = real<int (*)(int)>("close");
  if (isRegular(fd) && count(Close, fd)) {
    noteFd(fd);
    realClose(fd);
    errno = fault.error;
    return -1;
  }
  return realClose(fd);
}

off_t lseek(int fd, off_t offset, int whence) {
  static const auto realLseek = real<off_t (*)(int, off_t, int)>("lseek");
  if (isRegular(fd) && count(Seek, fd)) {
    noteFd(fd);
    errno = fault.error;
    return -1;
  }
  return realLseek(fd, offset, whence);
}

off64_t lseek64(int fd, off64_t offset, int whence) {
  static const auto realLseek = real<off64_t (*)(int, off64_t, int)>("lseek64");
  if (isRegular(fd) && count(Seek, fd)) {
    noteFd(fd);
    errno = fault.error;
    return -1;
  }
  return realLseek(fd, offset, whence);
}

int rename(const char* from, const char* to) {
  static const auto realRename = real<int (*)(const char*, const char*)>("rename");
  if (count(Rename, from)) {
    notePath(from);
    errno = fault.error;
    return -1;
  }
  return realRename(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  static const auto realRenameat = real<int (*)(int, const char*, int, const char*)>("renameat");
  if (count(Rename, from)) {
    notePath(from);
    errno = fault.error;
    return -1;
  }
  return realRenameat(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  static const auto realRenameat2 = real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  if (count(Rename, from)) {
    notePath(from);
    errno = fault.error;
    return -1;
  }
  return realRenameat2(fromDir, from, toDir, to, flags);
}

int unlink(const char* path) {
  static const auto realUnlink = real<int (*)(const char*)>("unlink");
  if (count(Delete, path)) {
    notePath(path);
    errno = fault.error;
    return -1;
  }
  return realUnlink(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
  static const auto realUnlinkat = real<int (*)(int, const char*, int)>("unlinkat");
  if ((flags & AT_REMOVEDIR) == 0 && count(Delete, path)) {
    notePath(path);
    errno = fault.error;
    return -1;
  }
  return realUnlinkat(dirfd, path, flags);
}

int chmod(const char* path, mode_t mode) {
  static const auto realChmod = real<int (*)(const char*, mode_t)>("chmod");
  if (count(Chmod, path)) {
    notePath(path);
    errno = fault.error;
    return -1;
  }
  return realChmod(path, mode);
}

int fchmod(int fd, mode_t mode) {
  static const auto realFchmod = real<int (*)(int, mode_t)>("fchmod");
  if (count(Chmod, fd)) {
    noteFd(fd);
    errno = fault.error;
    return -1;
  }
  return realFchmod(fd, mode);
}

}  // extern "C"
