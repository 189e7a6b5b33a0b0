// Reads the first bytes of many files of one directory in a few system
// calls, through the kernel's submission rings (io_uring). Opening a file,
// reading it and closing it cost three system calls each; for a directory
// walk that looks into every file, their entry and exit is a good part of the
// time, and the rings submit a whole batch of them at once.
//
// Only the directory walk uses this; where the kernel offers no rings (too
// old, switched off, not permitted), create() gives nothing and the walk
// reads each file with readFileStart.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace platform {

struct FileStartRequest {
  const char* name = nullptr;     // in the directory, NUL-terminated
  std::uint8_t* bytes = nullptr;  // room for `length` bytes
  std::uint32_t length = 0;
  int result = 0;  // out: bytes read, or -errno
};

class BatchFileReader {
 public:
  // Files in flight at once (each holds one of the ring's file slots).
  static constexpr unsigned BatchSize = 64;

  // The reader, or nothing when the kernel cannot serve it.
  static std::unique_ptr<BatchFileReader> create();
  ~BatchFileReader();
  BatchFileReader(const BatchFileReader&) = delete;
  BatchFileReader& operator=(const BatchFileReader&) = delete;

  // For each request: opens `name` in directory `directoryFd` for reading
  // without blocking (so a FIFO or device cannot hold it), reads up to
  // `length` bytes from its start, closes it, and stores the count or the
  // error in `result`. Returns false, with results undefined, when the rings
  // fail as a whole; the reader must not be used again then.
  bool readStarts(int directoryFd, std::span<FileStartRequest> requests);

 private:
  BatchFileReader() = default;
  struct Ring;
  bool submitAndWait(unsigned chains, std::span<FileStartRequest> requests);
  std::unique_ptr<Ring> ring_;
};

// The same for one file, with plain system calls (where there are no
// rings, or for a longer read of one file): opens `name` in `directoryFd`
// as readStarts does, retrying as openRetrying (open_beneath.h) does, reads
// up to `length` bytes from its start and closes it. Returns the count, or
// -errno.
int readFileStart(int directoryFd, const char* name, std::uint8_t* bytes, std::uint32_t length);

}  // namespace platform
