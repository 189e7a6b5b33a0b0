#include "platform/assert.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/descriptor_output.h"

namespace platform {

void assertionFailed(const char* condition, const char* file, int line) {
  char text[512];
  // The program's own name, as it was started (quox, squox, a test).
  const int length = std::snprintf(text, sizeof text, "%s: %s:%d: assertion failed: %s\n",
                                   program_invocation_short_name, file, line, condition);
  if (length > 0) writeFully(STDERR_FILENO, text, std::min(static_cast<std::size_t>(length), sizeof text - 1));
  std::abort();
}

}  // namespace platform
