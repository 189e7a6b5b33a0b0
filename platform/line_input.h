// One line read from a file or a descriptor that the user names for a
// secret (a password file, a descriptor a script opened): no more is read
// than the line, so that what follows stays for whoever reads next.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

struct LineRead {
  enum class Status {
    Line,       // `line` holds it, without its line end
    NothingAt,  // the input ended before its first byte
    TooLong,    // more than the limit before the line end
    Failed,     // it could not be opened or read; `error` says why (errno)
  };
  Status status = Status::Failed;
  // The bytes before the first line feed, a carriage return before it left
  // off too. Room for the longest line is taken first, so that the bytes
  // never move and leave a copy behind; the caller wipes them.
  std::string line;
  int error = 0;
};

// The first line of what descriptor `fd` gives, read a byte at a time, at
// most `limit` bytes before its end. The descriptor stays open.
LineRead readFirstLine(int fd, std::size_t limit);

// The first line of the file at `path`, which may be a regular file, a FIFO
// or a descriptor's name (/dev/fd/N, as a shell's process substitution
// gives); a directory fails. The file is closed again.
LineRead readFirstLine(const std::string& path, std::size_t limit);

}  // namespace platform
