// A directory opened by its path below another: through directories alone,
// never a link nor above the start, and at any depth.
#include "platform/open_beneath.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <string>

#include "test_support/files.h"

namespace platform {
namespace {

using test_support::ScratchDirectory;

std::uint64_t inodeOf(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
}

std::uint64_t inodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
}

TEST(OpenDirectoryBeneath, GoesThroughDirectoriesOnly) {
  ScratchDirectory dir;
  for (const char* d : {"a", "a/b", "a/b/c", "elsewhere"}) ASSERT_EQ(::mkdir(dir.file(d).c_str(), 0755), 0);
  test_support::writeFile(dir.file("a/file"), "x");
  ASSERT_EQ(::symlink("b", dir.file("a/link").c_str()), 0);
  ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), dir.file("a/b/out").c_str()), 0);
  const Descriptor base(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_GE(base.get(), 0);
  const struct {
    const char* relative;
    const char* opens;  // what it opens, or null when it must fail
  } cases[] = {
      {"a/b/c", "a/b/c"},          {"a", "a"},           {"", "."},           {"a/link", nullptr},
      {"a/link/c", nullptr},       {"a/b/out", nullptr}, {"a/file", nullptr}, {"missing", nullptr},
      {"a/../elsewhere", nullptr}, {"a/b/..", nullptr},  {"..", nullptr},
  };
  for (const auto& c : cases) {
    const Descriptor opened = openDirectoryBeneath(base.get(), c.relative);
    if (c.opens == nullptr) {
      EXPECT_LT(opened.get(), 0) << c.relative;
    } else {
      ASSERT_GE(opened.get(), 0) << c.relative;
      EXPECT_EQ(inodeOf(opened.get()), inodeOf(dir.file(c.opens))) << c.relative;
    }
  }
}

TEST(OpenDirectoryBeneath, OpensAPathLongerThanTheKernelTakesInOne) {
  ScratchDirectory dir;
  // 60 levels of 100-byte names, made one level at a time from the one above.
  std::string relative;
  Descriptor base(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_GE(base.get(), 0);
  Descriptor level(::dup(base.get()));
  for (int k = 0; k < 60; ++k) {
    const std::string name = "level" + std::to_string(k) + std::string(95, 'd');
    ASSERT_EQ(::mkdirat(level.get(), name.c_str(), 0755), 0);
    level.reset(::openat(level.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(level.get(), 0);
    relative += (relative.empty() ? "" : "/") + name;
  }
  ASSERT_GT(relative.size(), 2 * PathPiece);
  const Descriptor bottom = openDirectoryBeneath(base.get(), relative);
  ASSERT_GE(bottom.get(), 0);
  // The same directory as the last piece opened from its parent.
  const std::size_t slash = relative.rfind('/');
  const Descriptor parent = openDirectoryBeneath(base.get(), relative.substr(0, slash));
  ASSERT_GE(parent.get(), 0);
  const Descriptor last = openDirectoryBeneath(parent.get(), relative.substr(slash + 1));
  ASSERT_GE(last.get(), 0);
  EXPECT_EQ(inodeOf(bottom.get()), inodeOf(last.get()));
  EXPECT_EQ(inodeOf(bottom.get()), inodeOf(level.get()));
}

}  // namespace
}  // namespace platform
