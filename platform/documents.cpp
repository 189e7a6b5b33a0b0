/*
 * Finds the README for the running program from the program's own path. The installed place is
 * tried first; the source tree's README counts only for a program inside the build directory. A
 * failure gives an empty string, not an exception from the file system calls.
 */
#include "platform/documents.h"

#include <filesystem>
#include <system_error>

#if !defined(QUOX_README_FROM_BINDIR) || !defined(QUOX_BUILD_DIR) || !defined(QUOX_SOURCE_README)
#error "The documents' places come from the build (platform/CMakeLists.txt)."
#endif

namespace platform {

namespace {

namespace fs = std::filesystem;

bool isRegularFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// True when `path` lies inside `directory` (both absolute and normal).
bool isInside(const fs::path& path, const fs::path& directory) {
  auto p = path.begin();
  for (auto d = directory.begin(); d != directory.end(); ++d, ++p) {
    if (d->empty()) continue;  // the trailing slash of a directory
    // Compares whole components, so /build2/x is not inside /build although the text begins alike.
    if (p == path.end() || *p != *d) return false;
  }
  return true;
}

}  // namespace

std::string readmePath() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const fs::path installed = (program.parent_path() / QUOX_README_FROM_BINDIR).lexically_normal();
  if (isRegularFile(installed)) return installed.string();
  const fs::path source = QUOX_SOURCE_README;
  if (isInside(program, fs::path(QUOX_BUILD_DIR).lexically_normal()) && isRegularFile(source))
    return source.string();
  return {};
}

}  // namespace platform
