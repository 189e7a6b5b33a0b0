// The mount table: its lines as the kernel writes them, escapes and all,
// and the question a walk asks of it.
#include "platform/mount_table.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <algorithm>

#include "test_support/files.h"

namespace platform {
namespace {

TEST(MountTable, ReadsTheDeviceAndTheMountPointOfEachLine) {
  const std::string text =
      "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
      "23 22 0:21 / /proc rw,nosuid - proc proc rw\n"
      "40 22 254:0 /home/ann/a /media/my\\040usb\\134x rw - ext4 /dev/vda rw\n"
      "41 22 259:65537 / /big\\011tab rw - ext4 /dev/nvme0n1p1 rw\n"
      "42 22 254:0 / /odd\\9 rw - ext4 /dev/vda rw\n";
  const auto mounts = parseMountTable(text);
  ASSERT_TRUE(mounts);
  ASSERT_EQ(mounts->size(), 5u);
  const struct {
    unsigned major, minor;
    const char* point;
  } expected[] = {{254, 0, "/"},
                  {0, 21, "/proc"},
                  {254, 0, "/media/my usb\\x"},
                  {259, 65537, "/big\ttab"},
                  {254, 0, "/odd\\9"}};  // not three octal digits: no escape
  for (std::size_t i = 0; i < mounts->size(); ++i) {
    EXPECT_EQ((*mounts)[i].device, static_cast<std::uint64_t>(makedev(expected[i].major, expected[i].minor))) << i;
    EXPECT_EQ((*mounts)[i].mountPoint, expected[i].point) << i;
  }
  EXPECT_FALSE(parseMountTable("22 1 254:0 /\n"));
  EXPECT_FALSE(parseMountTable("22 1 254-0 / / rw\n"));
  EXPECT_TRUE(parseMountTable(""));
}

// The table is read from /proc, so /proc is one of its mounts, seen from this
// process's root: in a chroot too, where the root itself may lie inside a
// mount that the table does not show.
TEST(MountTable, KnowsTheMountsOfThisProcess) {
  const auto mounts = mountTable();
  ASSERT_TRUE(mounts);
  struct stat proc {};
  ASSERT_EQ(::stat("/proc", &proc), 0);
  EXPECT_TRUE(std::any_of(mounts->begin(), mounts->end(), [&](const Mount& mount) {
    return mount.mountPoint == "/proc" && mount.device == static_cast<std::uint64_t>(proc.st_dev);
  }));
}

TEST(MountTable, AFreshDirectoryHasNoMountBelowIt) {
  test_support::ScratchDirectory dir;
  struct stat st {};
  ASSERT_EQ(::stat(dir.path().c_str(), &st), 0);
  EXPECT_FALSE(mayBeMountedBelow(dir.path(), static_cast<std::uint64_t>(st.st_dev)));
  // The root has every mount below it: /proc's among them.
  struct stat proc {};
  ASSERT_EQ(::stat("/proc", &proc), 0);
  EXPECT_TRUE(mayBeMountedBelow("/", static_cast<std::uint64_t>(proc.st_dev)));
  EXPECT_TRUE(mayBeMountedBelow(dir.file("missing"), static_cast<std::uint64_t>(st.st_dev)))
      << "what cannot be told may be";
}

}  // namespace
}  // namespace platform
