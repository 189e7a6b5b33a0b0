// File services with DOS semantics. Every failure throws DosError carrying the
// DOS error number; nothing here prints.
//
// Rules the whole program relies on:
// - Only regular files (after following links) can be opened; a directory,
//   device, FIFO or socket fails with error 5 without ever blocking.
// - A read-only file is one without any write permission bit. It opens for
//   reading but not for reading and writing, cannot be truncated by create,
//   deleted or renamed over: each fails with error 5, also for root.
// - rename never replaces an existing name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/descriptor.h"
#include "platform/dos_error.h"

namespace platform {

enum class Access { ReadOnly, ReadWrite };

// What a directory entry or an open file says.
struct FileStatus {
  bool exists = false;
  bool regular = false;
  bool directory = false;
  bool readOnly = false;  // no write permission bit
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t links = 0;    // the number of names of the file (hard links)
  std::uint32_t owner = 0;    // the user who owns it
  std::uint32_t mode = 0;     // its permission bits, set-user-ID, set-group-ID and sticky (07777)
  bool symbolicLink = false;  // (TargetPlace::entryStatus, which follows no link)
  // A file put in its place may replace what stands here: nothing, or a
  // regular file with a write permission bit.
  bool mayBeWrittenOver() const { return !exists || (regular && !readOnly); }
  bool sameFileAs(const FileStatus& other) const {
    return exists && other.exists && device == other.device && inode == other.inode;
  }
};

class File {
 public:
  // Opens an existing regular file; its errors name `path`.
  static File open(const std::string& path, Access access);
  // Like open, but returns the DOS error number (0 on success) instead of throwing.
  // REQUIRES: `out` is not open.
  static int tryOpen(const std::string& path, Access access, File& out);
  // Creates a regular file for reading and writing (mode 0666 less the umask),
  // emptying an existing one.
  static File create(const std::string& path);
  // Creates a file that did not exist: mode 0600, exclusive, never through a
  // link. Any entry of that name (a file, a link, a FIFO) fails with error 5
  // and is left as it is, so nothing is ever written into a file that
  // existed before.
  static File createExclusive(const std::string& path);
  // The file open on `descriptor`, which it then owns; its errors name
  // `shownName`.
  static File adopt(Descriptor descriptor, std::string shownName);

  File() = default;
  File(File&&) noexcept = default;
  File& operator=(File&&) noexcept = default;
  // Closes quietly when it goes; call close() to have a failure reported.

  bool isOpen() const { return fd_.get() >= 0; }
  // The name its errors carry: the path it was opened by, or the name the
  // user gave for what it stands for (a working file for the target).
  const std::string& shownName() const { return shownName_; }
  // For the services that work on the open file itself (locks, owners,
  // attributes); the file keeps it.
  int descriptor() const { return fd_.get(); }
  // Gives the descriptor up without closing it; the File is closed after.
  int release() { return fd_.release(); }
  // A File of its own on the same open file (a duplicated descriptor), whose
  // errors name `shownName`.
  File duplicate(std::string shownName) const;
  // Standard input as a File of its own, its errors naming `shownName`.
  static File standardInput(std::string shownName);

  // Reads up to `count` bytes; returns fewer only at the end of the file.
  std::size_t read(void* buffer, std::size_t count);
  // Reads up to `count` bytes from byte `offset` on, without moving the
  // position; returns fewer only at the end of the file.
  std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t count) const;
  // Reads exactly `count` bytes; error 100 when the file ends first.
  void readExact(void* buffer, std::size_t count);
  // Writes all `count` bytes; error 101 when fewer are stored (full disk,
  // quota, file size limit).
  void write(const void* buffer, std::size_t count);
  // Writes all `count` bytes at byte `offset`, without moving the position.
  void writeAt(std::uint64_t offset, const void* buffer, std::size_t count);
  // Moves to `offset` from the start of the file.
  void seek(std::uint64_t offset);
  std::uint64_t position() const;
  std::uint64_t size() const;
  // Cuts the file to `size` bytes (or lengthens it with zeros).
  void truncate(std::uint64_t size);
  // What the file is: its kind, size, owner, permission bits and identity.
  FileStatus status() const;
  // True when the file held would open now for reading and writing, as
  // open with Access::ReadWrite would open one of its names: it is not
  // read-only and this process may write it (its permissions, its mount,
  // its attributes). The kernel is asked through the process's own link to
  // the descriptor, never a name, so a name that leads elsewhere by now, or
  // nowhere, makes no difference; nothing is written and nothing stays open.
  // False when the file is not open or the question cannot be asked.
  bool wouldOpenForWriting() const;
  // Tells the kernel that the `count` bytes from `offset` on will not be read
  // again: their cached pages that are on the disk are freed at once, the
  // others are queued for writing. Advice only: the contents stay as they
  // are, and a failure is no error.
  void dropCachedPages(std::uint64_t offset, std::uint64_t count);
  // Starts writing the written but unstored bytes among the `count` from
  // `offset` on to the disk, without waiting for it. Advice only, as above.
  void startWritingToDisk(std::uint64_t offset, std::uint64_t count);
  // For a file that is read once, from its start to its end, while as much
  // is written elsewhere: from now on every read drops the pages it read
  // (dropCachedPages) and starts writing to the disk the pages WriteAhead
  // bytes further on, so that they can be dropped when the reading comes to
  // them; the first read starts it for all the pages up to there.
  void dropPagesOnceRead() { dropsPagesOnceRead_ = true; }
  // Waits until the file's data are on the disk.
  void flushToDisk();
  // Closes the file; throws when the close reports an error.
  void close();

 private:
  File(Descriptor fd, std::string shownName) : fd_(std::move(fd)), shownName_(std::move(shownName)) {}
  static constexpr std::uint64_t WriteAhead = std::uint64_t{256} << 20;
  // The page advice of dropPagesOnceRead for the `count` bytes just read.
  void dropPagesRead(std::size_t count);
  [[noreturn]] void fail(int err, ErrorSite where) const;
  Descriptor fd_;
  std::string shownName_;
  bool dropsPagesOnceRead_ = false;
};

// True when a file may be written over at `path`: nothing is there, or a
// regular file that is not read-only (links followed).
bool mayBeWrittenOver(const std::string& path);

// What stands in the directory open on `directoryFd` under `name`, no link
// followed.
FileStatus statusAt(int directoryFd, const std::string& name);

// Renames `from` in the directory `fromDirectory` to `to` in `toDirectory`
// (descriptors, or AT_FDCWD); nothing is renamed when `to` exists. False
// with errno EEXIST then, and with the errno of the failure otherwise.
bool renameAtIfFree(int fromDirectory, const char* from, int toDirectory, const char* to);

// What the file open on `fd` says.
FileStatus descriptorStatus(int fd);

// What the directory entry of `path` says, links followed.
FileStatus statusOf(const std::string& path);

// Where a file is to be put: a directory held open and a name in it that
// names no symbolic link. Found once, from the name the user gave, by
// following its links as the kernel follows them for this process: with
// fs.protected_symlinks set (or unknown), a link in a sticky directory that
// anyone may write is followed only when it belongs to this process's
// (effective) user or to the directory's owner; the links on the way to the
// last name are followed by the kernel itself. Everything later is done
// relative to the directory held, so that a link planted under one of the
// names afterwards redirects nothing.
class TargetPlace {
 public:
  // std::nullopt when `path` leads to no place where a file could be put: a
  // link the rule does not follow, more than 40 links, a directory that is
  // missing or may not be searched, a last name that is empty, "." or "..".
  // Other failures (no descriptors left, say) throw DosError.
  static std::optional<TargetPlace> find(const std::string& path);
  // The place of a result that goes to a stream (standard output) rather
  // than to a name: the current directory, where it is made and from where
  // it is sent, with no name of its own in it. Throws DosError when the
  // directory cannot be opened.
  static TargetPlace forStream(const std::string& shownName);

  bool isFound() const { return directory_.get() >= 0; }
  // True for a place of forStream: the result is no file under a name.
  bool isStream() const { return isFound() && name_.empty(); }
  // The directory, opened for reading where the process may (so that it can
  // be flushed), else for lookups only.
  int directory() const { return directory_.get(); }
  const std::string& name() const { return name_; }
  // The name the user gave, for every message about the place.
  const std::string& shownName() const { return shownName_; }
  FileStatus directoryStatus() const;
  // What stands at the place now, without following a link (a link planted
  // since the place was found is neither regular nor missing).
  FileStatus entryStatus() const;

 private:
  Descriptor directory_;
  std::string name_;
  std::string shownName_;
};

// Whether this process, by its effective user and groups, may write what
// stands under `name` in the directory open on `directoryFd` ("." for the
// directory itself), and with `search` also look names up in it: as the
// kernel would judge an open, ACLs and a read-only file system included.
bool mayWriteAt(int directoryFd, const std::string& name, bool search = false);
// The same for the current directory, as the place to make files in.
bool mayMakeFilesHere();
// The effective user of the process.
std::uint32_t effectiveUser();
// The current directory's absolute path; "." when the system cannot say.
std::string currentDirectoryPath();

// The descriptor of standard output, where a result for a stream goes.
inline constexpr int StandardOutput = 1;

// The umask of the process, which stays as it is.
unsigned currentUmask();

// The amount of written file data that the kernel keeps in memory before it
// starts writing it to the disk in the background: vm.dirty_background_bytes,
// or vm.dirty_background_ratio percent of the available memory. 0 when the
// system does not tell.
std::uint64_t backgroundWritebackThreshold();

// The directory part of `path`, "." when it has none.
std::string directoryOf(const std::string& path);
// The last part of `path`.
std::string baseNameOf(const std::string& path);

}  // namespace platform
