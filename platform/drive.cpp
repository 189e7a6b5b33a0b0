#include "platform/drive.h"

#include <sys/stat.h>
#include <cstdlib>

namespace platform {

std::optional<std::string> driveDirectory(std::string_view letter) {
  if (letter.size() != 1) return std::nullopt;
  const char c = letter[0];
  const bool lower = c >= 'a' && c <= 'z';
  if (!lower && !(c >= 'A' && c <= 'Z')) return std::nullopt;
  const char upper = lower ? static_cast<char>(c - 'a' + 'A') : c;
  const char small = lower ? c : static_cast<char>(c - 'A' + 'a');

  // The only setting read from the environment, and it belongs here.
  const std::string variable = std::string("SQUOX_DRIVE_") + upper;
  // NOLINTNEXTLINE(concurrency-mt-unsafe): nothing in these programs sets the environment
  if (const char* value = std::getenv(variable.c_str())) return std::string(value);

  const std::string mounted = std::string("/mnt/") + small;
  struct stat st {};
  if (::stat(mounted.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return mounted;
  // Reached only when /mnt/c is not a directory.
  if (upper == 'C') return std::string("/");
  return mounted;
}

}  // namespace platform
