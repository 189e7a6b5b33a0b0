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
#include <string>

namespace platform {

enum class Access { ReadOnly, ReadWrite };

class File {
 public:
  // Opens an existing regular file.
  static File open(const std::string& path, Access access);
  // Like open, but returns the DOS error number (0 on success) instead of throwing.
  // REQUIRES: `out` is not open.
  static int tryOpen(const std::string& path, Access access, File& out);
  // Creates a regular file for reading and writing (mode 0666 less the umask),
  // emptying an existing one.
  static File create(const std::string& path);
  // Creates a temporary working file: mode 0600, never through a symbolic
  // link (a link of that name fails with error 5).
  static File createTemporary(const std::string& path);

  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  // Closes quietly; call close() to have a failure reported.
  ~File();

  bool isOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  int descriptor() const { return fd_; }

  // Reads up to `count` bytes; returns fewer only at the end of the file.
  std::size_t read(void* buffer, std::size_t count);
  // Reads exactly `count` bytes; error 100 when the file ends first.
  void readExact(void* buffer, std::size_t count);
  // Writes all `count` bytes; error 101 when fewer are stored (full disk,
  // file size limit).
  void write(const void* buffer, std::size_t count);
  // Moves to `offset` from the start of the file.
  void seek(std::uint64_t offset);
  std::uint64_t position() const;
  std::uint64_t size() const;
  // Closes the file; throws when the close reports an error.
  void close();

 private:
  File(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

// True when `path` opens for reading (an existing regular file it may
// read); the file is closed again.
bool canOpenForReading(const std::string& path);

// Renames a file. Error 5 when `to` exists, 17 when it lies on another file system.
void renameFile(const std::string& from, const std::string& to);
// Deletes a file. Error 5 for a read-only file or a directory.
void deleteFile(const std::string& path);

// What the directory entry of a name says, links followed.
struct FileStatus {
  bool exists = false;
  bool regular = false;
  bool readOnly = false;  // no write permission bit
  std::uint64_t size = 0;
  std::uint64_t device = 0;
};
FileStatus statusOf(const std::string& path);

// The permissions a newly created file gets: 0666 less the umask.
unsigned newFileMode();
// Gives `path` the permissions of a newly created file (for a working file,
// created private, that becomes the user's file under a new name).
void giveNewFileMode(const std::string& path);

}  // namespace platform
