#include "platform/random.h"

#include <sys/random.h>
#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "platform/dos_error.h"

namespace platform {

namespace {

// Fills `out` from getrandom, which blocks only until the kernel's pool is
// first initialised and may return fewer bytes than asked when interrupted.
void fillFromKernel(std::uint8_t* out, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::getrandom(out + done, count - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw errorFromErrno(errno, site::RandomSource);
    }
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

void fillRandomKeyBytes(std::span<std::uint8_t> bytes) {
  // A raw byte is uniform over 0 to 255. Dropping every 255 and drawing again
  // leaves the others equally likely; reducing modulo 255 instead would make
  // 0 twice as likely as any other value.
  std::uint8_t pool[256];
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const std::size_t want = std::min(sizeof pool, bytes.size() - filled);
    fillFromKernel(pool, want);
    for (std::size_t i = 0; i < want; ++i) {
      if (pool[i] <= MaxRandomKeyByte) bytes[filled++] = pool[i];
    }
  }
}

}  // namespace platform
