/*
 * Counts a string in another process's memory by walking its list of mappings and reading each
 * readable one in whole. Each mapping is searched by itself, so a copy that straddles two is not
 * counted. The target is not stopped, so the count is no snapshot of one instant.
 */
#include "test_support/process_memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace test_support {

int copiesInMemory(pid_t pid, const std::string& needle) {
  const std::string base = "/proc/" + std::to_string(pid);
  const int mem = ::open((base + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (mem < 0) return -1;
  std::ifstream maps(base + "/maps");
  int copies = 0;
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, permissions;
    fields >> range >> permissions;
    if (permissions.empty() || permissions[0] != 'r') continue;
    const std::size_t dash = range.find('-');
    const unsigned long start = std::stoul(range.substr(0, dash), nullptr, 16);
    const unsigned long end = std::stoul(range.substr(dash + 1), nullptr, 16);
    if (end - start > (1ul << 30)) continue;  // the reserve of a sanitizer
    std::string bytes(end - start, '\0');
    const ssize_t got = ::pread(mem, bytes.data(), bytes.size(), static_cast<off_t>(start));
    // A mapping that cannot be read, or has gone since it was listed, is skipped.
    if (got <= 0) continue;
    bytes.resize(static_cast<std::size_t>(got));
    // Moving on by one byte counts overlapping copies too: "aa" stands twice in "aaa".
    for (std::size_t at = bytes.find(needle); at != std::string::npos; at = bytes.find(needle, at + 1)) ++copies;
  }
  ::close(mem);
  return copies;
}

}  // namespace test_support
