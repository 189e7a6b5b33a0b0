// Fixture files for the identifier tests, built from bytes: a filler that no
// signature contains, with given byte strings laid over it at given offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <sys/wait.h>
#include <unistd.h>

namespace identify::fixtures {

inline constexpr char Filler = '_';

struct Part {
  std::size_t offset;
  std::string_view bytes;
};

// `size` filler bytes with each part copied in at its offset.
inline std::string bytesOf(std::size_t size, std::initializer_list<Part> parts, char fill = Filler) {
  std::string out(size, fill);
  for (const Part& part : parts) {
    if (part.offset + part.bytes.size() > size) throw std::logic_error("part beyond the file");
    out.replace(part.offset, part.bytes.size(), part.bytes);
  }
  return out;
}

// The first six bytes of an executable header: "MZ", then the bytes in the
// last page (L) and the number of 512-byte pages (P), little-endian words.
inline std::string exeHeader(std::uint16_t pages, std::uint16_t lastPageBytes) {
  std::string out = "MZ";
  for (const std::uint16_t word : {lastPageBytes, pages}) {
    out += static_cast<char>(word & 0xFF);
    out += static_cast<char>(word >> 8);
  }
  return out;
}

// Runs `work` in a child process that an alarm ends after 10 seconds, so
// that a call blocking on a FIFO fails the test instead of hanging it.
// Returns the child's wait status, or -1 when no child could be made.
inline int waitStatusOfChild(const std::function<int()>& work) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    ::alarm(10);
    ::_exit(work());
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child ? status : -1;
}

}  // namespace identify::fixtures
