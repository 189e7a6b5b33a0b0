/*
 * Takes bytes one by one up to the first line feed, then drops a carriage return and applies the
 * limit; the overload for a path opens it and hands its descriptor to the other.
 */
#include "platform/line_input.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include "platform/descriptor.h"

namespace platform {

LineRead readFirstLine(int fd, std::size_t limit) {
  LineRead result;
  // The loop stores at most limit + 1 bytes, so the string never outgrows this.
  result.line.reserve(limit + 2);
  bool any = false;
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.status = LineRead::Status::Failed;
      result.error = errno;
      return result;
    }
    if (n == 0) break;
    any = true;
    if (c == '\n') break;
    // One byte over the limit is room for a carriage return before the end.
    if (result.line.size() > limit) {
      result.status = LineRead::Status::TooLong;
      return result;
    }
    result.line.push_back(c);
  }
  // With a limit of 255, 255 bytes and a carriage return make 256 and fit once it is dropped.
  if (!result.line.empty() && result.line.back() == '\r') result.line.pop_back();
  if (result.line.size() > limit) {
    result.status = LineRead::Status::TooLong;
    return result;
  }
  result.status = any ? LineRead::Status::Line : LineRead::Status::NothingAt;
  return result;
}

LineRead readFirstLine(const std::string& path, std::size_t limit) {
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    LineRead result;
    result.error = errno;
    return result;
  }
  return readFirstLine(fd.get(), limit);
}

}  // namespace platform
