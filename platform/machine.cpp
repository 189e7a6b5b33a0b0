#include "platform/machine.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <cerrno>
#include <charconv>
#include <string>
#include <thread>

#include "platform/descriptor.h"

namespace platform {

namespace {

// The number that the small sysfs file `path` holds; nothing when there is
// none.
std::optional<unsigned> numberIn(const std::string& path) {
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  char text[32];
  ssize_t n;
  do {
    n = ::read(file.get(), text, sizeof text);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text, text + n, value);
  if (error != std::errc() || end == text) return std::nullopt;
  return value;
}

}  // namespace

unsigned usableProcessors() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int count = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
  if (count > 0) return static_cast<unsigned>(count);
  const unsigned known = std::thread::hardware_concurrency();
  return known > 0 ? known : 1;
}

std::optional<std::uint64_t> descriptorLimit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

std::optional<unsigned> diskQueueDepth(std::uint64_t device) {
  const auto number = static_cast<dev_t>(device);
  const std::string block =
      "/sys/dev/block/" + std::to_string(major(number)) + ":" + std::to_string(minor(number));
  // A whole disk has its queue; a partition is a directory within its
  // disk's, whose queue is the one it shares.
  for (const char* queue : {"/queue/nr_requests", "/../queue/nr_requests"}) {
    if (const std::optional<unsigned> depth = numberIn(block + queue); depth && *depth > 0) return depth;
  }
  return std::nullopt;
}

}  // namespace platform
